// Message queues, one per thread. The window thread's queue is pumped
// together with the event loop of the layer that shows windows, when there
// is one, so a message posted from another thread wakes that loop; without
// one, and on every other thread, a thread waits on a condition variable.
#include "platform/pm/message_queue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/pm/window_table.h"

namespace {

struct MessageQueue {
    HMQ hmq = 0;
    std::thread::id thread;
    bool gui = false;
    std::deque<QMSG> posted;
    std::condition_variable arrived;
};

// Never destroyed: a session thread may still look at its queue while the
// process exits.
std::mutex& queues_lock = *new std::mutex;
std::map<std::thread::id, std::unique_ptr<MessageQueue>>& queues =
    *new std::map<std::thread::id, std::unique_ptr<MessageQueue>>;
HMQ next_hmq = 1;

// Set once, by the first thread that starts the window system; other threads
// may ask at any moment, so the flag publishes the thread's id.
std::thread::id gui_thread;
std::atomic<bool> gui_started{false};
std::mutex gui_start_lock;
EventLoop loop;

MessageQueue* queue_of_thread(std::thread::id thread) {
    auto it = queues.find(thread);
    return it == queues.end() ? nullptr : it->second.get();
}

bool pumped(const MessageQueue* q) {
    return q->gui && loop.process != nullptr;
}

void wake(MessageQueue* q) {
    if (pumped(q)) {
        if (loop.wake) {
            loop.wake();
        }
    } else {
        q->arrived.notify_all();
    }
}

bool post_to(MessageQueue* q, const QMSG& msg) {
    q->posted.push_back(msg);
    wake(q);
    return true;
}

bool matches(const QMSG& m, HWND filter, ULONG first, ULONG last) {
    if (filter && m.hwnd != filter) {
        return false;
    }
    if (first == 0 && last == 0) {
        return true;
    }
    return m.msg >= first && m.msg <= last;
}

// Takes the first matching message; the lock is held.
bool take(MessageQueue* q, QMSG* out, HWND filter, ULONG first, ULONG last, bool remove) {
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
        if (matches(*it, filter, first, last)) {
            *out = *it;
            if (remove) {
                q->posted.erase(it);
            }
            return true;
        }
    }
    return false;
}

}  // namespace

void set_event_loop(const EventLoop& given) {
    loop = given;
}

const EventLoop& event_loop() {
    return loop;
}

bool start_window_thread() {
    if (gui_started.load(std::memory_order_acquire)) {
        return false;
    }
    std::lock_guard<std::mutex> start_lock(gui_start_lock);
    if (gui_started.load(std::memory_order_relaxed)) {
        return false;
    }
    gui_thread = std::this_thread::get_id();
    gui_started.store(true, std::memory_order_release);
    return true;
}

bool on_gui_thread() {
    return gui_started.load(std::memory_order_acquire) && std::this_thread::get_id() == gui_thread;
}

std::thread::id window_thread_id() {
    return gui_started.load(std::memory_order_acquire) ? gui_thread : std::thread::id();
}

HMQ WinCreateMsgQueue(HAB /*hab*/, LONG /*cmsg*/) {
    std::lock_guard<std::mutex> guard(queues_lock);
    auto& slot = queues[std::this_thread::get_id()];
    if (!slot) {
        slot = std::make_unique<MessageQueue>();
        slot->hmq = next_hmq++;
        slot->thread = std::this_thread::get_id();
        slot->gui = on_gui_thread();
    }
    return slot->hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    std::lock_guard<std::mutex> guard(queues_lock);
    for (auto it = queues.begin(); it != queues.end(); ++it) {
        if (it->second->hmq == hmq) {
            queues.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::lock_guard<std::mutex> guard(queues_lock);
    for (auto& [thread, q] : queues) {
        if (q->hmq == hmq) {
            return post_to(q.get(), QMSG{0, msg, mp1, mp2, 0, {0, 0}}) ? TRUE : FALSE;
        }
    }
    return FALSE;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::thread::id thread = std::this_thread::get_id();
    if (hwnd != 0 && !window_thread(hwnd, thread)) {
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(queues_lock);
    MessageQueue* q = queue_of_thread(thread);
    if (!q) {
        return FALSE;
    }
    return post_to(q, QMSG{hwnd, msg, mp1, mp2, 0, {0, 0}}) ? TRUE : FALSE;
}

BOOL WinPeekMsg(HAB /*hab*/, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast,
                ULONG fl) {
    if (on_gui_thread() && loop.process) {
        loop.process(false);
    }
    std::lock_guard<std::mutex> guard(queues_lock);
    MessageQueue* q = queue_of_thread(std::this_thread::get_id());
    if (!q) {
        return FALSE;
    }
    return take(q, pqmsg, hwndFilter, msgFirst, msgLast, (fl & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WinGetMsg(HAB /*hab*/, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast) {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(queues_lock);
            MessageQueue* q = queue_of_thread(std::this_thread::get_id());
            if (!q) {
                *pqmsg = QMSG{0, WM_QUIT, nullptr, nullptr, 0, {0, 0}};
                return FALSE;
            }
            if (take(q, pqmsg, hwndFilter, msgFirst, msgLast, true)) {
                return pqmsg->msg == WM_QUIT ? FALSE : TRUE;
            }
            if (!pumped(q)) {
                q->arrived.wait(guard);
                continue;
            }
        }
        loop.process(true);
    }
}
