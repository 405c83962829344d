// From a line of a pane to the source it names, opened in the editor: a
// diagnostic of the results pane (its file taken from the directory of the
// echoed command line above it), or a STOP of the status pane (the makefile,
// include or appended file that holds the text it stopped at). Also F4 and
// Shift+F4, which go from diagnostic to diagnostic. Owns what it keeps of
// each STOP.
#pragma once

#include <string>

#include "platform/os2types.h"

// A file and the line and column in it; empty when there is none.
struct OpenPlace {
    std::string host_file;
    ULONG line = 0;
    ULONG column = 0;
};

// The text of a line (from 0) of a pane, without its line end.
std::string pane_line_text(HWND pane, LONG line);

// The nearest line of a pane after from (before it when backward; -1 starts
// at an end) whose mark (classify_output_line's kind) is in mask, bit m for
// mark m; -1 for none.
LONG next_marked_line(HWND pane, LONG from, bool backward, ULONG mask);

// Where the line of a pane leads: for the results pane its diagnostic, for
// the status pane its STOP; false when the line leads nowhere.
bool place_of_pane_line(HWND pane, LONG line, OpenPlace& place);

// A double click or Enter on a pane's line (MLN_LINEACTIVATE): the line is
// selected and its place opened in the editor. False when the line leads
// nowhere (the pane then does as it always does); a file that does not exist
// is reported ("Error 24 Cannot find File").
bool activate_pane_line(HWND pane, LONG line);

// Opens the place of the makefile image's text at offset in the editor (the
// makefile, include or appended file that holds it); a file that is no longer
// there is reported as a pane line's is. False when the offset leads nowhere.
bool open_image_offset(ULONG offset);

// F4 (Shift+F4): selects the next (previous) line of the results pane that
// names a place in a file that is there (so that Enter opens it), going round
// at the end, and gives the pane the keyboard.
void move_to_diagnostic(bool backward);

// At the client's creation: every STOP is kept from now on.
void keep_stops();
// The status pane was cleared: its STOPs go too.
void forget_stops();
