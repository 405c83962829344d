// What the lines of a build's output say: whether a line is an error, a
// warning or another message that names a place in a source file, where that
// place is, and which directory an echoed command line ran in. Lines are
// bytes without their line end.
#pragma once

#include <string>

#include "platform/os2types.h"

// The kind of a line, also its mark in the panes (0: none).
enum LineKind : ULONG {
    plain_line = 0,
    location_line = 1,  // names a place (a note, "file:line:" alone, ...)
    warning_line = 2,
    error_line = 3,
    command_line = 4,  // a command echoed as "[C:\DIR]command"
};

// An error is a line with ": error" or ": fatal error" followed by ':' or a
// blank (gcc, clang, the linker's driver, MSVC's "error C2065:"), one that
// begins with "error:", the linker's "undefined reference to", or make's
// "*** ... Error"; a warning likewise with "warning". The severity's case does
// not matter. Another line that names a place is a location line, and an
// echoed command a command line.
LineKind classify_output_line(const char* text, ULONG length);

// A place in a source file as a line names it.
struct SourcePlace {
    std::string file;  // as written
    ULONG line = 0;
    ULONG column = 0;  // 0: not given
    ULONG end = 0;     // offset in the line just after the place's colon
};

// The forms "file:line:col:", "file:line:", "file(line):" and
// "file(line,col):", at the start of the line (after blanks, "In file
// included from " or "from "). The file holds no blank and not only digits,
// so that a time of day is no place; in the forms with parentheses it has an
// extension or a directory, so that a call "printf(3):" is none.
bool parse_source_place(const char* text, ULONG length, SourcePlace& place);

// The directory of an echoed command line "[C:\DIR]command"; false for any
// other line.
bool echoed_directory(const char* text, ULONG length, std::string& directory);
