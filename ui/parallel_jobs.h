// Parallel builds as the user sets them: how many jobs a build runs at once
// (build_jobs), from -J, else from the user profile (application "Program
// Maintenance TALVEN", key "Parallel Jobs", the count as text; absent or 0:
// one command file in one session); and Options > Parallel jobs (2305),
// which turns it on at one job per core, or off, and keeps that. Also the
// load limit (build_load_limit), from -l, else from the profile's key "Load
// Limit" (the count as text; absent or 0: none). And the form in which a
// build serves its slots to what it runs (job_server_descriptors): the key
// "Job Server" as "fifo" for the FIFO's path, else inherited descriptors.
#pragma once

#include "platform/os2types.h"
#include "ui/command_line.h"

// Sets build_jobs from the command line's -J and build_load_limit from its
// -l, each else from the profile, and the job server's form from the profile.
void load_jobs_setting(const CommandLine& line);

// The count a profile value stands for: a number from 1 to most_jobs, else 0.
ULONG jobs_from_profile_text(const char* text);

// Command 2305: off when on, else one job per core; written to the profile.
void toggle_parallel_jobs();
