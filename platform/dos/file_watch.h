// Watching host files for change through inotify: one watch per process,
// whose thread reports each change once it has settled, so that a burst of
// saves (an editor's write, rename and stamp) comes as one. Owns the inotify
// descriptor, the watched files and the thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/os2types.h"

// Called on the watch's thread with the watched files that changed (host
// paths as given, each once), when settle_ms have passed without another
// change to any of them.
using FileChangeHandler = std::function<void(const std::vector<std::string>& changed)>;

// Starts the watch with no files; false when inotify or the thread cannot be
// had. A watch that runs is stopped first.
bool start_file_watch(ULONG settle_ms, FileChangeHandler on_change);

// The files watched from now on (host paths): a file is watched through its
// directory, so a file that is written, replaced by a rename, created,
// deleted or given a new stamp (utime) is seen, also one that is not there
// yet. When this returns, every change to them is seen. Returns how many
// files are watched: those whose directory can be watched.
ULONG set_watched_files(const std::vector<std::string>& files);

// Ends the watch and its thread; nothing is reported afterwards.
void stop_file_watch();

// Whether a watch runs.
bool file_watch_running();
