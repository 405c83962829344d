// The compilation database of the loaded makefile, printed by --compdb: the
// compile commands of the text a Make All would write; nothing is built and
// no lock is taken.
#pragma once

#include <cstdio>
#include <string>

// Prints the database to out; false after a STOP of the walk or when out
// cannot take it.
bool print_compile_commands(std::FILE* out);

// The host path of compile_commands.json in the current makefile's
// directory; "" when the makefile's name does not translate.
std::string compile_commands_path();
