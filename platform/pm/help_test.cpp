#include <sys/stat.h>
#include <fstream>
#include <vector>

#include "platform/pm/test_fixture.h"

namespace {

const char* const library_text =
    "; Test library\r\n"
    ":panel 1 General help\r\n"
    "The main window shows two panes.\r\n"
    "Both scroll.\r\n"
    "\r\n"
    "* Status pane\r\n"
    "* Results pane\r\n"
    ":panel 101 Open...\r\n"
    "Opens a makefile.\r\n"
    ":panel 601 Keys\r\n"
    "ESC stops a make.\r\n";

std::vector<ULONG> client_seen;

MRESULT client_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case HM_QUERY_KEYS_HELP:
            return MRFROMSHORT(601);
        case HM_HELPSUBITEM_NOT_FOUND:
            client_seen.push_back(SHORT2FROMMP(mp2));
            return MRFROMLONG(TRUE);
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

class HelpTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        client_seen.clear();
        mkdir((dir + "/help").c_str(), 0700);
        std::ofstream(dir + "/help/TALVEN.HLP", std::ios::binary) << library_text;
        setenv("HELP", ("/nonexistent;" + dir + "/help").c_str(), 1);
        register_menu(0, 1,
                      {{2000,
                        MIS_SUBMENU | MIS_TEXT,
                        0,
                        "~File",
                        {{2001, MIS_TEXT, 0, "~Open...", {}}, {2003, MIS_TEXT, 0, "~Other", {}}}}});
        register_help_table(0, 4000, {{1, 10, 1}});
        register_help_subtable(0, 10, {{2001, 101}});
        ASSERT_TRUE(WinRegisterClass(hab, "CLIENT", client_proc, 0, 0));
        ULONG flags = FCF_TITLEBAR | FCF_MENU;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "CLIENT", "Help test", 0, 0, 1,
                                   &client);
        ASSERT_NE(frame, 0u);
    }

    // Fills the structure for a library and, unless told otherwise, the registered table 4000. It
    // holds pointers only: the title is the fixture's own array, and the library name must live
    // until the instance has been created.
    HELPINIT init(const char* library, ULONG table = 4000) {
        HELPINIT h{};
        h.cb = 44;
        h.idHelpTable = table;
        h.pszHelpWindowTitle = title;
        h.fShowPanelId = CMIC_HIDE_PANEL_ID;
        h.pszHelpLibraryName = const_cast<PSZ>(library);
        return h;
    }

    char title[32] = "Talven Help";
    HWND frame = 0, client = 0;
};

TEST_F(HelpTest, KnownPanelShowsWithItsTitleAndText) {
    HELPINIT h = init("talven.hlp");
    HWND help = WinCreateHelpInstance(hab, &h);
    ASSERT_NE(help, 0u);
    EXPECT_EQ(h.ulReturnCode, 0u);
    ASSERT_TRUE(WinAssociateHelpInstance(help, frame));
    EXPECT_EQ(WinQueryHelpInstance(client), help);

    EXPECT_EQ(
        LONGFROMMR(WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(101), MPFROMSHORT(HM_RESOURCEID))),
        0u);
    ASSERT_FALSE(test_help_shown().empty());
    const ShownHelp& shown = test_help_shown().back();
    EXPECT_EQ(shown.panel, 101u);
    EXPECT_EQ(shown.title, "Open...");
    EXPECT_EQ(shown.window_title, "Talven Help");
    EXPECT_EQ(shown.text, "Opens a makefile.\n");

    WinSendMsg(help, HM_EXT_HELP, nullptr, nullptr);
    EXPECT_EQ(test_help_shown().back().panel, 1u);
    EXPECT_EQ(test_help_shown().back().text,
              "The main window shows two panes. Both scroll.\n* Status pane\n* Results pane\n");

    WinSendMsg(help, HM_KEYS_HELP, nullptr, nullptr);
    EXPECT_EQ(test_help_shown().back().panel, 601u) << "asked the window for its keys panel";

    EXPECT_EQ(LONGFROMMR(WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(999), nullptr)),
              HMERR_INVALID_PANEL);
    WinSendMsg(help, HM_HELP_INDEX, nullptr, nullptr);
    EXPECT_EQ(test_help_shown().back().text, "* General help\n* Keys\n* Open...\n");
}

TEST_F(HelpTest, MissingOrDamagedLibraryIsReported) {
    struct Case {
        const char* name;
        const char* content;  // null: no such file
        ULONG code;
    };
    const Case cases[] = {
        {"absent.hlp", nullptr, HMERR_OPEN_LIB_FILE},
        {"damaged.hlp", "text before any panel\n", HMERR_READ_LIB_FILE},
        {"badid.hlp", ":panel x Title\n", HMERR_READ_LIB_FILE},
    };
    for (const Case& c : cases) {
        if (c.content) {
            std::ofstream(dir + "/help/" + c.name) << c.content;
        }
        HELPINIT h = init(c.name);
        EXPECT_EQ(WinCreateHelpInstance(hab, &h), 0u) << c.name;
        EXPECT_EQ(h.ulReturnCode, c.code) << c.name;
    }
}

TEST_F(HelpTest, AssociationNeedsTheHelpTable) {
    HELPINIT h = init("talven.hlp", 4001);
    HWND help = WinCreateHelpInstance(hab, &h);
    ASSERT_NE(help, 0u);
    EXPECT_FALSE(WinAssociateHelpInstance(help, frame));
    EXPECT_EQ(WinQueryHelpInstance(frame), 0u);
}

TEST_F(HelpTest, F1OnAMenuItemUsesTheSubtableOrAsksTheWindow) {
    HELPINIT h = init("talven.hlp");
    HWND help = WinCreateHelpInstance(hab, &h);
    ASSERT_TRUE(WinAssociateHelpInstance(help, frame));
    test_help_key_on_menu_item(frame, 2001);
    ASSERT_FALSE(test_help_shown().empty());
    EXPECT_EQ(test_help_shown().back().panel, 101u);
    EXPECT_TRUE(client_seen.empty());
    size_t shown = test_help_shown().size();
    test_help_key_on_menu_item(frame, 2003);
    EXPECT_EQ(client_seen, (std::vector<ULONG>{2003}));
    EXPECT_EQ(test_help_shown().size(), shown) << "the window dealt with it";
}

}  // namespace
