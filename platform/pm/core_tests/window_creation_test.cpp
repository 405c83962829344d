// Creating windows without Qt: classes, WM_CREATE, the first WM_SIZE, and
// the refusals.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pm/event_loop.h"
#include "platform/pm/window_record.h"

namespace {

struct Seen {
    ULONG msg;
    ULONG mp1, mp2;
};
std::vector<Seen> seen;
bool refuse_creation = false;

MRESULT recording_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CREATE || msg == WM_SIZE || msg == WM_DESTROY) {
        seen.push_back(Seen{msg, LONGFROMMP(mp1), LONGFROMMP(mp2)});
    }
    if (msg == WM_CREATE) {
        return MRFROMLONG(refuse_creation);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST(PmCoreCreation, AWindowOfARegisteredClass) {
    ASSERT_TRUE(start_window_thread());
    WinCreateMsgQueue(0, 0);
    ASSERT_TRUE(WinRegisterClass(0, "RECORDING", recording_proc, 0, 0));
    EXPECT_FALSE(WinRegisterClass(0, "", recording_proc, 0, 0));
    int data = 0;
    HWND hwnd = WinCreateWindow(HWND_DESKTOP, "RECORDING", "title", 0, 10, 20, 100, 50, 0, HWND_TOP,
                                7, &data, nullptr);
    ASSERT_NE(hwnd, 0u);
    Window* w = find_window(hwnd);
    EXPECT_EQ(w->text, "title");
    EXPECT_EQ(w->id, 7u);
    EXPECT_EQ(w->class_name, "RECORDING");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].msg, WM_CREATE);
    EXPECT_EQ(seen[0].mp1, LONGFROMMP(&data));
    EXPECT_EQ(seen[1].msg, WM_SIZE);
    EXPECT_EQ(seen[1].mp1, LONGFROMMP(MPFROM2SHORT(0, 0)));
    EXPECT_EQ(seen[1].mp2, LONGFROMMP(MPFROM2SHORT(100, 50)));
    notify_size(w);  // the same size is not told twice
    EXPECT_EQ(seen.size(), 2u);

    // A control of a built-in class, inside it: no WM_CREATE of its own.
    HWND field =
        WinCreateWindow(hwnd, WC_MLE, "", 0, 0, 0, 0, 0, hwnd, HWND_TOP, 8, nullptr, nullptr);
    ASSERT_NE(field, 0u);
    EXPECT_EQ(find_window(field)->kind, WindowKind::mle);
    EXPECT_EQ(WinWindowFromID(hwnd, 8), field);
}

TEST(PmCoreCreation, Refusals) {
    WinRegisterClass(0, "RECORDING", recording_proc, 0, 0);
    // Not on the window thread: no window.
    EXPECT_EQ(WinCreateWindow(HWND_DESKTOP, "RECORDING", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr,
                              nullptr),
              0u);
    ASSERT_TRUE(start_window_thread());
    WinCreateMsgQueue(0, 0);
    struct Case {
        HWND parent;
        PCSZ klass;
        bool refuse;
    };
    const Case cases[] = {
        {HWND_DESKTOP, "UNKNOWN", false},   // no such class
        {0x7777, "RECORDING", false},       // no such parent
        {HWND_DESKTOP, "RECORDING", true},  // WM_CREATE answers that it failed
    };
    for (const Case& c : cases) {
        refuse_creation = c.refuse;
        seen.clear();
        EXPECT_EQ(
            WinCreateWindow(c.parent, c.klass, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr),
            0u)
            << c.klass;
    }
    // The refused window was destroyed again.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].msg, WM_DESTROY);
}

}  // namespace

namespace {

// A window's text, set and read from another thread: without an event loop
// the calls wait in the window thread's queue and run there.
TEST(PmCoreCreation, TextsFromAnotherThread) {
    ASSERT_TRUE(start_window_thread());
    HMQ hmq = WinCreateMsgQueue(0, 0);
    Window* frame = new_window(WindowKind::frame, HWND_DESKTOP, 0, 1, 0);
    Window* field = new_window(WindowKind::entry, frame->hwnd, frame->hwnd, 2, 0);
    struct Case {
        LONG room;
        LONG length;
        std::string text;
    };
    const std::vector<Case> cases = {{64, 14, "Talven Utility"}, {7, 6, "Talven"}, {1, 0, ""}};
    std::vector<std::string> read;
    std::vector<LONG> lengths;
    std::thread other([&] {
        EXPECT_TRUE(WinSetWindowText(frame->hwnd, "Talven Utility"));
        EXPECT_TRUE(WinSetWindowText(field->hwnd, "one.mak"));
        for (const Case& c : cases) {
            char buffer[64] = "x";
            lengths.push_back(WinQueryWindowText(frame->hwnd, c.room, buffer));
            read.push_back(buffer);
        }
        lengths.push_back(WinQueryWindowTextLength(field->hwnd));
        WinPostQueueMsg(hmq, WM_QUIT, nullptr, nullptr);
    });
    QMSG msg = {};
    while (WinGetMsg(0, &msg, 0, 0, 0)) {
    }
    other.join();
    ASSERT_EQ(read.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(read[i], cases[i].text);
        EXPECT_EQ(lengths[i], cases[i].length);
    }
    EXPECT_EQ(lengths.back(), 7);  // a control without a widget keeps its text itself
    EXPECT_FALSE(WinSetWindowText(0x7777, "gone"));
}

}  // namespace
