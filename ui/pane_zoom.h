// The size of the panes' text, which the user changes a point at a time
// (Ctrl++ and Ctrl+=, Ctrl+-) and gives back to the panes' own font
// (Ctrl+0): both panes together, for the session.
#pragma once

// The smallest and largest sizes a zoom reaches, in points.
constexpr int smallest_pane_points = 6;
constexpr int largest_pane_points = 72;

// step +1 or -1: the text a point larger or smaller, within the bounds;
// 0: the panes' own font again.
void zoom_panes(int step);
