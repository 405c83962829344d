// Loading makefile text into the makefile image: the include file and the
// makefile named on the command line, File > Open and File > Open Append.
// Reports the loads in the status pane and hands the image to the loader.
#pragma once

#include <string>
#include <vector>

#include "platform/os2types.h"

// Opens an existing file for reading; true with its size in the image's
// pending. Shows "Error 21 Cannot open File" when it cannot be opened.
bool open_makefile_file(HWND owner, const char* name);

// Reads the opened file behind the image's text and closes the text with one
// end mark and a NUL; false after "Error 22 Cannot load File".
bool read_into_image(HWND owner, const char* name);

// Open, grow, read and close one file; true when it opened.
bool load_one_file(HWND owner, const char* name);

// During the main window's creation: the -I include file, then the named
// makefile; sets the title when the makefile opened.
void load_at_start();

// A makefile is in the image and has been processed (by the start action or
// File > Open), whether or not it defined anything: rules alone can be made.
// False at start and while Open has emptied the image for a file that could
// not be opened.
extern bool makefile_loaded;
// The start action's part: the named makefile in the image is processed.
void process_makefile_at_start();

// File > Open and File > Open Append.
void open_makefile();
void append_makefile();

// What File > Open does once its dialog has named the file: empties the
// image, loads the include file and the chosen makefile, and processes it.
void open_chosen_makefile(const char* chosen);

// A recent makefile or one dropped on the window, opened as File > Open
// would; one that cannot be opened is reported ("Error 21 Cannot open File")
// before anything is emptied. True when it could be opened.
bool open_makefile_named(const char* name);

// The makefile just opened goes first in the recent makefiles, by its full
// drive path; unattended runs keep no list.
void remember_opened_makefile();

// The file whose text lies at offset of the makefile image (the include
// file, the makefile or an appended file, by its full host name) and the
// line and column of that offset in it; false outside the loaded text.
bool image_place(ULONG offset, std::string& host_file, ULONG& line, ULONG& column);

// The full host names of the files in the image, in the order they were
// loaded: the include file, the makefile and the appended files.
std::vector<std::string> image_files();

// Reads the image's files again, as File > Open reads the makefile (with the
// include file in front) and Open Append each file appended after it, and
// processes them; false when the makefile could not be opened.
bool reload_image();
