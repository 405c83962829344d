// The progress bar of a running build, in the strip above the status pane:
// rules (or jobs) done against those to do, filled from the left, and the
// time the build should still take at the pace of the jobs done so far.
// Owns the figures of the build that runs; they go when it ends.
#pragma once

#include <string>

#include "platform/pm/window.h"

// The seconds a build still takes when done of to_do rules took seconds so
// far, rounded up; -1 when nothing is done yet to go by.
LONG seconds_left(ULONG done, ULONG to_do, ULONG seconds);

// "3 of 40 done, about 1:20 left"; "0 of 40 done" before any is done, and
// "40 of 40 done" at the end.
std::string progress_bar_text(ULONG done, ULONG to_do, ULONG seconds);

// The bar's place in the status pane's label strip of a client cx wide whose
// top is strip_top: right of the label, up to the client's right edge.
RECTL progress_bar_place(LONG cx, LONG strip_top, LONG text_line);

// What the bar shows; set while a build session runs (from WM_SESSION_PROGRESS
// and WM_JOBS_PROGRESS), and cleared when it ends. Each change repaints the
// bar's strip.
void show_build_progress(ULONG done, ULONG to_do, ULONG seconds);
void end_build_progress();
// Whether the bar shows, and its figures.
bool build_progress_shown(ULONG& done, ULONG& to_do);

// Paints the bar, when it shows, into the client's presentation space.
void draw_build_progress(HPS ps, LONG cx, LONG strip_top, LONG text_line, LONG descender);
