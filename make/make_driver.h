// One make in one of three modes (Test Make, Make, Make All): takes the
// instance lock shared by every running copy of the program, writes the
// command file from the makefile's constructs and starts the build session.
// Owns the command file's name, the lock's handle and make_aborted.
#pragma once

#include <string>

#include "platform/os2types.h"

// The command file: TMP, '\' and "TLVN~~~~.CMD".
extern char command_file_name[260];

// Handle of the instance lock "\SEM32\TLVN\TLVN.SEM"; 0 when none is open.
extern HMTX instance_lock;

// Set by the make's abort handler when a STOP abandoned the walk.
extern int make_aborted;

// Runs one make with the modes test_make and make_all say. Main thread only.
void run_make();

// Walks the makefile as Make All does and hands back the text it would write
// into the command file, without taking the lock, writing a file or starting
// anything; the status pane tells the walk as a make's. False after a STOP.
bool write_make_all_text(std::string& text);

// Decides every rule from the current directory as a Test Make would, with
// rule_listener told of each, and writes nothing: no command file, no lock,
// no commands in the results pane; the status pane gets a make's lines. The
// start-up's make_all and test_make are left as they were. False after a
// STOP, or when a build session runs (refused as a make is).
bool decide_rules_quietly();

// While this program's build session runs, a make is refused with the lockout
// STOP before anything is cleared: the panes hold the only copy of that
// build's log. True when it refused.
bool refuse_make_while_session_runs();

// Takes the instance lock and opens the command file; every failure is a
// STOP, so it returns only with both in hand.
bool open_command_file();

// What the client does on WM_USER+1 once the build session has ended: one
// release and one close of the instance lock, silent when none is held.
void release_instance_lock();

// True while a session thread runs the build: until just before it tells the
// client that the session has ended.
bool session_thread_active();
// True once no session thread is left at all, the client told of its end:
// what a caller that waits for a session's whole end waits for.
bool session_thread_gone();
