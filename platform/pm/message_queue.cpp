// Message queues, one per thread, sending and dispatching, and the default
// window procedure. The window thread's queue is pumped together with the
// event loop of the layer that shows windows, when there is one, so a message
// posted from another thread wakes that loop; without one, and on every
// other thread, a thread waits on a condition variable. Messages sent across
// threads run on the window thread inside that loop while the sender waits.
#include "platform/pm/message_queue.h"

#include "platform/pm/event_loop.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/pm/window_record.h"

namespace {

// A message sent from another thread, waiting for the queue's thread.
struct SentCall {
    std::function<void()> fn;
    bool taken = false;  // its thread runs it: the sender waits for it to end
    bool done = false;
    bool posted = false;  // nobody waits: the call is deleted once it ran
};

struct MessageQueue {
    HMQ hmq = 0;
    std::thread::id thread;
    bool gui = false;
    std::deque<QMSG> posted;
    std::deque<SentCall*> sent;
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
void (*idle_action)() = nullptr;
// Signalled whenever a sent call has run.
std::condition_variable& call_done = *new std::condition_variable;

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

// Runs the calls sent to this thread's queue; the lock is held and let go
// while each runs.
// Answers whether any ran; the queue may be gone afterwards.
bool run_sent_calls(MessageQueue* q, std::unique_lock<std::mutex>& guard) {
    if (q->sent.empty()) {
        return false;
    }
    std::deque<SentCall*> calls;
    calls.swap(q->sent);
    for (SentCall* call : calls) {
        call->taken = true;
    }
    for (SentCall* call : calls) {
        guard.unlock();
        call->fn();
        guard.lock();
        if (call->posted) {
            delete call;
            continue;
        }
        call->done = true;
        call_done.notify_all();
    }
    return true;
}

// Without an event loop, a message sent from another thread waits in the
// queue of the window's thread until that thread next looks at its queue.
void call_through_queue(std::thread::id thread, const std::function<void()>& fn) {
    std::unique_lock<std::mutex> guard(queues_lock);
    MessageQueue* q = queue_of_thread(thread);
    if (!q) {
        return;
    }
    SentCall call{fn};
    q->sent.push_back(&call);
    q->arrived.notify_all();
    // A queue that goes away before its thread takes the call ends the wait.
    HMQ hmq = q->hmq;
    call_done.wait(guard, [&] {
        MessageQueue* now = queue_of_thread(thread);
        return call.done || (!call.taken && (now == nullptr || now->hmq != hmq));
    });
}

}  // namespace

void set_event_loop(const EventLoop& given) {
    loop = given;
    if (loop.set_idle) {
        loop.set_idle(idle_action);
    }
}

// Without an event loop the window thread runs the action itself each time
// it is about to wait for its queue.
void set_idle_action(void (*action)()) {
    idle_action = action;
    if (loop.set_idle) {
        loop.set_idle(action);
    }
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
            for (SentCall* call : it->second->sent) {
                if (call->posted) {
                    delete call;
                }
            }
            queues.erase(it);
            call_done.notify_all();  // senders that still wait give up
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
    std::unique_lock<std::mutex> guard(queues_lock);
    MessageQueue* q = queue_of_thread(std::this_thread::get_id());
    if (!q) {
        return FALSE;
    }
    if (run_sent_calls(q, guard)) {
        q = queue_of_thread(std::this_thread::get_id());
        if (!q) {
            return FALSE;
        }
    }
    return take(q, pqmsg, hwndFilter, msgFirst, msgLast, (fl & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WinGetMsg(HAB /*hab*/, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast) {
    bool idle_ran = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(queues_lock);
            MessageQueue* q = queue_of_thread(std::this_thread::get_id());
            if (!q) {
                *pqmsg = QMSG{0, WM_QUIT, nullptr, nullptr, 0, {0, 0}};
                return FALSE;
            }
            if (run_sent_calls(q, guard)) {
                continue;
            }
            if (take(q, pqmsg, hwndFilter, msgFirst, msgLast, true)) {
                return pqmsg->msg == WM_QUIT ? FALSE : TRUE;
            }
            if (!pumped(q)) {
                void (*idle)() = q->gui ? idle_action : nullptr;
                if (idle && !idle_ran) {
                    idle_ran = true;
                    guard.unlock();
                    idle();
                    continue;
                }
                q->arrived.wait(guard);
                idle_ran = false;
                continue;
            }
        }
        loop.process(true);
    }
}

void post_on_window_thread(std::function<void()> fn) {
    if (loop.post) {
        loop.post(std::move(fn));
        return;
    }
    if (!gui_started.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard<std::mutex> guard(queues_lock);
    if (MessageQueue* q = queue_of_thread(gui_thread)) {
        q->sent.push_back(new SentCall{std::move(fn), false, false, true});
        q->arrived.notify_all();
    }
}

void run_on_window_thread(const std::function<void()>& fn) {
    if (on_gui_thread()) {
        fn();
    } else if (loop.call) {
        loop.call(fn);
    } else if (gui_started.load(std::memory_order_acquire)) {
        call_through_queue(gui_thread, fn);
    }
}

MRESULT call_window_proc(Window* w, ULONG msg, MPARAM mp1, MPARAM mp2) {
    PFNWP proc = w->proc ? w->proc : WinDefWindowProc;
    return proc(w->hwnd, msg, mp1, mp2);
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::thread::id thread;
    if (!window_thread(hwnd, thread)) {
        return nullptr;
    }
    if (thread == std::this_thread::get_id()) {
        Window* w = find_window(hwnd);
        return w ? call_window_proc(w, msg, mp1, mp2) : nullptr;
    }
    MRESULT result = nullptr;
    auto call = [hwnd, msg, mp1, mp2, &result] {
        if (Window* target = find_window(hwnd)) {
            result = call_window_proc(target, msg, mp1, mp2);
        }
    };
    if (loop.call && thread == window_thread_id()) {
        loop.call(call);
    } else if (!loop.call) {
        call_through_queue(thread, call);
    }
    return result;
}

MRESULT WinDispatchMsg(HAB /*hab*/, const QMSG* pqmsg) {
    Window* w = find_window(pqmsg->hwnd);
    if (!w) {
        return nullptr;
    }
    return call_window_proc(w, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

// Painting, the pointer and the icon belong to windows that show; without a
// layer that shows them, nothing is painted, the pointer stays and no icon is
// set.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* w = find_window(hwnd);
    if (!w) {
        return nullptr;
    }
    switch (msg) {
        case WM_CLOSE:
            WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
            return nullptr;
        case WM_PAINT:
        case WM_MOUSEMOVE:
        case WM_SETICON:
            if (loop.shown_default_proc) {
                return loop.shown_default_proc(hwnd, msg, mp1, mp2);
            }
            return msg == WM_MOUSEMOVE ? MRFROMLONG(TRUE) : nullptr;
        case WM_CONTROLPOINTER:
            return mp2;
        case WM_SYSCOMMAND:
            if (SHORT1FROMMP(mp1) == SC_CLOSE) {
                WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr);
            }
            return nullptr;
        case WM_CHAR:
            // Keys a window does not use go on to its owner, as controls do.
            if (w->owner && w->owner != HWND_DESKTOP && w->kind != WindowKind::user) {
                return WinSendMsg(w->owner, msg, mp1, mp2);
            }
            return MRFROMLONG(FALSE);
        default:
            return nullptr;
    }
}
