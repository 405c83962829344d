// What the title bar says about the build in front of the program's own
// title: while a build session runs, which rule of how many runs and the
// time since the session started ("[3/40] 0:12"); after it, how many errors
// and warnings its output held ("2 errors, 1 warning"). Owns that text.
#pragma once

#include <string>

#include "make/session_runner.h"
#include "platform/os2types.h"

// "0:12", or "1:00:12" from an hour on.
std::string elapsed_text(ULONG seconds);

// "1 error, 0 warnings" and so on.
std::string counts_text(ULONG errors, ULONG warnings);

// What the title says once a build session has ended: the counts after a
// build that ended with exit code 0; "Build failed: exit(2), " or "Build
// stopped, " before them after one that did not; "Build could not start"
// for one that never ran.
std::string ended_build_text(SessionEnd end, ULONG exit_code, ULONG errors, ULONG warnings);
// Sets the title from the session that has just ended and its output.
void show_ended_build();

// "[3/40] 0:12": rule 3 of 40 runs, 12 seconds since the session started;
// the time as h:mm:ss from an hour on.
std::string progress_text(ULONG rule, ULONG rules, ULONG seconds);

// While a build session runs, the title shows how far the command file has
// got: line is the line the command processor runs (0 before the first).
void show_progress(ULONG line, ULONG seconds);
// "[12/40, 3 running] 0:05": 12 of the 40 jobs of a parallel build are done
// and 3 run, 5 seconds since it started.
std::string jobs_progress_text(ULONG done, ULONG running, ULONG jobs, ULONG seconds);
void show_jobs_progress(ULONG done, ULONG running, ULONG jobs, ULONG seconds);
// After a make that started a session, the title starts at "[0/n] 0:00", or
// at "[0/n, 0 running] 0:00" when the session runs its jobs in parallel.
void show_session_started();

// The text in front of the title, joined to it by " - "; empty: none.
void set_title_news(const std::string& news);
// The title as the frame shows it: the news, " - " and the program's title;
// "Watching - " in front of them while talven watches.
std::string shown_title();
// Sets the frame's title to shown_title().
void show_title();
