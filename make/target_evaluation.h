// The three constructs the make turns into command-file text: ^workpath
// (directory changes), ^out (fixed text) and ^make (one rule, decided where it
// stands from the stamps and the made flags of the rules above it).
#pragma once

#include <string>
#include <vector>

#include "platform/os2types.h"

// Each takes the construct's text at its '^', writes its part of the command
// file through emit_text and returns the length of the whole construct. A STOP
// on the way is a pass abort: the call does not return.
ULONG change_work_path(const char* s);
ULONG emit_out_block(const char* s);
ULONG evaluate_rule(const char* s);

// A ^make as the make decided it: its target and dependencies resolved
// against base_path, in block order, and its text at its '^'.
struct DecidedRule {
    const char* rule;
    std::string target;
    std::vector<std::string> dependencies;  // names that resolve to no path are left out
    bool out_of_date = false;
};
// Called after each rule's decision while it is set (null: nobody listens).
extern void (*rule_listener)(const DecidedRule& decided);
