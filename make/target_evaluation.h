// The three constructs the make turns into command-file text: ^workpath
// (directory changes), ^out (fixed text) and ^make (one rule, decided where it
// stands from the stamps and the made flags of the rules above it).
#pragma once

#include "platform/os2types.h"

// Each takes the construct's text at its '^', writes its part of the command
// file through emit_text and returns the length of the whole construct. A STOP
// on the way is a pass abort: the call does not return.
ULONG change_work_path(const char* s);
ULONG emit_out_block(const char* s);
ULONG evaluate_rule(const char* s);
