// The client window of the main frame: two output panes stacked with a
// painted label above each, the busy pointer, focus tracking for the Edit
// commands, ESC, profile changes, the start action, the end of a build
// session, the show after a failed unattended build, the end by a signal,
// and closing. Owns the layout values and repaint_pending.
#pragma once

#include "platform/os2types.h"
#include "platform/pm/window.h"

// The client's private messages.
constexpr ULONG WM_START_ACTION = WM_USER;       // once, when the message loop starts
constexpr ULONG WM_SESSION_ENDED = WM_USER + 1;  // release the instance lock
constexpr ULONG WM_SHOW_FRAME = WM_USER + 2;     // show the frame at the saved size
constexpr ULONG WM_END_BY_SIGNAL = WM_USER + 3;  // SIGTERM, SIGINT or SIGHUP (mp1) arrived
constexpr ULONG WM_OPEN_DROPPED = WM_USER + 4;   // open the makefile dropped on the window

// Invalidate the whole client once the current message has been handled.
extern int repaint_pending;

// Client width and height from the last WM_SIZE, and the text line height of
// the client's default font.
extern LONG client_cx;
extern LONG client_cy;
extern LONG line_height;

// One pane's place in the client, origin bottom-left.
struct PanePlace {
    LONG x;
    LONG y;
    LONG cx;
    LONG cy;
};

// The results pane takes the client up to border less one text line, the
// status pane the rest less one line; the line above each holds its label.
// Heights may come out zero or negative for a tiny client.
void layout_panes(LONG cx, LONG cy, LONG text_line, LONG border, PanePlace& results,
                  PanePlace& status);
// The same with the border halving the client.
void layout_panes(LONG cx, LONG cy, LONG text_line, PanePlace& results, PanePlace& status);

// The baseline of a label in the strip whose top is at strip_top.
LONG label_baseline(LONG strip_top, LONG text_line, LONG descender);

// Places both panes in the client as it is now, with the border where the
// user left it, and paints the labels again.
void place_panes();

// What ESC does: stop the running pass and the build session, with an
// interrupt line in the status pane that names the cause, and end watching.
void interrupt(const char* cause);

// The text of the box that asks before the window closes during a build.
inline constexpr const char* close_during_build_text = "A build is running. Stop it and close?";

// The window procedure of class "CLIENT".
MRESULT client_window_procedure(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
