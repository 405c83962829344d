// The window table: every window's record, found by handle from any thread.
#include "platform/pm/window_table.h"

#include <map>
#include <memory>

namespace {

// Never destroyed: the profile watcher's thread may still ask for the frames
// while the process exits.
std::recursive_mutex& table_lock = *new std::recursive_mutex;
std::map<HWND, std::unique_ptr<Window>>& windows = *new std::map<HWND, std::unique_ptr<Window>>;
HWND next_handle = 0x100;

}  // namespace

std::recursive_mutex& window_table_lock() {
    return table_lock;
}

Window* find_window(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> guard(table_lock);
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : it->second.get();
}

bool window_thread(HWND hwnd, std::thread::id& thread) {
    std::lock_guard<std::recursive_mutex> guard(table_lock);
    auto it = windows.find(hwnd);
    if (it == windows.end()) {
        return false;
    }
    thread = it->second->thread;
    return true;
}

Window* new_window(WindowKind kind, HWND parent, HWND owner, ULONG id, ULONG style) {
    std::lock_guard<std::recursive_mutex> guard(table_lock);
    auto w = std::make_unique<Window>();
    w->hwnd = next_handle++;
    w->kind = kind;
    w->parent = parent;
    w->owner = owner;
    w->id = id;
    w->style = style;
    w->thread = std::this_thread::get_id();
    Window* raw = w.get();
    windows[raw->hwnd] = std::move(w);
    return raw;
}

void erase_window(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> guard(table_lock);
    windows.erase(hwnd);
}

std::vector<Window*> children_of(HWND parent) {
    std::lock_guard<std::recursive_mutex> guard(table_lock);
    std::vector<Window*> result;
    for (auto& [hwnd, w] : windows) {
        if (w->parent == parent) {
            result.push_back(w.get());
        }
    }
    return result;
}

std::vector<Window*> owned_dialogs(HWND owner) {
    std::lock_guard<std::recursive_mutex> guard(table_lock);
    std::vector<Window*> result;
    for (auto& [hwnd, w] : windows) {
        if (w->is_dialog && w->owner == owner && w->parent != owner) {
            result.push_back(w.get());
        }
    }
    return result;
}

std::vector<HWND> frame_windows() {
    std::lock_guard<std::recursive_mutex> guard(table_lock);
    std::vector<HWND> result;
    for (auto& [hwnd, w] : windows) {
        if (w->kind == WindowKind::frame) {
            result.push_back(hwnd);
        }
    }
    return result;
}

Window* frame_of(Window* w) {
    while (w && w->kind != WindowKind::frame) {
        w = find_window(w->parent);
    }
    return w;
}
