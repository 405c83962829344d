// Where the commands of each rule a make wrote begin in the command file
// (line numbers from 1), so that the line the command processor reports
// running tells which rule of how many runs. Written by the main thread
// while it writes the command file; read there once the session runs.
#pragma once

#include "platform/os2types.h"

// A command file is being written: no lines, no rules yet.
void begin_command_lines();
// Text that went into the command file; each "\n" ends a line.
void count_command_lines(const char* text, ULONG size);
// The rule whose commands are written next begins at the next line.
void note_rule_commands();

// How many rules the command file holds.
ULONG rules_in_command_file();
// Which rule (from 1) runs when the processor runs line; 0 before the first.
ULONG rule_running_at(ULONG line);
