// Starting the window system: anchor blocks, and the layer that shows
// windows. That layer (Qt) lives in a library of its own beside the program,
// loaded when the window thread starts in a run that can show windows, so a
// run that shows none maps no Qt library at all.
#include "platform/pm/window_system.h"

#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/pm/event_loop.h"
#include "platform/pm/help_library.h"
#include "platform/pm/profile.h"
#include "platform/pm/window_record.h"

namespace {

constexpr char shown_library[] = "libtalven-window.so";
constexpr char shown_start[] = "talven_show_windows";

void notify_profile_change() {
    for (HWND frame : frame_windows()) {
        WinPostMsg(frame, PL_ALTERED, nullptr, nullptr);
    }
}

// The directory the running program lies in, with a trailing "/". Always a
// path from the root, so that the library is never looked for along
// the loader's search path: "/" for a program in the root, and when the
// program's path cannot be read (the load then fails and says so).
std::string program_directory() {
    return executable_directory() + "/";
}

// Whether a window can be shown: not on Qt's minimal platform, which the
// program chooses when nobody can see its windows.
bool windows_can_show() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform == nullptr || std::strcmp(platform, "minimal") != 0;
}

// Starts the layer that shows windows: linked into the program already (as
// in the tests), or else loaded from beside the program when a window can be
// shown; without it the records answer. False, with a message on standard
// error, when it cannot be loaded.
bool start_showing_windows() {
    using Start = void (*)();
    auto start = reinterpret_cast<Start>(dlsym(RTLD_DEFAULT, shown_start));
    if (!start) {
        if (!windows_can_show()) {
            return true;
        }
        std::string path = program_directory() + shown_library;
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (library) {
            start = reinterpret_cast<Start>(dlsym(library, shown_start));
        }
        if (!start) {
            const char* error = dlerror();
            std::fprintf(stderr, "talven: cannot load the window library %s: %s\n", path.c_str(),
                         error ? error : "it has no start");
            return false;
        }
    }
    start();
    return true;
}

}  // namespace

HAB WinInitialize(ULONG /*options*/) {
    if (start_window_thread()) {
        if (!start_showing_windows()) {
            return 0;
        }
        // Only a window that can be seen has settings to bring up to date;
        // an unattended run also spares the watch's teardown at exit, which
        // the kernel makes wait for a grace period of its own.
        if (windows_can_show()) {
            profile_watch(notify_profile_change);
        }
    }
    static std::mutex hab_lock;
    static std::map<std::thread::id, HAB> habs;
    std::lock_guard<std::mutex> guard(hab_lock);
    auto& hab = habs[std::this_thread::get_id()];
    if (hab == 0) {
        hab = static_cast<HAB>(habs.size());
    }
    return hab;
}

BOOL WinTerminate(HAB hab) {
    if (hab == 0) {
        return FALSE;
    }
    if (on_gui_thread()) {
        // No more profile notices once the program's windows are going away.
        profile_unwatch();
    }
    return TRUE;
}

// The font library that Qt uses keeps caches for the life of the process; the
// leak checker of sanitizer builds is told not to count them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}
// Nor does it list those suppressions on standard error at every exit.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
