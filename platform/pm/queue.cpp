// Anchor blocks and message queues. The thread that first calls
// WinInitialize runs Qt; its queue is pumped together with Qt's events, so a
// message posted from another thread wakes Qt's event loop. Other threads wait
// on a condition variable. Messages sent across threads run on the window's
// thread inside whatever event loop it is in, while the sender waits.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/pm/bridge.h"
#include "platform/pm/profile.h"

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
QApplication* application = nullptr;
int app_argc = 1;
char app_name[] = "talven";
char* app_argv[] = {app_name, nullptr};

MessageQueue* queue_of_thread(std::thread::id thread) {
    auto it = queues.find(thread);
    return it == queues.end() ? nullptr : it->second.get();
}

void wake(MessageQueue* q) {
    if (q->gui) {
        // Any posted event makes a waiting processEvents return.
        if (application) {
            QCoreApplication::postEvent(application, new QEvent(QEvent::User));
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

void notify_profile_change() {
    for (HWND frame : frame_windows()) {
        WinPostMsg(frame, PL_ALTERED, nullptr, nullptr);
    }
}

}  // namespace

bool on_gui_thread() {
    return gui_started.load(std::memory_order_acquire) && std::this_thread::get_id() == gui_thread;
}

void ensure_gui() {
    if (gui_started.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard<std::mutex> start_lock(gui_start_lock);
    if (gui_started.load(std::memory_order_relaxed)) {
        return;
    }
    gui_thread = std::this_thread::get_id();
    gui_started.store(true, std::memory_order_release);
    if (!QCoreApplication::instance()) {
        application = new QApplication(app_argc, app_argv);
    } else {
        application = qobject_cast<QApplication*>(QCoreApplication::instance());
    }
    QApplication::setQuitOnLastWindowClosed(false);
    // The minimal platform shows nothing, so nothing needs an image format or
    // style beyond Qt's built-in ones: later lookups skip the plugin folders.
    if (QGuiApplication::platformName() == QLatin1String("minimal")) {
        QCoreApplication::setLibraryPaths({});
    }
}

HAB WinInitialize(ULONG /*options*/) {
    if (!gui_started.load(std::memory_order_acquire)) {
        ensure_gui();
        profile_watch(notify_profile_change);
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

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::thread::id thread;
    if (!window_thread(hwnd, thread)) {
        return nullptr;
    }
    if (thread == std::this_thread::get_id()) {
        Window* w = find_window(hwnd);
        return w ? call_window_proc(w, msg, mp1, mp2) : nullptr;
    }
    if (!application || thread != gui_thread) {
        return nullptr;
    }
    MRESULT result = nullptr;
    QMetaObject::invokeMethod(
        application,
        [hwnd, msg, mp1, mp2, &result] {
            if (Window* target = find_window(hwnd)) {
                result = call_window_proc(target, msg, mp1, mp2);
            }
        },
        Qt::BlockingQueuedConnection);
    return result;
}

BOOL WinPeekMsg(HAB /*hab*/, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast,
                ULONG fl) {
    if (on_gui_thread()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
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
            if (!q->gui) {
                q->arrived.wait(guard);
                continue;
            }
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
}

MRESULT WinDispatchMsg(HAB /*hab*/, const QMSG* pqmsg) {
    Window* w = find_window(pqmsg->hwnd);
    if (!w) {
        return nullptr;
    }
    return call_window_proc(w, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

void set_idle_action(void (*action)()) {
    static QMetaObject::Connection idle;
    QObject::disconnect(idle);
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (action && dispatcher) {
        idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, action);
    }
}

void run_on_gui(const std::function<void()>& fn) {
    if (on_gui_thread()) {
        fn();
    } else if (application) {
        QMetaObject::invokeMethod(application, fn, Qt::BlockingQueuedConnection);
    }
}

void post_to_gui(std::function<void()> fn) {
    if (on_gui_thread()) {
        fn();
    } else if (application) {
        QMetaObject::invokeMethod(application, std::move(fn), Qt::QueuedConnection);
    }
}

namespace {
// The serial numbers of the modal loops running, innermost last.
std::vector<unsigned> running_loops;
unsigned next_loop_serial = 1;
}  // namespace

unsigned innermost_modal_loop() {
    return running_loops.empty() ? 0 : running_loops.back();
}

bool modal_loop_running(unsigned serial) {
    return std::find(running_loops.begin(), running_loops.end(), serial) != running_loops.end();
}

// The flag is set by an event handled inside Qt's loop (a click, a key, a
// close), so it is looked at after every turn of that loop, not only when a
// posted message arrives: a dismissed box returns to its caller at once.
void run_modal_loop(const std::function<bool()>& done) {
    struct Running {
        Running() { running_loops.push_back(next_loop_serial++); }
        ~Running() { running_loops.pop_back(); }
    } running;
    QMSG msg;
    while (!done()) {
        if (WinPeekMsg(0, &msg, 0, 0, 0, PM_REMOVE)) {
            if (msg.msg == WM_QUIT) {
                // The program is ending: leave the dialog and let the outer loop see WM_QUIT.
                WinPostMsg(0, WM_QUIT, msg.mp1, msg.mp2);
                return;
            }
            WinDispatchMsg(0, &msg);
            continue;
        }
        if (done()) {
            return;
        }
        // A message posted meanwhile wakes this wait too (see wake).
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
}

void test_process_messages() {
    QMSG msg;
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        bool any = false;
        while (WinPeekMsg(0, &msg, 0, 0, 0, PM_REMOVE)) {
            any = true;
            if (msg.msg == WM_QUIT) {
                // Kept for the program's own loop to see.
                WinPostMsg(0, WM_QUIT, msg.mp1, msg.mp2);
                return;
            }
            WinDispatchMsg(0, &msg);
        }
        if (!any) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!WinPeekMsg(0, &msg, 0, 0, 0, PM_NOREMOVE)) {
                return;
            }
        }
    }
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
