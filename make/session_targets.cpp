#include "make/session_targets.h"

#include <atomic>
#include <mutex>

#include "make/make_driver.h"
#include "platform/pm/window.h"

namespace {

std::atomic<HWND> client_window{0};
std::atomic<HWND> results_window{0};

std::mutex posts_mutex;
std::vector<SessionPost> posts;

void post_or_record(int target, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (hwnd != 0) {
        WinPostMsg(hwnd, msg, mp1, mp2);
        return;
    }
    std::lock_guard<std::mutex> lock(posts_mutex);
    posts.push_back({target, msg, mp1, mp2, session_thread_active()});
}

}  // namespace

void set_session_targets(HWND client, HWND results_pane) {
    client_window = client;
    results_window = results_pane;
}

void post_to_client(ULONG msg, MPARAM mp1, MPARAM mp2) {
    post_or_record(1, client_window, msg, mp1, mp2);
}

void post_to_results_pane(ULONG msg, MPARAM mp1, MPARAM mp2) {
    post_or_record(2, results_window, msg, mp1, mp2);
}

// Returns a copy made under the lock, so the caller can walk it while more messages are recorded.
std::vector<SessionPost> session_posts() {
    std::lock_guard<std::mutex> lock(posts_mutex);
    return posts;
}

void clear_session_posts() {
    std::lock_guard<std::mutex> lock(posts_mutex);
    posts.clear();
}
