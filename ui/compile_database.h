// The compilation database of the loaded makefile: printed by --compdb, and
// written beside the makefile by Project > Write compile_commands.json. Both
// take the compile commands from the text a Make All would write; nothing is
// built and no lock is taken.
#pragma once

#include <cstdio>
#include <string>

// Prints the database to out; false after a STOP of the walk or when out
// cannot take it.
bool print_compile_commands(std::FILE* out);

// The host path of compile_commands.json in the current makefile's
// directory; "" when the makefile's name does not translate.
std::string compile_commands_path();

// The Project item: refused with the lockout STOP while a build session runs;
// otherwise the walk, then the file written beside the makefile under a
// temporary name and renamed into place, and a status line that says how
// many commands it holds and where. A file that cannot be written gets the
// "Cannot save File" box, titled with its path; the old one stays as it was.
void write_compile_commands_file();
