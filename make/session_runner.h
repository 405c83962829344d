// The build session: runs the command file in a background command-processor
// session, copies its standard output and error into the results pane while
// it runs, and reports its exit code. Owns the session's state (id, pipe,
// termination queue "\queues\talven.que", saved standard handles).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/os2types.h"
#include "platform/pm/window.h"

// Posted to the client while the session runs, when the command processor
// has gone on to another line of the command file (at most every tenth of a
// second) and once a second: mp1 the line it runs (from 1; 0 before the
// first), mp2 the seconds since the session started.
constexpr ULONG WM_SESSION_PROGRESS = WM_USER + 5;

// Posted instead while a parallel build runs, when a job has started or
// ended (at most every tenth of a second) and once a second: mp1 the jobs
// done, mp2 the seconds since the build started; jobs_running says how many
// run at that moment, jobs_in_build how many the build has.
constexpr ULONG WM_JOBS_PROGRESS = WM_USER + 6;
extern std::atomic<ULONG> jobs_running;
extern std::atomic<ULONG> jobs_in_build;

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
// the command file was written for parallel jobs, run it as jobs.
void run_build_session(const char* name);

// Starts CMD.EXE /c "name" with its output in the pipe; false after the failing
// step's error box, with the lock's release already asked for.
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

// Opens the job server that MAKEFLAGS names, if any, which parallel builds
// then take their slots from instead of serving their own: called at start,
// before the program opens other files, since the older form names
// inherited descriptors by number.
void adopt_inherited_job_server();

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
