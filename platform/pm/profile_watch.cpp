// The profile's watcher: a thread that waits for changes to the profile's
// file and its directories and reports the changes other processes made.
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dos/drives.h"
#include "platform/pm/profile.h"
#include "platform/pm/profile_file.h"
#include "platform/pm/profile_path.h"

namespace user_profile {
namespace {

class ProfileWatcher {
public:
    explicit ProfileWatcher(void (*on_change)()) : on_change_(on_change), named_(user_ini()) {
        if (pipe2(stop_pipe_, O_CLOEXEC) != 0) {
            stop_pipe_[0] = stop_pipe_[1] = -1;
        }
        notify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        // Watch before returning, so that any change after the start is seen.
        add_watch();
        thread_ = std::thread([this] { run(); });
    }

    ~ProfileWatcher() {
        if (getpid() != owner_) {
            // A forked child that exits normally: the thread is the parent's,
            // and the stop pipe is shared with it.
            thread_.detach();
        } else {
            char stop = 0;
            if (stop_pipe_[1] < 0 || write(stop_pipe_[1], &stop, 1) != 1) {
                stopping_.store(true);
            }
            thread_.join();
        }
        for (int fd : {stop_pipe_[0], stop_pipe_[1], notify_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    ProfileWatcher(const ProfileWatcher&) = delete;
    ProfileWatcher& operator=(const ProfileWatcher&) = delete;

private:
    // Without any watch (inotify unavailable, or no directory on the way to
    // the profile can be watched) the file is looked at once a second.
    static constexpr int poll_interval_ms = 1000;

    static constexpr std::uint32_t directory_events = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM |
                                                      IN_DELETE | IN_CLOSE_WRITE | IN_DELETE_SELF |
                                                      IN_MOVE_SELF;
    // The profile's directory, or the next directory on the way to it, coming.
    static constexpr std::uint32_t way_events =
        IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

    void run() {
        while (!stopping_.load()) {
            add_watch();
            pollfd waits[2] = {{stop_pipe_[0], POLLIN, 0}, {notify_, POLLIN, 0}};
            bool watching = (watch_ >= 0 || way_watch_ >= 0) && stop_pipe_[0] >= 0;
            // A watch added just now cannot report what changed before it, so
            // the file is looked at first, without waiting.
            int timeout = look_now_ ? 0 : watching ? -1 : poll_interval_ms;
            look_now_ = false;
            int ready = poll(waits, 2, timeout);
            if (ready < 0 && errno != EINTR) {
                usleep(poll_interval_ms * 1000);
            }
            if (waits[0].revents != 0) {
                return;
            }
            if (waits[1].revents != 0) {
                drain_events();
            }
            look_at_file();
        }
    }

    // Locates the profile and watches its directory; while the directory is
    // missing, watches the nearest directory above it that exists, so that
    // the directory's coming is an event as well. Sets look_now_ when the
    // profile was located or a watch was added just now.
    void add_watch() {
        for (;;) {
            if (!located_) {
                located_ = locate_profile(named_, location_);
                std::string target;
                if (located_ && resolve_links(location_.path, target)) {
                    // A profile named through a link is written where it
                    // leads, so that directory is the one to watch.
                    location_.path = target;
                }
                if (located_) {
                    // A profile that could not be located at first had no
                    // file then, so a file found now was written since and
                    // counts as a change.
                    last_ = tried_to_locate_ ? FileIdentity{} : identity_of_path(location_.path);
                    look_now_ = true;
                } else {
                    tried_to_locate_ = true;
                }
            }
            if (notify_ < 0 || watch_ >= 0) {
                return;
            }
            if (located_) {
                watch_ = inotify_add_watch(notify_, directory_of(location_.path).c_str(),
                                           directory_events);
                if (watch_ >= 0) {
                    drop_way_watch();
                    look_now_ = true;
                    return;
                }
            }
            if (way_watch_ >= 0 || !watch_way()) {
                return;
            }
            // The directory may have come just before the watch above it.
        }
    }

    // Watches the nearest existing directory above the profile's missing
    // one; false when there is none or it cannot be watched.
    bool watch_way() {
        std::string directory;
        if (!nearest_directory_on_the_way(directory, way_next_)) {
            return false;
        }
        way_watch_ = inotify_add_watch(notify_, directory.c_str(), way_events);
        look_now_ = look_now_ || way_watch_ >= 0;
        return way_watch_ >= 0;
    }

    // The nearest directory above the profile's directory that exists, and
    // the name of the next one below it on the way; false when the profile's
    // directory itself exists (a watch on it failed for another reason).
    bool nearest_directory_on_the_way(std::string& directory, std::string& next) const {
        if (located_) {
            std::string below = directory_of(location_.path);
            struct stat status {};
            if (stat(below.c_str(), &status) == 0) {
                return false;
            }
            while (below != "/") {
                directory = directory_of(below);
                next = below.substr(below.rfind('/') + 1);
                if (stat(directory.c_str(), &status) == 0) {
                    return S_ISDIR(status.st_mode);
                }
                below = directory;
            }
            return false;
        }
        // A drive path that does not translate yet: shorten it a component
        // at a time until it names a directory that exists.
        std::string path = named_;
        for (auto cut = path.find_last_of("\\/"); cut != std::string::npos && cut > 0;
             cut = path.find_last_of("\\/")) {
            next = path.substr(cut + 1);
            bool root = cut == 2 && path[1] == ':';
            path.erase(root ? cut + 1 : cut);
            HostPath host;
            struct stat status {};
            if (translate_path(path.c_str(), host, false, status) == NO_ERROR && host.exists) {
                directory = host.host;
                return S_ISDIR(status.st_mode);
            }
            if (root) {
                return false;
            }
        }
        return false;
    }

    void drop_way_watch() {
        if (way_watch_ >= 0) {
            inotify_rm_watch(notify_, way_watch_);
            way_watch_ = -1;
        }
    }

    void drain_events() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t got = read(notify_, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The directory went away or moved: watch it again once the
                // path leads to a directory.
                if (event->wd == watch_ && (event->mask & (IN_IGNORED | IN_MOVE_SELF))) {
                    if (event->mask & IN_MOVE_SELF) {
                        inotify_rm_watch(notify_, watch_);
                    }
                    watch_ = -1;
                }
                // Something came on the way to the profile, or the directory
                // watched there went: find the way again.
                if (event->wd == way_watch_ &&
                    ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) ||
                     (event->len > 0 && strcasecmp(event->name, way_next_.c_str()) == 0))) {
                    drop_way_watch();
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void look_at_file() {
        if (!located_) {
            return;
        }
        FileIdentity now = identity_of_path(location_.path);
        if (now == last_) {
            return;
        }
        bool own = only_own_writes_between(last_, now);
        last_ = now;
        if (!own) {
            on_change_();
        }
    }

    void (*on_change_)();
    pid_t owner_ = getpid();
    std::string named_;  // USER_INI at the start; a drive path may be located later
    ProfileLocation location_;
    bool located_ = false;
    bool tried_to_locate_ = false;  // a first attempt to locate the profile failed
    FileIdentity last_;
    int stop_pipe_[2] = {-1, -1};
    int notify_ = -1;
    int watch_ = -1;         // on the profile's directory
    int way_watch_ = -1;     // on the nearest directory above it while it is missing
    std::string way_next_;   // the name below way_watch_'s directory on the way
    bool look_now_ = false;  // a watch is new: look at the file before waiting
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

std::mutex watcher_lock;

std::unique_ptr<ProfileWatcher> watcher;

}  // namespace
}  // namespace user_profile

void profile_watch(void (*on_change)()) {
    std::lock_guard<std::mutex> guard(user_profile::watcher_lock);
    user_profile::watcher.reset();
    if (on_change) {
        user_profile::watcher = std::make_unique<user_profile::ProfileWatcher>(on_change);
    }
}

void profile_unwatch() {
    std::lock_guard<std::mutex> guard(user_profile::watcher_lock);
    user_profile::watcher.reset();
}
