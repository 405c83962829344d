// The build session: runs the command file in a background command-processor
// session, copies its standard output and error into the results pane while
// it runs, and reports its exit code. Owns the session's state (id, pipe,
// termination queue "\queues\talven.que", saved standard handles).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "make/job_runner.h"
#include "platform/dos/sessions.h"
#include "platform/os2types.h"
#include "platform/pm/window.h"

// Posted to the client while the session runs, when the command processor
// has gone on to another line of the command file (at most every tenth of a
// second) and once a second: mp1 the line it runs (from 1; 0 before the
// first), mp2 the seconds since the session started.
constexpr ULONG WM_SESSION_PROGRESS = WM_USER + 5;

// 1 from the session's start until the loop after its end notice was read.
// Written by the session thread and read by others.
extern std::atomic<int> session_running;

// The exit code of the last session that ended, written before its end_busy.
extern ULONG last_exit_code;

// How the last build session ended, written before the client is told of its
// end: it ran to its end (last_exit_code says how), it was stopped (ESC,
// Stop build, a signal) before it could end well, or it could not start.
enum class SessionEnd { ran, stopped, not_started };
extern std::atomic<SessionEnd> last_session_end;

// The body of the session thread: start, copy the output, finish; or, when
// the command file was written for parallel jobs, run it as jobs. Its last
// step tells the client that the session has ended (WM_USER + 1); ended,
// when given, runs just before that, so that what the client then finds
// (no session thread running) already holds.
void run_build_session(const char* name, void (*ended)() = nullptr);

// Starts CMD.EXE /c "name" with its output in the pipe; false after the failing
// step's error box (the client is told of the end as after any session).
bool start_build_session(const char* name);

// Whether the command file holds nothing but drive and directory lines (what
// a build with nothing out of date writes), which are then in lines. Those
// need no command processor: run_directory_lines checks them on the calling
// thread.
bool command_file_needs_no_processor(const char* name, std::vector<std::string>& lines);
// Checks such lines as the command processor would, with what a session
// shows: the busy pointer, the read-only results pane, the processor's
// message, the END line, the alarm and the client's WM_USER+1.
void run_directory_lines(const std::vector<std::string>& lines);

// Forgets an earlier stop: called before the session thread of a make starts.
// lock, when not -1, is the descriptor that holds the make's lock: every
// command processor of the build inherits it and holds it until it ends.
void prepare_build_session(int lock);

// Stops the build session (ESC, or a signal that ends the program): the
// running one, or the one whose thread has been started and which is still
// starting, as soon as it runs. Its end notice follows as usual.
void stop_build_session();

// Closes the termination queue if it is still open (the client's WM_CLOSE).
void close_termination_queue();

// The parts of a build session that the job runner shares with it.
namespace build_session {

constexpr ULONG session_error_string = 27;  // "Error 27 Unable to Start Session"
// What the pipe holds is read in one go, up to this much, and shown with one
// append, so a pane that falls behind takes fewer, larger pieces.
constexpr ULONG gather_size = 256 * 1024;

// "/c ", the command file's name in double quotes (so that a TMP with a blank
// in it stays one argument) and the NUL.
extern char program_inputs[3 + 260 + 2];
extern char object_buffer[256];
extern std::atomic<ULONG> session_id;
// Set by stop_build_session, so that a stop asked for while the session is
// still starting reaches it once it runs; cleared before each make's session.
extern std::atomic<bool> stop_wanted;
// A job of a parallel build could not be started; cleared with stop_wanted.
extern bool start_failed;
extern std::atomic<HQUEUE> termination_queue;
extern char read_buffer[gather_size];  // what the pipe delivered
extern USHORT exit_code;
// The descriptor that holds the make's lock, which every command processor
// of the build keeps (CMD_LOCK_FD) until it ends; -1 for none.
extern int build_lock;

// The environment a command processor of the build inherits, with the
// progress channel (when progress is set) and the lock named in it, and
// MAKEFLAGS as makeflags says when that is not empty.
BYTE* environment_for_processor(bool progress, const std::string& makeflags = {});
// The build's output, to the results pane: text is what the pane shows,
// bytes every byte the build wrote, for the standard-output copy.
void show_build_output(const char* text, const char* bytes, ULONG length);
// The start data of a background command-processor session with inputs as
// its arguments; a failed start leaves the program's name in object.
void fill_start_data(STARTDATA& data, char* inputs, char* object, ULONG object_size);
// The failure end of a start, after the failing step's error box; false.
bool fail_start(const char* step);
// A build has begun to run: it has not failed yet, and the results pane
// takes no typing until it ends.
void show_session_running();
// Names the rule that holds the failed command at line, before the END line.
void append_failed_line(ULONG line);
void append_end_line();
// One element off the termination queue, waited for (DCWW_WAIT) or not;
// false when the queue holds none or is gone.
bool take_end_notice(ULONG wait, ULONG& request, USHORT& id, USHORT& code);
// The end of a build session: its code kept, the alarm, no longer busy. The
// client is told afterwards, by whoever ran the session.
void finish_session();
// The termination queue, made at the first session and emptied before each.
bool open_termination_queue();
// A command file is read from the drive path it has, never through a link
// nor by waiting for the writer of a FIFO.
bool read_host_text(const char* name, std::string& text);

}  // namespace build_session
