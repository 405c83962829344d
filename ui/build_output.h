// The build's output as the panes mark it: error and warning lines
// coloured, lines that name a place marked for F4, STOP lines of the status
// pane marked as errors; and the errors and warnings counted as the output
// arrives, for the title once the build has ended. Each results line is
// classified once, as it is counted; the pane takes that kind for its mark.
// Owns the counts and the kinds of the lines counted that the pane has yet to
// mark.
#pragma once

#include "platform/os2types.h"

// The mark a status line gets: STOP lines are errors.
ULONG classify_status_line(const char* text, ULONG length);

// At the client's creation (and in the benchmark of the pane path): the
// panes' classifiers and the colours of errors and warnings.
void mark_pane_lines(HWND results, HWND status);

struct BuildCounts {
    ULONG errors = 0;
    ULONG warnings = 0;
};

// Counts the error and warning lines of text appended to the results pane
// (any thread; a line that two appends share counts once).
void count_results_text(const char* text);
// The results pane was cleared: a new count starts.
void reset_build_counts();
BuildCounts build_counts();

// For tests: how many times a results line was classified since the counts
// were last reset, by the count or for the pane.
ULONG test_results_classifications();
