// The border between the two panes, which the user drags with the mouse:
// the strip that holds the results pane's label. Owns where it lies, as a
// share of the client's height kept in the user profile (application
// "Program Maintenance TALVEN", key "Pane Split", per mille as text; absent:
// the panes take half each), and the drag under way.
#pragma once

#include "platform/os2types.h"

// Where the border lies: per mille of the client's height, from its bottom
// to the top of the strip above the results pane; 500 halves the client.
extern ULONG pane_split;

// The top of the results pane's strip in a client cy high.
LONG split_border(LONG cy);

// Reads pane_split from the profile; a value that is no number from 1 to
// 999 leaves the halves.
void load_pane_split();

// Whether the point y of the client (origin bottom-left) lies on the strip.
bool over_split_strip(LONG y);

// The left button went down at y: a drag starts when y is on the strip.
bool begin_split_drag(LONG y);
// The pointer is at y while the button is held: the border follows it,
// each pane keeping at least one text line; true while a drag runs.
bool drag_split(LONG y);
// The button came up: the drag ends and its place goes to the profile;
// false when no drag ran.
bool end_split_drag();
