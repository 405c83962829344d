// The dependency query: which targets a project file takes part in. The
// search walks the makefile and lists, after the list mark, the resolved
// target of every rule that names the file among its dependencies (one
// level deep); the Query Dependencies dialog (3600) offers the project's
// files and shows the answer. Owns the dialog's procedure.
#pragma once

#include <cstdio>

#include "platform/os2types.h"

// The path that name (resolved against base) stands for, written one way so
// that two spellings of one file compare equal: '/' as '\', "." and ".."
// folded, a host path as the drive path whose mapped root holds it. Empty
// when it is no file name or no drive maps it. out: path_buffer_size bytes.
void comparable_path(const char* base, const char* name, char* out);

// Lists a file entry (kind 4) with the resolved target of every ^make whose
// dependencies hold file (a full path; case, '/', "." and ".." and host
// paths as comparable_path has them), in file order. Names
// are expanded as in a make, so a ^get follows the user-menu options.
// stop_requested is set when the search stopped.
void search_dependents(const char* file);

// The search's handler for one ^make: lists its target when its dependencies
// name file. Returns the construct's length.
ULONG match_rule_dependency(const char* s, const char* file);

// Empties the list box (or combination box) and puts the value of every file
// entry of the work area in, sorted; nothing after a STOP. A null window
// does nothing.
void list_file_entries(HWND list);

// Runs the project scan anew and shows its files in the list box or
// combination box, sorted. selection 1 lists the source files only; 0 and 2
// list all of them. A null window does nothing.
void fill_restore_list(HWND list, ULONG selection);

// The query from the command line: resolves name against the current
// directory as comparable_path does, searches, and writes the targets found to out,
// one full path a line, in the order the dialog's list shows them. The list
// goes again afterwards. False, with nothing written, after a STOP (a name
// that is no file name is one).
bool print_dependents(const char* name, std::FILE* out);

// Moves the dialog to the middle of the screen and activates it; the
// project's dialogs all stand there.
void centre_on_screen(HWND dialog);

// The procedure of dialog 3600. Everything the dialog adds to the work area
// lies after the list mark it saves as it opens, and is dropped when it ends.
MRESULT query_dialog_procedure(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2);
