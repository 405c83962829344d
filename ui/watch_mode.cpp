#include "ui/watch_mode.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

#include "language/diagnostics.h"
#include "language/shell.h"
#include "language/startup_flags.h"
#include "language/text_store.h"
#include "make/make_driver.h"
#include "platform/dos/drives.h"
#include "platform/dos/file_watch.h"
#include "project/project_scan.h"
#include "resources/talven_ids.h"
#include "ui/build_title.h"
#include "ui/commands.h"
#include "ui/loading.h"
#include "ui/services.h"

namespace {

bool watch_on = false;
// A change came while a build ran or a command was under way: make again
// once it has ended.
bool change_waits = false;
// A menu command runs (its dialog, its box): a make now would change the
// makefile image and the work area under it.
bool command_under_way = false;

// The changed files the watch's thread reported and the client has not yet
// taken.
std::mutex changes_mutex;
std::set<std::string> changed_files;

void report_change(const std::vector<std::string>& changed) {
    {
        std::lock_guard<std::mutex> lock(changes_mutex);
        changed_files.insert(changed.begin(), changed.end());
    }
    WinPostMsg(client_window, WM_WATCHED_CHANGE, MPFROMLONG(0), MPFROMLONG(0));
}

std::set<std::string> take_changed_files() {
    std::lock_guard<std::mutex> lock(changes_mutex);
    std::set<std::string> taken;
    taken.swap(changed_files);
    return taken;
}

// A regular file, or one that is not there now: a makefile that went away
// (a branch switch) stays watched, so that its return makes again.
bool is_regular_or_missing(const std::string& host) {
    struct stat status;
    return stat(host.c_str(), &status) != 0 || S_ISREG(status.st_mode);
}

// The host path of a file entry's or target entry's value; empty when the
// name cannot be translated.
std::string host_of_entry(const Entry& e) {
    std::string path(entry_value(e), e.value_length);
    HostPath host;
    return translate_path(path.c_str(), host) == NO_ERROR ? host.host : std::string();
}

// The project's files that no rule builds, as host paths: a dependency named
// before the rule that builds it is left out too, or each build would make
// the next. The scan's list goes once it has been read, and a STOP on its
// way does not count as the make's.
std::vector<std::string> project_sources() {
    int stopped = stop_requested;
    int targets = include_targets;
    save_mark();
    include_targets = 0;
    scan_progress = 0;
    scan_project_files();
    scan_progress = 1;
    std::set<std::string> built;
    EntryWalk walk;
    Entry* e = nullptr;
    while (next_entry_of_kind(target_entry, walk, e)) {
        built.insert(host_of_entry(*e));
    }
    std::vector<std::string> files;
    walk = EntryWalk{};
    while (next_entry_of_kind(file_entry, walk, e)) {
        std::string host = host_of_entry(*e);
        if (!host.empty() && built.count(host) == 0) {
            files.push_back(host);
        }
    }
    restore_mark();
    include_targets = targets;
    stop_requested = stopped;
    return files;
}

// A build runs, or its end has not been taken yet.
bool build_under_way() {
    return busy || instance_lock != 0 || session_thread_active();
}

// Makes as Project > Make does (Test Make under -T), after reading the
// makefile again when one of its files changed.
void make_again(const std::set<std::string>& changed) {
    // A box that the reading or the make shows runs a message loop of its
    // own: a change that comes then waits until this make has run.
    static bool making = false;
    if (making) {
        change_waits = true;
        return;
    }
    making = true;
    std::vector<std::string> image = image_files();
    bool makefile_changed = std::any_of(image.begin(), image.end(), [&](const std::string& file) {
        return changed.count(file) != 0;
    });
    if (makefile_changed && !reload_image()) {
        watch_files_again();
    } else {
        run_command(test_make ? cmd_test_make : cmd_make);
        if (!build_under_way()) {
            watch_files_again();
        }
    }
    making = false;
    if (change_waits && !build_under_way()) {
        WinPostMsg(client_window, WM_WATCHED_CHANGE, MPFROMLONG(0), MPFROMLONG(0));
    }
}

}  // namespace

bool watching() {
    return watch_on;
}

std::vector<std::string> files_to_watch() {
    std::vector<std::string> files;
    for (const std::string& file : image_files()) {
        if (is_regular_or_missing(file)) {
            files.push_back(file);
        }
    }
    if (makefile_loaded) {
        std::vector<std::string> sources = project_sources();
        files.insert(files.end(), sources.begin(), sources.end());
    }
    return files;
}

void start_watching() {
    if (watch_on) {
        return;
    }
    if (!start_file_watch(watch_settle_ms, report_change)) {
        append_output(status_pane, "Watch -> files cannot be watched: no inotify\n");
        return;
    }
    watch_on = true;
    change_waits = false;
    take_changed_files();
    show_title();
    // A build that runs (the first make of -W) is followed by the list read
    // again; meanwhile the files are watched unannounced.
    if (build_under_way()) {
        set_watched_files(files_to_watch());
    } else {
        watch_files_again();
    }
}

void end_watching() {
    if (!watch_on) {
        return;
    }
    stop_file_watch();
    watch_on = false;
    change_waits = false;
    take_changed_files();
    show_title();
}

void toggle_watching() {
    if (watch_on) {
        end_watching();
    } else {
        start_watching();
    }
}

void watch_files_again() {
    if (!watch_on) {
        return;
    }
    ULONG count = set_watched_files(files_to_watch());
    char line[64];
    std::snprintf(line, sizeof line, "%sWatching -> %lu file%s\n", status_line_open ? "\n" : "",
                  static_cast<unsigned long>(count), count == 1 ? "" : "s");
    append_output(status_pane, line);
}

void take_watched_change() {
    if (!watch_on) {
        take_changed_files();
        return;
    }
    if (build_under_way() || command_under_way) {
        change_waits = true;
        return;
    }
    std::set<std::string> changed = take_changed_files();
    if (!changed.empty() || change_waits) {
        change_waits = false;
        make_again(changed);
    }
}

void hold_changes_during_command(bool held) {
    command_under_way = held;
    if (!held && watch_on && change_waits && !build_under_way()) {
        change_waits = false;
        make_again(take_changed_files());
    }
}

bool change_waiting() {
    return change_waits;
}

void watch_after_build() {
    if (!watch_on) {
        return;
    }
    if (change_waits) {
        change_waits = false;
        make_again(take_changed_files());
    } else {
        watch_files_again();
    }
}
