// Frames, visibility, enabling, focus and positions answered from the records when
// nothing shows the windows.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/pm/event_loop.h"
#include "platform/pm/resource.h"
#include "platform/pm/window_record.h"

namespace {

std::vector<std::pair<HWND, ULONG>> sizes;  // WM_SIZE: window, new size

MRESULT sizing_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_SIZE) {
        sizes.emplace_back(hwnd, LONGFROMMP(mp2));
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

struct Windows {
    HWND frame, client, field;
};

// A frame with a client and a field inside the client, as the program makes them.
Windows make_windows() {
    start_window_thread();  // false when an earlier test made this thread the window thread
    WinCreateMsgQueue(0, 0);
    WinRegisterClass(0, "SIZING", sizing_proc, 0, 0);
    Window* frame = new_window(WindowKind::frame, HWND_DESKTOP, 0, 1, 0);
    frame->proc = sizing_proc;
    HWND client = WinCreateWindow(frame->hwnd, "SIZING", "", WS_VISIBLE, 0, 0, 0, 0, frame->hwnd,
                                  HWND_TOP, FID_CLIENT, nullptr, nullptr);
    HWND field = WinCreateWindow(client, WC_MLE, "", WS_VISIBLE | WS_DISABLED, 10, 20, 100, 50,
                                 client, HWND_TOP, 5, nullptr, nullptr);
    return Windows{frame->hwnd, client, field};
}

TEST(PmCorePlacement, VisibilityAndEnablingFollowTheWindowsAbove) {
    Windows w = make_windows();
    // The frame was made hidden: nothing inside it shows yet.
    EXPECT_FALSE(WinIsWindowVisible(w.frame));
    EXPECT_FALSE(WinIsWindowVisible(w.field));
    EXPECT_TRUE(WinSetWindowPos(w.frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE));
    EXPECT_TRUE(WinIsWindowVisible(w.field));
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), w.client);  // activating focuses the client
    EXPECT_TRUE(WinShowWindow(w.client, FALSE));
    EXPECT_FALSE(WinIsWindowVisible(w.field));
    EXPECT_TRUE(WinIsWindowVisible(w.frame));
    EXPECT_TRUE(WinShowWindow(w.client, TRUE));

    EXPECT_FALSE(WinIsWindowEnabled(w.field));  // WS_DISABLED
    EXPECT_TRUE(WinEnableWindow(w.field, TRUE));
    EXPECT_TRUE(WinIsWindowEnabled(w.field));
    EXPECT_TRUE(WinEnableWindow(w.client, FALSE));
    EXPECT_FALSE(WinIsWindowEnabled(w.field));

    EXPECT_TRUE(WinSetFocus(HWND_DESKTOP, w.field));
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), w.field);
    WinDestroyWindow(w.field);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), 0u);  // the focus went with its window

    // Windows that are gone answer FALSE.
    EXPECT_FALSE(WinShowWindow(w.field, TRUE));
    EXPECT_FALSE(WinIsWindowVisible(w.field));
    EXPECT_FALSE(WinEnableWindow(w.field, TRUE));
    EXPECT_FALSE(WinSetFocus(HWND_DESKTOP, w.field));
    EXPECT_FALSE(WinInvalidateRect(w.field, nullptr, FALSE));
    EXPECT_TRUE(WinInvalidateRect(w.client, nullptr, FALSE));
    EXPECT_TRUE(WinUpdateWindow(w.client));
    WinDestroyWindow(w.frame);
}

TEST(PmCorePlacement, PositionsSizesAndTheFramesClient) {
    Windows w = make_windows();
    sizes.clear();
    // Sizing the frame sizes its client to fill it, and each hears WM_SIZE once.
    EXPECT_TRUE(
        WinSetWindowPos(w.frame, HWND_TOP, 30, 40, 600, 400, SWP_MOVE | SWP_SIZE | SWP_SHOW));
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], std::make_pair(w.client, LONGFROMMP(MPFROM2SHORT(600, 400))));
    EXPECT_EQ(sizes[1], std::make_pair(w.frame, LONGFROMMP(MPFROM2SHORT(600, 400))));
    EXPECT_TRUE(WinSetWindowPos(w.frame, HWND_TOP, 30, 40, 0, 0, SWP_MOVE));
    EXPECT_EQ(sizes.size(), 2u);  // a move alone tells no size

    RECTL rect = {};
    EXPECT_TRUE(WinQueryWindowRect(w.client, &rect));
    EXPECT_EQ(rect.xRight, 600);
    EXPECT_EQ(rect.yTop, 400);

    struct Case {
        HWND hwnd;
        ULONG fl;  // flags given before the query
        SWP expected;
    };
    const Case cases[] = {
        {w.frame, 0, SWP{SWP_SHOW, 400, 600, 40, 30, 0, w.frame}},
        {w.field, 0, SWP{SWP_SHOW, 50, 100, 20, 10, 0, w.field}},
        {w.frame, SWP_MINIMIZE, SWP{SWP_SHOW | SWP_MINIMIZE, 400, 600, 40, 30, 0, w.frame}},
        {w.frame, SWP_RESTORE, SWP{SWP_SHOW, 400, 600, 40, 30, 0, w.frame}},
        {w.frame, SWP_HIDE, SWP{SWP_HIDE, 400, 600, 40, 30, 0, w.frame}},
        {w.field, 0, SWP{SWP_HIDE, 50, 100, 20, 10, 0, w.field}},
    };
    for (const Case& c : cases) {
        if (c.fl) {
            EXPECT_TRUE(WinSetWindowPos(c.hwnd, HWND_TOP, 0, 0, 0, 0, c.fl));
        }
        SWP pos = {};
        ASSERT_TRUE(WinQueryWindowPos(c.hwnd, &pos));
        EXPECT_EQ(pos.fl, c.expected.fl) << c.hwnd << " after " << c.fl;
        EXPECT_EQ(pos.x, c.expected.x);
        EXPECT_EQ(pos.y, c.expected.y);
        EXPECT_EQ(pos.cx, c.expected.cx);
        EXPECT_EQ(pos.cy, c.expected.cy);
        EXPECT_EQ(pos.hwnd, c.hwnd);
    }

    // Points between the field, its frame and the screen (origin bottom-left).
    POINTL points[2] = {{0, 0}, {5, 7}};
    EXPECT_TRUE(WinMapWindowPoints(w.field, HWND_DESKTOP, points, 2));
    EXPECT_EQ(points[0].x, 40);
    EXPECT_EQ(points[0].y, 60);
    EXPECT_EQ(points[1].x, 45);
    EXPECT_EQ(points[1].y, 67);
    EXPECT_TRUE(WinMapWindowPoints(HWND_DESKTOP, w.frame, points, 1));
    EXPECT_EQ(points[0].x, 10);
    EXPECT_EQ(points[0].y, 20);

    // Several at once: all are placed, and one that is gone makes it FALSE.
    const SWP several[] = {{SWP_MOVE, 0, 0, 1, 2, 0, w.field}, {SWP_MOVE, 0, 0, 3, 4, 0, 0x7777}};
    EXPECT_FALSE(WinSetMultWindowPos(0, several, 2));
    SWP pos = {};
    WinQueryWindowPos(w.field, &pos);
    EXPECT_EQ(pos.x, 2);
    EXPECT_EQ(pos.y, 1);
    EXPECT_FALSE(WinQueryWindowRect(0x7777, &rect));
    EXPECT_FALSE(WinQueryWindowPos(0x7777, &pos));
    EXPECT_FALSE(WinMapWindowPoints(0x7777, HWND_DESKTOP, points, 1));
    EXPECT_GT(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 0);
    WinDestroyWindow(w.frame);
}

// Another thread sizes a window: WM_SIZE goes through the window thread's
// queue, and a procedure there that reads the window table still gets in.
TEST(PmCorePlacement, AWindowSizedFromAnotherThreadHearsItsSize) {
    ASSERT_TRUE(start_window_thread());
    HMQ hmq = WinCreateMsgQueue(0, 0);
    Window* w = new_window(WindowKind::user, HWND_DESKTOP, 0, 1, 0);
    static LONG heard_cx;  // the width the procedure read back on WM_SIZE
    heard_cx = 0;
    w->proc = [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
        RECTL rect = {};
        if (msg == WM_SIZE && WinQueryWindowRect(hwnd, &rect)) {
            heard_cx = rect.xRight;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    };
    BOOL placed = FALSE;
    std::thread sizer([&] {
        placed = WinSetWindowPos(w->hwnd, HWND_TOP, 0, 0, 300, 200, SWP_SIZE);
        WinPostQueueMsg(hmq, WM_QUIT, nullptr, nullptr);
    });
    QMSG msg = {};
    while (WinGetMsg(0, &msg, 0, 0, 0)) {
        WinDispatchMsg(0, &msg);
    }
    sizer.join();
    EXPECT_TRUE(placed);
    EXPECT_EQ(heard_cx, 300);
}

}  // namespace

namespace {

std::vector<std::pair<ULONG, USHORT>> client_heard;  // message, first short of mp1

MRESULT client_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND || msg == WM_CLOSE || msg == WM_INITMENU) {
        client_heard.emplace_back(msg, SHORT1FROMMP(mp1));
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The frame the program makes: title bar, system menu, menu bar,
// accelerators, shell position, a client; all of it records alone.
TEST(PmCoreFrame, AStandardWindowOfRecords) {
    start_window_thread();
    HMQ hmq = WinCreateMsgQueue(0, 0);
    WinRegisterClass(0, "CLIENT", client_proc, 0, 0);
    register_menu(0, 40,
                  {{100, MIS_TEXT | MIS_SUBMENU, 0, "~File", {{101, MIS_TEXT, 0, "~Open", {}}}},
                   {200, MIS_TEXT, 0, "~Help", {}}});
    register_accelerators(0, 40, {{AF_VIRTUALKEY, VK_F1, 200}});
    ULONG fl =
        FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_SHELLPOSITION | FCF_ACCELTABLE;
    HWND client = 0;
    HWND frame =
        WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, "CLIENT", "Talven", 0, 0, 40, &client);
    ASSERT_NE(frame, 0u);
    ASSERT_NE(client, 0u);
    EXPECT_EQ(WinWindowFromID(frame, FID_CLIENT), client);
    EXPECT_EQ(find_window(frame)->text, "Talven");
    EXPECT_EQ(find_window(frame)->accelerators.size(), 1u);
    EXPECT_TRUE(WinIsWindowVisible(client));
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), client);

    // Three quarters of the screen, and the client fills it.
    RECTL frame_rect = {}, client_rect = {};
    WinQueryWindowRect(frame, &frame_rect);
    WinQueryWindowRect(client, &client_rect);
    EXPECT_EQ(frame_rect.xRight, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) * 3 / 4);
    EXPECT_EQ(frame_rect.yTop, WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) * 3 / 4);
    EXPECT_EQ(client_rect.xRight, frame_rect.xRight);
    EXPECT_EQ(client_rect.yTop, frame_rect.yTop);

    // The menu bar and the system menu hold their items.
    HWND bar = WinWindowFromID(frame, FID_MENU), sysmenu = WinWindowFromID(frame, FID_SYSMENU);
    ASSERT_NE(bar, 0u);
    ASSERT_NE(sysmenu, 0u);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, MM_QUERYITEMCOUNT, nullptr, nullptr)), 2);
    char text[32] = "";
    WinSendMsg(bar, MM_QUERYITEMTEXT, MPFROM2SHORT(101, sizeof text), MPFROMP(text));
    EXPECT_STREQ(text, "~Open");
    WinSendMsg(sysmenu, MM_QUERYITEMTEXT, MPFROM2SHORT(SC_CLOSE, sizeof text), MPFROMP(text));
    EXPECT_STREQ(text, "~Close\tAlt+F4");

    // The frame passes commands to its client, closes through it, and
    // minimizes and restores itself.
    client_heard.clear();
    WinSendMsg(frame, WM_COMMAND, MPFROMSHORT(101), nullptr);
    WinSendMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), nullptr);
    WinPostQueueMsg(hmq, WM_QUIT, nullptr, nullptr);
    QMSG msg = {};
    while (WinGetMsg(0, &msg, 0, 0, 0)) {
        WinDispatchMsg(0, &msg);
    }
    ASSERT_EQ(client_heard.size(), 2u);
    EXPECT_EQ(client_heard[0], std::make_pair(WM_COMMAND, USHORT{101}));
    EXPECT_EQ(client_heard[1].first, WM_CLOSE);
    SWP pos = {};
    WinSendMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_MINIMIZE), nullptr);
    WinQueryWindowPos(frame, &pos);
    EXPECT_EQ(pos.fl, SWP_SHOW | SWP_MINIMIZE);
    WinSendMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_RESTORE), nullptr);
    WinQueryWindowPos(frame, &pos);
    EXPECT_EQ(pos.fl, SWP_SHOW);
    WinDestroyWindow(frame);
    EXPECT_EQ(find_window(bar), nullptr);  // the menus went with the frame
}

TEST(PmCoreFrame, Refusals) {
    start_window_thread();
    WinCreateMsgQueue(0, 0);
    WinRegisterClass(0, "CLIENT", client_proc, 0, 0);
    register_menu(0, 41, {{1, MIS_TEXT, 0, "~One", {}}});
    struct Case {
        HWND parent;
        ULONG fl;
        PCSZ client_class;
        const char* why;
    };
    const Case cases[] = {
        {0x7777, FCF_TITLEBAR, "CLIENT", "not on the desktop"},
        {HWND_DESKTOP, FCF_ACCELTABLE, "CLIENT", "no accelerator table 41"},
        {HWND_DESKTOP, FCF_ICON, "CLIENT", "no icon 41"},
        {HWND_DESKTOP, FCF_MENU, "UNKNOWN", "no such client class"},
    };
    for (const Case& c : cases) {
        size_t frames = frame_windows().size();
        ULONG fl = c.fl;
        HWND client = 1;
        EXPECT_EQ(WinCreateStdWindow(c.parent, 0, &fl, c.client_class, "", 0, 0, 41, &client), 0u)
            << c.why;
        EXPECT_EQ(frame_windows().size(), frames) << c.why;  // nothing is left behind
    }
    ULONG fl = FCF_MENU;
    EXPECT_EQ(WinCreateStdWindow(HWND_DESKTOP, 0, &fl, nullptr, "", 0, 0, 42, nullptr), 0u)
        << "no menu 42";
}

}  // namespace
