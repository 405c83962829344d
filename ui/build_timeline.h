// Project > Build timeline: the last build's jobs as bars, one row per slot,
// over the time the build took, in a window of its own; the job under the
// pointer is told in the line below the bars. Owns the copy of the trace that
// the last build to end left, and that window.
#pragma once

#include <string>
#include <vector>

#include "make/build_trace.h"
#include "platform/os2types.h"

// The window's controls, by id.
constexpr ULONG timeline_chart = 1;
constexpr ULONG timeline_status = 2;

// At the client's creation: the window class.
void register_timeline_window_class();

// When a build session has ended: its trace becomes the one shown, in the
// window too when it is open.
void keep_build_timeline();

// Whether a build has ended since start, so that there is a timeline to show.
bool build_timeline_kept();

// Command cmd_build_timeline: shows the kept timeline, in a new window or
// the one already open.
void open_timeline_window();

// The timeline's frame (0 while none is open) and its client.
HWND timeline_frame();
HWND timeline_client();

// The jobs of a build as the window draws them: a lane for each slot that ran
// a job, numbered from 0 in the slots' order, so that a build that used few
// of its slots shows no empty rows.
std::vector<TraceJob> lanes_by_use(std::vector<TraceJob> jobs);

// The jobs the window shows: the last ended build's, in lanes_by_use's lanes.
const std::vector<TraceJob>& build_timeline_jobs();

// What the line below the bars says of a job: its target, lane (from 1),
// start, length and exit code.
std::string timeline_job_text(const TraceJob& job);

// What it says of the whole build while the pointer is on no bar.
std::string timeline_summary(const std::vector<TraceJob>& jobs);
