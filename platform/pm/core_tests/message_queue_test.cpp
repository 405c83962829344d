// The message queues without Qt: a window thread with no event loop waits on
// its queue like any other thread, and one with a loop is woken and pumped
// through it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/pm/event_loop.h"
#include "platform/pm/window_record.h"

namespace {

constexpr ULONG WM_TEST = WM_USER + 1;

TEST(PmCoreQueue, APostFromAnotherThreadWakesTheWindowThread) {
    ASSERT_TRUE(start_window_thread());
    EXPECT_FALSE(start_window_thread());
    EXPECT_TRUE(on_gui_thread());
    HMQ hmq = WinCreateMsgQueue(0, 0);
    Window* w = new_window(WindowKind::user, HWND_DESKTOP, 0, 1, 0);
    std::thread poster([&] {
        EXPECT_FALSE(on_gui_thread());
        EXPECT_TRUE(WinPostMsg(w->hwnd, WM_TEST, MPFROMLONG(7), nullptr));
        EXPECT_TRUE(WinPostQueueMsg(hmq, WM_QUIT, nullptr, nullptr));
    });
    QMSG msg = {};
    EXPECT_TRUE(WinGetMsg(0, &msg, 0, 0, 0));
    EXPECT_EQ(msg.hwnd, w->hwnd);
    EXPECT_EQ(msg.msg, WM_TEST);
    EXPECT_EQ(LONGFROMMP(msg.mp1), 7);
    EXPECT_FALSE(WinGetMsg(0, &msg, 0, 0, 0));
    EXPECT_EQ(msg.msg, WM_QUIT);
    poster.join();
    EXPECT_TRUE(WinDestroyMsgQueue(hmq));
    EXPECT_FALSE(WinPostMsg(w->hwnd, WM_TEST, nullptr, nullptr));  // no queue any more
}

TEST(PmCoreQueue, PeekTakesTheFirstMessageThatMatches) {
    WinCreateMsgQueue(0, 0);
    Window* a = new_window(WindowKind::user, HWND_DESKTOP, 0, 1, 0);
    Window* b = new_window(WindowKind::user, HWND_DESKTOP, 0, 2, 0);
    WinPostMsg(a->hwnd, WM_TEST, MPFROMLONG(1), nullptr);
    WinPostMsg(b->hwnd, WM_TEST, MPFROMLONG(2), nullptr);
    WinPostMsg(a->hwnd, WM_TEST + 5, MPFROMLONG(3), nullptr);
    struct Case {
        HWND filter;
        ULONG first, last;
        ULONG flags;
        LONG expected;  // mp1 of the message taken, 0: none
    };
    const Case cases[] = {
        {b->hwnd, 0, 0, PM_NOREMOVE, 2},  // left in place
        {0, WM_TEST + 1, WM_TEST + 9, PM_REMOVE, 3},
        {a->hwnd, WM_TEST + 1, WM_TEST + 9, PM_REMOVE, 0},  // taken just before
        {0, 0, 0, PM_REMOVE, 1},
        {0, 0, 0, PM_REMOVE, 2},
        {0, 0, 0, PM_REMOVE, 0},
    };
    for (const Case& c : cases) {
        QMSG msg = {};
        BOOL found = WinPeekMsg(0, &msg, c.filter, c.first, c.last, c.flags);
        EXPECT_EQ(found != FALSE, c.expected != 0) << c.expected;
        if (found) {
            EXPECT_EQ(LONGFROMMP(msg.mp1), c.expected);
        }
    }
}

std::atomic<int> wakes{0};
std::atomic<int> waits{0};
HWND pumped_window = 0;

TEST(PmCoreQueue, AnEventLoopIsWokenAndPumped) {
    ASSERT_TRUE(start_window_thread());
    WinCreateMsgQueue(0, 0);
    pumped_window = new_window(WindowKind::user, HWND_DESKTOP, 0, 1, 0)->hwnd;
    set_event_loop(EventLoop{.wake = [] { ++wakes; },
                             .process =
                                 [](bool wait) {
                                     // The loop's own event: a message posted while it waits.
                                     if (wait && ++waits == 1) {
                                         std::thread([] {
                                             WinPostMsg(pumped_window, WM_TEST, nullptr, nullptr);
                                         }).join();
                                     }
                                 },
                             .call = nullptr});
    QMSG msg = {};
    EXPECT_TRUE(WinGetMsg(0, &msg, 0, 0, 0));
    EXPECT_EQ(msg.msg, WM_TEST);
    EXPECT_EQ(waits.load(), 1);
    EXPECT_EQ(wakes.load(), 1);
}

}  // namespace

namespace {

// The procedure of the windows below: answers its own thread, and 100 + mp1.
std::thread::id proc_thread;
MRESULT answering_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_TEST) {
        proc_thread = std::this_thread::get_id();
        return MRFROMLONG(100 + LONGFROMMP(mp1));
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST(PmCoreQueue, AMessageSentFromAnotherThreadRunsOnTheWindowThread) {
    ASSERT_TRUE(start_window_thread());
    HMQ hmq = WinCreateMsgQueue(0, 0);
    Window* w = new_window(WindowKind::user, HWND_DESKTOP, 0, 1, 0);
    w->proc = answering_proc;
    LONG answer = 0;
    std::thread sender([&] {
        answer = LONGFROMMR(WinSendMsg(w->hwnd, WM_TEST, MPFROMLONG(5), nullptr));
        WinPostQueueMsg(hmq, WM_QUIT, nullptr, nullptr);
    });
    QMSG msg = {};
    while (WinGetMsg(0, &msg, 0, 0, 0)) {
        WinDispatchMsg(0, &msg);
    }
    sender.join();
    EXPECT_EQ(answer, 105);
    EXPECT_EQ(proc_thread, std::this_thread::get_id());
    EXPECT_EQ(LONGFROMMR(WinSendMsg(w->hwnd, WM_TEST, MPFROMLONG(1), nullptr)), 101);
}

TEST(PmCoreQueue, ASendToAQueueThatGoesAwayReturns) {
    ASSERT_TRUE(start_window_thread());
    HMQ hmq = WinCreateMsgQueue(0, 0);
    Window* w = new_window(WindowKind::user, HWND_DESKTOP, 0, 1, 0);
    w->proc = answering_proc;
    std::atomic<bool> returned{false};
    MRESULT result = MRFROMLONG(1);
    std::thread sender([&] {
        result = WinSendMsg(w->hwnd, WM_TEST, MPFROMLONG(5), nullptr);
        returned = true;
    });
    while (!returned) {
        WinDestroyMsgQueue(hmq);  // the sender waits, or has not sent yet
        hmq = WinCreateMsgQueue(0, 0);
        std::this_thread::yield();
    }
    sender.join();
    EXPECT_EQ(result, nullptr);
}

// Without a layer that shows windows, the default procedure still closes,
// passes keys on and answers pointers; painting and icons do nothing.
TEST(PmCoreQueue, TheDefaultProcedureWithoutShownWindows) {
    WinCreateMsgQueue(0, 0);
    Window* owner = new_window(WindowKind::user, HWND_DESKTOP, 0, 1, 0);
    owner->proc = [](HWND, ULONG msg, MPARAM mp1, MPARAM) -> MRESULT {
        return msg == WM_CHAR ? MRFROMLONG(200 + SHORT1FROMMP(mp1)) : nullptr;
    };
    Window* control = new_window(WindowKind::entry, owner->hwnd, owner->hwnd, 2, 0);
    Window* user = new_window(WindowKind::user, owner->hwnd, owner->hwnd, 3, 0);
    struct Case {
        HWND hwnd;
        ULONG msg;
        MPARAM mp1, mp2;
        LONG result;
        ULONG posted;  // the message it posts to the window, 0: none
    };
    const Case cases[] = {
        {control->hwnd, WM_CLOSE, nullptr, nullptr, 0, WM_QUIT},
        {control->hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), nullptr, 0, WM_CLOSE},
        {control->hwnd, WM_CONTROLPOINTER, MPFROMSHORT(2), MPFROMLONG(77), 77, 0},
        {control->hwnd, WM_CHAR, MPFROMSHORT(9), nullptr, 209, 0},  // the owner's answer
        {user->hwnd, WM_CHAR, MPFROMSHORT(9), nullptr, FALSE, 0},   // a user window keeps keys
        {control->hwnd, WM_MOUSEMOVE, nullptr, nullptr, TRUE, 0},
        {control->hwnd, WM_SETICON, MPFROMLONG(1), nullptr, FALSE, 0},
        {control->hwnd, WM_PAINT, nullptr, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LONGFROMMR(WinDefWindowProc(c.hwnd, c.msg, c.mp1, c.mp2)), c.result) << c.msg;
        QMSG msg = {};
        BOOL posted = WinPeekMsg(0, &msg, 0, 0, 0, PM_REMOVE);
        EXPECT_EQ(posted ? msg.msg : 0, c.posted) << c.msg;
        if (posted) {
            EXPECT_EQ(msg.hwnd, c.hwnd);
        }
    }
}

}  // namespace

namespace {

int idle_runs = 0;

// Without an event loop the window thread runs the idle action before it
// would wait, once each time: here the action posts what ends each wait.
TEST(PmCoreQueue, TheIdleActionRunsBeforeTheWindowThreadWaits) {
    ASSERT_TRUE(start_window_thread());
    HMQ hmq = WinCreateMsgQueue(0, 0);
    static HMQ idle_queue = hmq;
    set_idle_action([] {
        ++idle_runs;
        WinPostQueueMsg(idle_queue, idle_runs == 1 ? WM_TEST : WM_QUIT, nullptr, nullptr);
    });
    QMSG msg = {};
    EXPECT_TRUE(WinGetMsg(0, &msg, 0, 0, 0));
    EXPECT_EQ(msg.msg, WM_TEST);
    EXPECT_EQ(idle_runs, 1);
    EXPECT_FALSE(WinGetMsg(0, &msg, 0, 0, 0));
    EXPECT_EQ(idle_runs, 2);
    set_idle_action(nullptr);
}

}  // namespace
