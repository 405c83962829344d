// Menus as records, without Qt: the menu messages on a menu bar with a
// pull-down, and what choosing an item posts to the frame.
#include <gtest/gtest.h>

#include <string>

#include "platform/pm/event_loop.h"
#include "platform/pm/window_record.h"

namespace {

// Each test starts with a bar of "~File" (100) and "~Help" (200) and a pull-down of "~New" (102)
// and "~Open..." (101). Only handles are kept, so a test looks a window up again and sees nullptr
// once it is destroyed.
struct MenuFixture : ::testing::Test {
    void SetUp() override {
        // Starting a window thread that already runs answers false, so each test must begin
        // without one, as in a process of its own.
        ASSERT_TRUE(start_window_thread());
        WinCreateMsgQueue(0, 0);
        frame = new_window(WindowKind::frame, HWND_DESKTOP, 0, 1, 0)->hwnd;
        bar = menu(frame, FID_MENU);
        // The pull-down comes before the "~File" item because the item carries its handle; both
        // have the id 100.
        pulldown = menu(bar, 100);
        insert(bar, MIT_END, MIS_TEXT | MIS_SUBMENU, 100, pulldown, "~File");
        insert(bar, MIT_END, MIS_TEXT, 200, 0, "~Help");
        insert(pulldown, MIT_END, MIS_TEXT, 101, 0, "~Open...\tCtrl+O");
        insert(pulldown, 0, MIS_TEXT, 102, 0, "~New");  // goes first
    }
    HWND menu(HWND parent, ULONG id) {
        Window* w = new_window(WindowKind::menu, parent, frame, id, 0);
        w->proc = menu_proc;
        return w->hwnd;
    }
    LONG insert(HWND hwnd, SHORT pos, USHORT style, USHORT id, HWND sub, const char* text) {
        // The item can live on the stack, since a sent message is answered before WinSendMsg
        // returns.
        MENUITEM item = {pos, style, 0, id, sub, 0};
        return SHORT1FROMMR(WinSendMsg(hwnd, MM_INSERTITEM, MPFROMP(&item), MPFROMP(text)));
    }
    std::string text_of(USHORT id, USHORT room) {
        // The "x" shows when an answer leaves the buffer untouched. Room must not exceed the 64
        // bytes here.
        char buffer[64] = "x";
        WinSendMsg(bar, MM_QUERYITEMTEXT, MPFROM2SHORT(id, room), MPFROMP(buffer));
        return buffer;
    }
    HWND frame = 0, bar = 0, pulldown = 0;
};

TEST_F(MenuFixture, ItemsAnswerTheMenuMessages) {
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, MM_QUERYITEMCOUNT, nullptr, nullptr)), 2);
    MENUITEM item = {};
    ASSERT_TRUE(WinSendMsg(pulldown, MM_QUERYITEMBYPOS, MPFROMLONG(0), MPFROMP(&item)));
    EXPECT_EQ(item.id, 102);
    EXPECT_EQ(item.iPosition, 0);
    // Two items hold positions 0 and 1, so 2 is just past the end.
    EXPECT_FALSE(WinSendMsg(pulldown, MM_QUERYITEMBYPOS, MPFROMLONG(2), MPFROMP(&item)));

    // An item of the pull-down is found from the bar only when asked to.
    struct Case {
        USHORT id;
        bool include;
        bool found;
    };
    // The second case is the one that disables 101, which the query below relies on. In mp2 the
    // mask comes first, then the new bits.
    for (const Case& c : {Case{101, false, false}, Case{101, true, true}, Case{200, false, true}}) {
        EXPECT_EQ(WinSendMsg(bar, MM_SETITEMATTR, MPFROM2SHORT(c.id, c.include),
                             MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED)) != nullptr,
                  c.found)
            << c.id;
    }
    // Two bits are asked for and only the one that is set comes back.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, MM_QUERYITEMATTR, MPFROM2SHORT(101, TRUE),
                                      MPFROMSHORT(MIA_DISABLED | MIA_CHECKED))),
              MIA_DISABLED);
    EXPECT_EQ(menu_holding(find_window(bar), 101), find_window(pulldown));
    EXPECT_EQ(pulldown_holding(find_window(bar), 200), nullptr);  // on the bar itself

    EXPECT_EQ(text_of(101, 64), "~Open...\tCtrl+O");
    // Room counts the ending zero, so 4 leaves three characters.
    EXPECT_EQ(text_of(101, 4), "~Op");
    // Room 0 asks for the length without the ending zero: 8 for "~Open...", 1 for the tab and 6
    // for "Ctrl+O" make 15.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, MM_QUERYITEMTEXT, MPFROM2SHORT(101, 0), nullptr)), 15);
    EXPECT_TRUE(WinSendMsg(bar, MM_SETITEMTEXT, MPFROMSHORT(200), MPFROMP("~About")));
    EXPECT_EQ(text_of(200, 64), "~About");
}

TEST_F(MenuFixture, DeletingASubmenuItemDestroysItsPulldown) {
    MENUITEM gone = {};
    // The answer is the number of items left: two less "~File" is 1.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, MM_DELETEITEM, MPFROM2SHORT(100, FALSE), nullptr)), 1);
    EXPECT_EQ(find_window(pulldown), nullptr);
    // Item 101 went with its pull-down, so even a search that includes pull-downs finds nothing.
    EXPECT_EQ(WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(101, TRUE), MPFROMP(&gone)), nullptr);
    EXPECT_EQ(text_of(200, 64), "~Help");
}

TEST_F(MenuFixture, ChoosingAnItemPostsItsMessageToTheFrame) {
    struct Case {
        USHORT style;
        ULONG msg;
    };
    for (const Case& c : {Case{MIS_TEXT, WM_COMMAND}, Case{MIS_HELP, WM_HELP},
                          Case{MIS_SYSCOMMAND, WM_SYSCOMMAND}}) {
        // Item 101 was inserted as MIS_TEXT and stays so; the message posted follows the style
        // passed here.
        choose_item(frame, 101, c.style);
        QMSG msg = {};
        // Removing the message leaves the queue empty for the next case.
        ASSERT_TRUE(WinPeekMsg(0, &msg, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.hwnd, frame);
        EXPECT_EQ(msg.msg, c.msg);
        EXPECT_EQ(SHORT1FROMMP(msg.mp1), 101);
        EXPECT_EQ(SHORT1FROMMP(msg.mp2), CMDSRC_MENU);
    }
}

}  // namespace
