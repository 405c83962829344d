// The main window's services that every part of the program calls: text into
// the two output panes, the Edit commands on the current pane, the busy state,
// the error and fatal boxes, and requests to the help instance. Owns the
// window handles the services work on and the mirror of pane text onto the
// standard output used by unattended runs.
#pragma once

#include <unistd.h>

#include <atomic>
#include <string>

#include "language/shell.h"
#include "platform/os2types.h"
#include "platform/pm/window.h"

// Set while the main window is created; 0 before.
extern HAB anchor_block;
extern HWND frame_window;
extern HWND client_window;
extern HWND menu_bar;
extern HWND results_pane_window;  // control 3300
extern HWND status_pane_window;   // control 3301
// The pane that last took the focus; the Edit commands act on it.
extern HWND current_pane;

// The help instance of start-up and whether it is associated with the frame.
extern HWND help_instance;
extern bool help_available;

// Set once a fatal box has asked the program to close: nothing may keep it open.
extern bool closing_after_fatal;

// Whether the status pane's text ends inside a line: the END line has no
// line end of its own, so a line written after it starts with one.
extern std::atomic<bool> status_line_open;

// Puts this module's services in place of the recording ones of
// language/shell.h.
void install_ui_services();

// The pull-down of menu-bar item id (File, Menus, ...); 0 without one.
HWND find_pulldown(USHORT id);

// The window of a pane; 0 before the panes exist.
HWND pane_window(PaneId pane);

// The whole text of a pane's window, as the pane shows it (UTF-8, "\n" line ends).
std::string query_pane_text(HWND pane);

// WM_PAINT of a window painted in one colour: begins painting, fills the
// whole window and gives its rectangle; the caller draws on and ends with
// WinEndPaint.
HPS begin_filled_paint(HWND window, LONG colour, RECTL& whole);

// A window of its own beside the main window (title bar, system menu, sizing
// border, minimise and maximise, task list), of a registered class, made
// hidden; client receives its client window.
HWND create_tool_frame(PCSZ window_class, const char* title, HWND& client);
// Shows it width by height (less where the screen is smaller), in the
// screen's middle, on top and active.
void show_centred(HWND frame, LONG width, LONG height);
// A tool window's WM_CHAR: ESC closes it on its press (its release then
// reaches the main window as a key of no press, which is dropped there);
// every other key goes to the default procedure.
MRESULT tool_window_char(HWND client, ULONG msg, MPARAM mp1, MPARAM mp2);

// The Edit commands 2101 (Undo) to 2105 (Clear) on the current pane.
void edit_current_pane(USHORT command);

// From now on every text appended to a pane is also written, unchanged and in
// order, to the descriptor (standard output unless told otherwise) as the
// process had it when this was called; of a build's output every byte, NULs
// included, though the pane shows less. The text is gathered and written by
// flush_output_mirror (also run at exit), a line of one pane never joined to
// a line of the other.
void start_output_mirror(int descriptor = STDOUT_FILENO);
// Writes out the mirrored text gathered so far, the panes' unended lines too.
void flush_output_mirror();
// Writes the mirrored text and each pane's unended line: the program ends.
void finish_output_mirror();
bool output_mirror_active();
