// The message queues without Qt: a window thread with no event loop waits on
// its queue like any other thread, and one with a loop is woken and pumped
// through it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/pm/message_queue.h"
#include "platform/pm/window_table.h"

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
    set_event_loop(EventLoop{[] { ++wakes; },
                             [](bool wait) {
                                 // The loop's own event: a message posted while it waits.
                                 if (wait && ++waits == 1) {
                                     std::thread([] {
                                         WinPostMsg(pumped_window, WM_TEST, nullptr, nullptr);
                                     }).join();
                                 }
                             },
                             nullptr});
    QMSG msg = {};
    EXPECT_TRUE(WinGetMsg(0, &msg, 0, 0, 0));
    EXPECT_EQ(msg.msg, WM_TEST);
    EXPECT_EQ(waits.load(), 1);
    EXPECT_EQ(wakes.load(), 1);
}

}  // namespace
