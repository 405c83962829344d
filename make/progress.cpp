#include "make/progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "make/build_trace.h"
#include "make/command_lines.h"
#include "make/session_runner.h"
#include "make/session_targets.h"
#include "platform/dos/pipes.h"
#include "platform/pm/window.h"

namespace build_session {

HFILE progress_read = 0;
HFILE progress_write = 0;
ULONG progress_line = 0;
bool progress_line_told = true;
Clock::time_point session_start;
Clock::time_point next_tick;
Clock::time_point last_told;

}  // namespace build_session

using namespace build_session;

namespace {

std::string progress_partial;  // a number whose line end has not come
// The rule of a serial build that the trace has open: from where the
// processor reached its first line until another rule's line or the end.
std::string traced_rule;
Clock::time_point traced_rule_start;

long long microseconds_since_start(Clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::microseconds>(when - session_start).count();
}

// The processor has reached line: a line of another rule than the one open
// ends that one well and opens its own; the lines of a ^workpath or an
// ^out block belong to no rule and change nothing.
void trace_serial_line(ULONG line, Clock::time_point now) {
    std::string rule = rule_target_at(line);
    if (!rule.empty() && rule != traced_rule) {
        end_traced_rule(now, 0);
        traced_rule = std::move(rule);
        traced_rule_start = now;
    }
}

// Empties the channel of what an earlier session left in it.
void drain_progress() {
    char buffer[512];
    while (read(host_fd(progress_read), buffer, sizeof buffer) > 0) {
    }
    progress_partial.clear();
}

}  // namespace

namespace build_session {

// Adds to the trace a job that ran on lane from started until ended.
void trace_job(std::string name, Clock::time_point started, Clock::time_point ended, ULONG lane,
               ULONG code) {
    long long start = microseconds_since_start(started);
    last_build_trace.push_back(
        {std::move(name), start, microseconds_since_start(ended) - start, lane, code});
}

// The rule open in a serial build's trace ends with code.
void end_traced_rule(Clock::time_point now, ULONG code) {
    if (!traced_rule.empty()) {
        trace_job(std::exchange(traced_rule, {}), traced_rule_start, now, 0, code);
    }
}

void forget_traced_rule() {
    traced_rule.clear();
}

int host_fd(HFILE handle) {
    return static_cast<int>(handle);
}

// The channel, made at the first session; false when it cannot be had (the
// build then runs without progress).
bool open_progress_channel() {
    if (progress_read == 0) {
        if (DosCreatePipe(&progress_read, &progress_write, 4096) != NO_ERROR) {
            progress_read = progress_write = 0;
            return false;
        }
        fcntl(host_fd(progress_read), F_SETFL, O_NONBLOCK);
    }
    drain_progress();
    return true;
}

void tell_progress(Clock::time_point now) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - session_start).count();
    post_to_client(WM_SESSION_PROGRESS, MPFROMLONG(progress_line),
                   MPFROMLONG(static_cast<ULONG>(seconds)));
    last_told = now;
    progress_line_told = true;
}

// Takes in the numbers the channel holds; the last whole one is the line.
void take_progress() {
    char buffer[512];
    ssize_t got = 0;
    while ((got = read(host_fd(progress_read), buffer, sizeof buffer)) > 0) {
        progress_partial.append(buffer, static_cast<size_t>(got));
    }
    size_t end = progress_partial.rfind('\n');
    if (end == std::string::npos) {
        return;
    }
    // Every line goes to the trace, so that a rule that ran between two
    // reads is not missed there.
    Clock::time_point now = Clock::now();
    ULONG line = 0;
    for (size_t start = 0; start <= end;) {
        size_t stop = progress_partial.find('\n', start);
        line = static_cast<ULONG>(std::strtoul(progress_partial.c_str() + start, nullptr, 10));
        trace_serial_line(line, now);
        start = stop + 1;
    }
    progress_partial.erase(0, end + 1);
    if (line != progress_line) {
        progress_line = line;
        progress_line_told = false;
    }
}

}  // namespace build_session
