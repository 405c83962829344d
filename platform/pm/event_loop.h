// Inside the window layer: the thread that owns the windows, and the event
// loop its message queue is pumped with (message_queue.cpp, beside the
// queues). Without a loop (no window can be shown), that thread waits on its
// queue as every other thread does. Not for use outside platform/pm.
#pragma once

#include <functional>
#include <thread>

#include "platform/pm/window.h"

// What the layer that shows windows gives the queues: a wake-up for the
// window thread's loop when a message is posted to it, a turn of that loop
// (waiting for an event first when wait is true), a call of a function on
// the window thread that waits until it has run, the default procedure's
// part for windows that show (painting, the pointer, the icon), a call on
// the window thread that does not wait, and the idle action.
struct EventLoop {
    void (*wake)() = nullptr;
    void (*process)(bool wait) = nullptr;
    void (*call)(const std::function<void()>& fn) = nullptr;
    PFNWP shown_default_proc = nullptr;
    // Runs fn on the window thread soon, never at once.
    void (*post)(std::function<void()> fn) = nullptr;
    // Runs action whenever the loop is about to wait (see set_idle_action).
    void (*set_idle)(void (*action)()) = nullptr;
};
void set_event_loop(const EventLoop& loop);
const EventLoop& event_loop();

// Makes the calling thread the window thread; false when one already is.
bool start_window_thread();
bool on_gui_thread();
std::thread::id window_thread_id();

// Runs fn on the window thread and waits for it: at once there, through the
// event loop when there is one, else through the window thread's queue.
void run_on_window_thread(const std::function<void()>& fn);
// Runs fn on the window thread soon, never at once: through the event loop
// when there is one, else when the window thread next looks at its queue.
void post_on_window_thread(std::function<void()> fn);
// Calls fn on the window thread and returns its result.
template <typename Fn>
auto call_on_window_thread(Fn fn) -> decltype(fn()) {
    decltype(fn()) result{};
    run_on_window_thread([&] { result = fn(); });
    return result;
}

// Calls the window's procedure on this thread.
MRESULT call_window_proc(struct Window* w, ULONG msg, MPARAM mp1, MPARAM mp2);
