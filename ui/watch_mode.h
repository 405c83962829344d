// Watch mode (-W, Project > Watch): after each make, talven waits for a change
// to a file the makefile reads or names and makes again; a change while a
// build runs makes again once it has ended. Owns whether it watches, the
// changes not yet made and the list of watched files.
#pragma once

#include <string>
#include <vector>

#include "platform/os2types.h"
#include "platform/pm/window.h"

// The client's message that a change to the watched files has settled.
constexpr ULONG WM_WATCHED_CHANGE = WM_USER + 9;

// How long the watched files must stay unchanged before a change counts, in
// milliseconds: an editor's save is a burst of writes, renames and stamps.
constexpr ULONG watch_settle_ms = 250;

// Whether talven watches.
bool watching();

// The files a change to which makes again, as host paths: the files of the
// makefile image (include file, makefile, appended files) that are regular
// files, and the project's files that no rule builds (the dependencies and
// the ^files entries). The targets are left out: the build writes them.
std::vector<std::string> files_to_watch();

// Starts watching the files of the makefile loaded; says in the status pane
// how many are watched, or why nothing can be. The title says it watches.
void start_watching();
// Ends watching: ESC, a signal, Project > Watch again.
void end_watching();
// Project > Watch.
void toggle_watching();

// The list of watched files is read again (after a make, after a makefile
// was opened) and the status pane says how many they are.
void watch_files_again();

// WM_WATCHED_CHANGE: makes again, or once the build that runs has ended. A
// change to a file of the makefile image reads the image again first.
void take_watched_change();

// Around a menu command (WM_COMMAND): a change while it runs, in its dialog
// or box, makes once it has ended.
void hold_changes_during_command(bool held);
// Whether a change waits for a build or a command to end.
bool change_waiting();

// WM_SESSION_ENDED: the make a change during the build asked for, or the
// list of watched files read again.
void watch_after_build();
