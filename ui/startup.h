// The program's entry point and start-up: window system, command line,
// main window, settings, help instance and message loop; the reservation of
// the three memory regions; and the unattended mode for runs without a
// display. Owns the title buffer, the makefile atom and the exit status.
#pragma once

#include <signal.h>

#include "language/shell.h"
#include "platform/os2types.h"

// The main window's title: "Talven Utility", then " - " and the makefile.
constexpr ULONG title_size = 300;
extern char title[title_size];

// The current makefile's name in the system atom table; 0 when there is none.
extern ATOM makefile_atom;

// No display: boxes go to standard error, pane text to standard output, and a
// -X run ends the program whatever the build gave.
extern bool unattended;

// What the process returns: 0, or with -X the code of the failed build
// session, or 1 when the make the command line asked for could not run.
extern int exit_status;

// Runs the whole program and returns the process exit status. SIGTERM,
// SIGINT and SIGHUP end it with 128 + the signal, once the build session that
// runs has been stopped and has ended.
int run_talven(int argc, char** argv);

// Everything before the message loop: window system, command line, main
// window, settings, help; ends by posting the start action.
void start_up(int argc, char** argv);
// Everything after it: the frame, the queue and the window system go.
void shut_down();

// Before the window system starts, once the command line is parsed: without
// a display (no DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM), and for -Q
// and --compdb,
// switches to Qt's minimal platform and the unattended mode, which without a
// display also ends the run once its start action has (as -X); TALVEN_LOG=1
// mirrors pane text to standard output. -Q and --compdb keep standard output
// for their answer and mirror the panes to standard error.
void choose_display_mode();

// For its life, SIGTERM, SIGINT and SIGHUP reach the thread that made it
// (the main thread while it waits for the writer of a makefile: a FIFO, a
// pipe), so that they end the program at once rather than wait with it; the
// thread's signal mask is as it was again afterwards.
class EndingSignalsThrough {
public:
    EndingSignalsThrough();
    ~EndingSignalsThrough();
    EndingSignalsThrough(const EndingSignalsThrough&) = delete;
    EndingSignalsThrough& operator=(const EndingSignalsThrough&) = delete;

private:
    sigset_t saved_;
};

// Creates the help instance and associates it with the frame; false, after
// the box that says why, when there is no help.
bool create_help();

// Reserves the makefile image, the work area and the string table, each one
// eighth of the largest private memory; false when that limit cannot be
// queried (the makefile is then not loaded).
bool reserve_regions();
