#include "platform/dos/file_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace {

constexpr uint32_t change_events = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// Events after which the kernel tells nothing more of a directory (it went,
// or moved), or of anything (the queue overflowed): its files count as
// changed, so that the next make looks and watches them afresh.
constexpr uint32_t watch_lost_events = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF;

int inotify_fd = -1;
int wake_fd = -1;  // an eventfd that ends the thread's wait
std::thread watch_thread;
FileChangeHandler handler;
int settle_time = 0;  // milliseconds

std::mutex watch_mutex;
// Each watch descriptor's files by name (the file's own name in its
// directory) to the paths the caller gave for it. The system gives one
// descriptor to a directory however it is named (through a link, with "."
// or ".."), so the files of every spelling of it are kept under that one.
using WatchedNames = std::map<std::string, std::set<std::string>>;
std::map<int, WatchedNames> watched;

void split_path(const std::string& path, std::string& directory, std::string& name) {
    size_t slash = path.rfind('/');
    directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The watched paths of the file an event names; empty when it names none.
std::set<std::string> watched_file(const inotify_event& event) {
    std::lock_guard<std::mutex> lock(watch_mutex);
    auto directory = watched.find(event.wd);
    if (directory == watched.end() || event.len == 0) {
        return {};
    }
    auto file = directory->second.find(event.name);
    return file == directory->second.end() ? std::set<std::string>{} : file->second;
}

// The watched files of the directory of watch descriptor wd, or of every
// directory when wd is -1, join changed.
void add_files_of(int wd, std::set<std::string>& changed) {
    std::lock_guard<std::mutex> lock(watch_mutex);
    for (const auto& [descriptor, names] : watched) {
        if (wd == -1 || descriptor == wd) {
            for (const auto& [name, files] : names) {
                changed.insert(files.begin(), files.end());
            }
        }
    }
}

// Reads the events that wait; the watched files they name join changed.
// True when a watched file was named: other files' events in the same
// directories do not put a report off.
bool read_events(std::set<std::string>& changed) {
    bool named = false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        ssize_t n = read(inotify_fd, buffer, sizeof buffer);
        if (n <= 0) {
            return named;
        }
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            size_t before = changed.size();
            if (event->mask & IN_Q_OVERFLOW) {
                add_files_of(-1, changed);
            } else if (event->mask & watch_lost_events) {
                add_files_of(event->wd, changed);
            } else {
                std::set<std::string> files = watched_file(*event);
                changed.insert(files.begin(), files.end());
            }
            named = named || changed.size() != before;
            p += sizeof(inotify_event) + event->len;
        }
    }
}

// Waits for events or the wake; false when woken.
bool wait_for_events(int timeout) {
    pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int ready = 0;
    do {
        ready = poll(fds, 2, timeout);
    } while (ready < 0 && errno == EINTR);
    if (fds[1].revents & POLLIN) {
        return false;
    }
    return ready > 0;
}

void run_watch() {
    using Clock = std::chrono::steady_clock;
    std::set<std::string> changed;
    Clock::time_point report_at;  // the settle time after the last change of a watched file
    for (;;) {
        int timeout = -1;
        if (!changed.empty()) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(report_at - Clock::now());
            timeout = static_cast<int>(std::max<long long>(left.count(), 0));
        }
        bool events = wait_for_events(timeout);
        uint64_t woken = 0;
        if (!events && read(wake_fd, &woken, sizeof woken) == sizeof woken) {
            return;
        }
        if (events && read_events(changed)) {
            report_at = Clock::now() + std::chrono::milliseconds(settle_time);
        }
        if (!changed.empty() && Clock::now() >= report_at) {
            handler(std::vector<std::string>(changed.begin(), changed.end()));
            changed.clear();
        }
    }
}

}  // namespace

bool start_file_watch(ULONG settle_ms, FileChangeHandler on_change) {
    stop_file_watch();
    inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotify_fd < 0 || wake_fd < 0) {
        stop_file_watch();
        return false;
    }
    handler = std::move(on_change);
    settle_time = static_cast<int>(std::min<ULONG>(settle_ms, 60000));
    try {
        watch_thread = std::thread(run_watch);
    } catch (const std::system_error&) {
        stop_file_watch();
        return false;
    }
    return true;
}

ULONG set_watched_files(const std::vector<std::string>& files) {
    if (inotify_fd < 0) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(watch_mutex);
    for (const auto& [descriptor, names] : watched) {
        inotify_rm_watch(inotify_fd, descriptor);
    }
    watched.clear();
    std::map<std::string, int> descriptor_of;
    ULONG count = 0;
    for (const std::string& file : files) {
        std::string directory, name;
        split_path(file, directory, name);
        auto known = descriptor_of.find(directory);
        if (known == descriptor_of.end()) {
            int descriptor = inotify_add_watch(inotify_fd, directory.c_str(), change_events);
            known = descriptor_of.emplace(directory, descriptor).first;
        }
        if (known->second >= 0 && watched[known->second][name].insert(file).second) {
            ++count;
        }
    }
    return count;
}

void stop_file_watch() {
    if (watch_thread.joinable()) {
        uint64_t one = 1;
        if (write(wake_fd, &one, sizeof one) == sizeof one) {
            watch_thread.join();
        } else {
            watch_thread.detach();
        }
    }
    for (int* fd : {&inotify_fd, &wake_fd}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    std::lock_guard<std::mutex> lock(watch_mutex);
    watched.clear();
    handler = nullptr;
}

bool file_watch_running() {
    return watch_thread.joinable();
}
