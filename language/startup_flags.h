// The process-wide flags and names of a run: what the command line asked for,
// what the window's commands change later, and the state of a build that the
// window's exit check waits on. Every flag is 0 or 1. Each entry says which
// modules set it and which read it.
#pragma once

#include "platform/os2types.h"

// Make All rather than Make: every target counts as out of date. Set by
// ui/command_line (-A) and ui/commands (each make command); the make driver
// sets it for the walks of its own (the compilation database's text, the quiet
// decision) and puts it back. Read by the make driver (its START line) and by
// make/file_lookup (dependency_is_newer).
extern int make_all;
// With -E or Project > Explain decisions: after each "      ...make" line of a
// make, a line says why the rule is built. Set by ui/command_line (-E) and
// ui/commands (the menu item, which shows it checked); read by
// make/target_evaluation.
extern int explain_make;
// The command line asks for a make once the makefile is loaded (-A, -R, -W,
// -X). Set by ui/command_line; read by ui/loading, which runs the make and
// clears it after the first load that had no STOP, and by ui/main_window (the
// start action and the exit check, which clears it too).
extern int make_after_load;
// -S: the window starts minimised. Set by ui/command_line; read by ui/startup;
// cleared by ui/main_window's exit check.
extern int start_hidden;
// Test Make: the commands go to the results pane and nothing runs. Set by
// ui/command_line (-T) and ui/commands (each make command); the make driver
// clears it for the walks of its own and puts it back. Read by emit_text
// (language/substitution), the make driver, ui/main_window and ui/watch_mode.
extern int test_make;
// -X, or no display: the program ends once the start action's build has
// ended. Set by ui/command_line and ui/startup; cleared by ui/main_window (the
// exit check, a signal, a watch); read by ui/services (end_busy) and the exit
// check.
extern int exit_when_done;
// With exit_when_done: the build the exit check waits for has not ended yet.
// Set by ui/command_line and ui/startup; cleared by end_busy (ui/services, or
// the recording services of language/shell) and ui/main_window; read by the
// exit check of ui/main_window.
extern int exit_check_pending;
// The last build session failed, or could not start. Set and cleared by
// make/session_runner, cleared by ui/startup; read by the exit check of
// ui/main_window.
extern int last_session_failed;
// The command line names a makefile and it could be loaded. Set by ui/startup,
// cleared by ui/startup and ui/loading when it cannot be had; read by
// ui/loading and ui/main_window.
extern int makefile_named;
// A busy operation (a build session) is under way. Set and cleared by
// begin_busy and end_busy (ui/services, or the recording services of
// language/shell); read by ui/main_window (the wait pointer) and ui/watch_mode.
extern int busy;

constexpr ULONG name_buffer_size = 260;
// The makefile's drive path, named on the command line or chosen with File >
// Open. Set by ui/startup and ui/loading; read by the ui and by
// language/text_store (the caption of the box that warns of memory running
// out).
extern char makefile_name[name_buffer_size];
// The include file (-I), or the file File > Open Append appended last. Set by
// ui/loading; read by ui/loading and ui/main_window.
extern char include_name[name_buffer_size];
