// The two windows the build session posts to: the main window's client
// (WM_USER+1 when the session has ended) and the results pane
// (MLM_SETREADONLY). The ui sets them when it creates the window; while they
// are 0, as in tests, nothing is posted and the messages are only recorded.
#pragma once

#include <vector>

#include "platform/os2types.h"

void set_session_targets(HWND client, HWND results_pane);

// Posts to the client or the results pane; records the message instead while
// that target is 0.
void post_to_client(ULONG msg, MPARAM mp1, MPARAM mp2);
void post_to_results_pane(ULONG msg, MPARAM mp1, MPARAM mp2);

// What was recorded instead of posted while a target was 0; target is 1 for
// the client, 2 for the results pane.
struct SessionPost {
    int target;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    bool thread_running;  // whether a session thread still counted as running
};
std::vector<SessionPost> session_posts();
void clear_session_posts();
