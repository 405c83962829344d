// The trace of the last build: each job of a parallel build, or each rule of
// a serial one as the command processor reaches it, with its start, length,
// lane and exit code, and the trace-event file that timeline viewers open.
// Owns the last build's list of jobs.
#pragma once

#include <string>
#include <vector>

#include "platform/os2types.h"

struct TraceJob {
    std::string name;         // the rule's target as written, or "line N" for an ^out block
    long long start_us = 0;   // microseconds from the build's start
    long long length_us = 0;  // microseconds
    ULONG lane = 0;           // the job's slot, from 0; 0 for every rule of a serial build
    ULONG exit_code = 0;
};

// Filled by the session thread while the build runs and complete before it
// tells the client that the build has ended; emptied as the next begins.
extern std::vector<TraceJob> last_build_trace;

// The jobs as a JSON trace-event document: one complete event ("ph": "X")
// per job, its lane as the thread id, its exit code among the arguments.
std::string trace_events_json(const std::vector<TraceJob>& jobs);
