// The progress of a build session and the trace of a serial build: the
// channel through which the command processor tells the line it runs, the
// times the client is told at, and the rule the trace has open.
#pragma once

#include <chrono>
#include <string>

#include "platform/os2types.h"

namespace build_session {

// The progress channel: a pipe kept for the program's life. The command
// processor finds its write end in CMD_PROGRESS_FD and writes there the
// number of each line of the command file before it runs it; never through
// the command file or the output.
using Clock = std::chrono::steady_clock;
constexpr auto progress_tick = std::chrono::seconds(1);
constexpr auto progress_spacing = std::chrono::milliseconds(100);
extern HFILE progress_read;  // 0: no channel
extern HFILE progress_write;
extern ULONG progress_line;  // the line the processor runs, from 1; 0 before the first
extern bool progress_line_told;
extern Clock::time_point session_start;
extern Clock::time_point next_tick;
extern Clock::time_point last_told;

int host_fd(HFILE handle);
// The channel, made at the first session; false when it cannot be had (the
// build then runs without progress).
bool open_progress_channel();
// Takes in the numbers the channel holds; the last whole one is the line.
void take_progress();
// Tells the client the line and the seconds since the session started.
void tell_progress(Clock::time_point now);

// Adds to the trace a job that ran on lane from started until ended.
void trace_job(std::string name, Clock::time_point started, Clock::time_point ended, ULONG lane,
               ULONG code);
// The rule open in a serial build's trace ends with code.
void end_traced_rule(Clock::time_point now, ULONG code);
// No rule is open in the trace: called before each make's session.
void forget_traced_rule();

}  // namespace build_session
