// Expansion of makefile text: quoted strings lose their quotes, $ references
// become values of variables or actions, $*.ext lists the rule's files of one
// extension and ^get picks one of two texts by a menu option. Expansions are
// built at the end of the string table; output texts go line by line to the
// results pane (Test Make) or the command sink.
#pragma once

#include "platform/os2types.h"

enum ExpandMode : ULONG {
    variable_mode = 1,  // ^out texts, arguments, values: $ names a variable
    action_mode = 2,    // ^make command texts: $ names an action, $* the file list
};

// ';' and '}' always; ')' and ',' outside a block.
bool is_terminator(char c, bool in_block);
// Expands one argument or block entry at the end of the string table and
// returns its start (NUL-terminated, not kept).
char* expand_argument(const char* text, bool in_block);
// Expands an output text through emit_text, line by line; returns the offset
// of the character that ended it. The string table is left as it was.
ULONG expand_to_output(const char* text, ExpandMode mode, bool in_block);
// Appends the value the $ reference at text (just after the $) names; returns
// the length of the name consumed.
ULONG expand_reference(const char* text, ExpandMode mode);
// Appends the rule's file entries matching the pattern at text (at the '*');
// returns the pattern's length.
ULONG expand_dependency_list(const char* text);
// Appends the chosen text of the ^get at text; returns the construct's length.
ULONG expand_get(const char* text);
// Appends the contents of the quoted string at text; returns its length.
ULONG copy_quoted(const char* text);
// Sends text to the results pane in Test Make, else to the command sink. A
// write that fails (a full disk) is the STOP of stop_for_unwritten_command_file.
void emit_text(const char* text);
// The STOP for a command file that could not be written whole: "MakeFilename",
// "Cannot write Command File NAME (reason)", NAME the sink's and the reason
// from errno.
int stop_for_unwritten_command_file();
// A STOP when the text expanded from start to the string table's end holds a
// NUL that more text follows: as a C string the text would end there, a
// shorter command than the one the makefile gives. The STOP shows the NUL's
// column and the text before it.
void stop_at_nul(const char* start);
// The standard decimal conversion (blanks, a sign, digits), saturated to 32 bits.
LONG read_number(const char* text);
