// The parallel build: the command file cut into jobs that run side by side
// in command processors of their own, each job's output shown as one block
// when it ends, under the first-failure rule (or -k), the load limit and a
// job server, served or inherited. Owns the running jobs and their slots.
#pragma once

#include <atomic>

#include "platform/os2types.h"
#include "platform/pm/window.h"

// Posted instead while a parallel build runs, when a job has started or
// ended (at most every tenth of a second) and once a second: mp1 the jobs
// done, mp2 the seconds since the build started; jobs_running says how many
// run at that moment, jobs_in_build how many the build has.
constexpr ULONG WM_JOBS_PROGRESS = WM_USER + 6;
extern std::atomic<ULONG> jobs_running;
extern std::atomic<ULONG> jobs_in_build;

// Opens the job server that MAKEFLAGS names, if any, which parallel builds
// then take their slots from instead of serving their own: called at start,
// before the program opens other files, since the older form names
// inherited descriptors by number.
void adopt_inherited_job_server();

namespace build_session {

// The body of a parallel build's session thread.
void run_build_jobs(HAB hab, const char* name);
// Stops every job that runs; the scheduler sees stop_wanted for the rest.
void stop_build_jobs();

}  // namespace build_session
