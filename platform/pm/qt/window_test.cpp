#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QImage>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/pm/profile.h"
#include "platform/pm/qt/bridge.h"
#include "platform/pm/test_fixture.h"

namespace {

struct Seen {
    ULONG msg;
    ULONG mp1;
    ULONG mp2;
};
std::vector<Seen> seen;
HWND status_pane = 0, results_pane = 0;
bool allow_append = false;
bool enable_help_on_bar = false;
std::atomic<bool> profile_altered{false};
bool busy_pointer = false;
std::vector<std::string> dropped;  // paths of WM_DROPFILE drops
bool take_activated_lines = false;

constexpr ULONG WM_APPEND_STATUS = WM_USER + 6;
constexpr ULONG WM_WORKER_DONE = WM_USER + 5;

void append(HWND pane, const char* text) {
    ULONG n = LONGFROMMR(WinSendMsg(pane, MLM_QUERYTEXTLENGTH, nullptr, nullptr));
    WinSendMsg(pane, MLM_SETSEL, MPFROMLONG(n), MPFROMLONG(n));
    WinSendMsg(pane, MLM_INSERT, MPFROMP(text), nullptr);
}

std::string pane_text(HWND pane) {
    std::vector<char> buffer(1 << 20);
    LONG n = WinQueryWindowText(pane, static_cast<LONG>(buffer.size()), buffer.data());
    return std::string(buffer.data(), static_cast<size_t>(n));
}

MRESULT client_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    seen.push_back(Seen{msg, LONGFROMMP(mp1), LONGFROMMP(mp2)});
    switch (msg) {
        case PL_ALTERED:
            profile_altered = true;
            return nullptr;
        case WM_CONTROLPOINTER:
            if (busy_pointer) {
                mp2 = MPFROMLONG(WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
            }
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
        case WM_CREATE:
            results_pane = WinCreateWindow(hwnd, WC_MLE, "", WS_VISIBLE | MLS_WORDWRAP, 0, 0, 10,
                                           10, hwnd, HWND_TOP, 3300, nullptr, nullptr);
            status_pane = WinCreateWindow(hwnd, WC_MLE, "", WS_VISIBLE, 0, 0, 10, 10, hwnd,
                                          HWND_TOP, 3301, nullptr, nullptr);
            return nullptr;
        case WM_INITMENU:
            if (SHORT1FROMMP(mp1) == FID_MENU && enable_help_on_bar) {
                WinSendMsg(HWNDFROMMP(mp2), MM_SETITEMATTR, MPFROM2SHORT(2500, FALSE),
                           MPFROM2SHORT(MIA_DISABLED, 0));
            }
            if (SHORT1FROMMP(mp1) == 2000) {
                HWND menu = WinWindowFromID(WinQueryWindow(hwnd, QW_PARENT), FID_MENU);
                WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(2002, TRUE),
                           MPFROM2SHORT(MIA_DISABLED, allow_append ? 0 : MIA_DISABLED));
            }
            return nullptr;
        case WM_CONTROL:
            if (SHORT2FROMMP(mp1) == MLN_LINEACTIVATE) {
                return MRFROMLONG(take_activated_lines);
            }
            return nullptr;
        case WM_DROPFILE: {
            std::string path = static_cast<const char*>(PVOIDFROMMP(mp1));
            bool taken = path.size() > 4 && path.compare(path.size() - 4, 4, ".mak") == 0;
            if (taken && LONGFROMMP(mp2)) {
                dropped.push_back(path);
            }
            return MRFROMLONG(taken);
        }
        case WM_APPEND_STATUS:
            append(status_pane, "status\n");
            return nullptr;
        case WM_WORKER_DONE:
            WinPostMsg(0, WM_QUIT, nullptr, nullptr);
            return nullptr;
        case WM_USER + 9:
            return MRFROMLONG(LONGFROMMP(mp1) * 2);
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

void register_resources() {
    register_menu(0, 1,
                  {{2000,
                    MIS_SUBMENU | MIS_TEXT,
                    0,
                    "~File",
                    {{2001, MIS_TEXT, 0, "~Open...\tAlt+O", {}},
                     {2002, MIS_TEXT, 0, "Open ~Append...\tAlt+A", {}}}},
                   {2500,
                    MIS_SUBMENU | MIS_TEXT,
                    0,
                    "~Help",
                    {{2501, MIS_TEXT | MIS_HELP, 0, "~Help index", {}},
                     {0, MIS_SEPARATOR, MIA_DISABLED, "", {}},
                     {2505, MIS_TEXT, 0, "~Product Information", {}}}}});
    register_accelerators(0, 1,
                          {{AF_CHAR | AF_ALT, 'O', 2001},
                           {AF_CHAR | AF_ALT, 'o', 2001},
                           {AF_CHAR | AF_ALT, 'A', 2002},
                           {AF_CHAR | AF_ALT, 'a', 2002},
                           {AF_VIRTUALKEY, VK_F4, 2001},
                           {AF_VIRTUALKEY | AF_SHIFT, VK_F4, 2505},
                           {AF_CHAR | AF_CONTROL, 'f', 2505}});
}

class FrameTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        seen.clear();
        dropped.clear();
        take_activated_lines = false;
        allow_append = false;
        enable_help_on_bar = false;
        register_resources();
        ASSERT_TRUE(WinRegisterClass(hab, "CLIENT", client_proc, CS_SIZEREDRAW, 0));
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_ACCELTABLE;
        frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "CLIENT", "Test", 0, 0, 1, &client);
        ASSERT_NE(frame, 0u);
        ASSERT_NE(client, 0u);
        WinSetWindowPos(frame, HWND_TOP, 0, 0, 400, 300, SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
        test_process_messages();
        seen.clear();
    }

    std::vector<Seen> messages(ULONG msg) const {
        std::vector<Seen> out;
        for (const Seen& s : seen) {
            if (s.msg == msg) {
                out.push_back(s);
            }
        }
        return out;
    }

    HWND frame = 0;
    HWND client = 0;
};

// The window tests run with the fonts of a fresh machine, whatever else this
// machine has: fonts-dejavu-core's three families, the only fonts
// scripts/install-deps installs, and the generic names that stand for them,
// so that text is laid out as it is there.
TEST_F(WindowTest, TheTestsSeeOnlyTheFontsAFreshMachineHas) {
    const char* config = std::getenv("FONTCONFIG_FILE");
    ASSERT_NE(config, nullptr) << "run the tests through ctest, which sets FONTCONFIG_FILE";
    EXPECT_EQ(std::string(config).substr(std::string(config).rfind('/') + 1), "test_fonts.conf");
    QStringList families = QFontDatabase::families();
    families.sort();
    EXPECT_EQ(families.join(QLatin1Char('|')).toStdString(),
              "DejaVu Sans|DejaVu Sans Mono|DejaVu Serif|Monospace|Sans Serif|Serif");
}

TEST_F(FrameTest, TextAppendedFromAnotherThreadArrivesInOrderAndWhole) {
    std::string expected_results, expected_status;
    for (int i = 0; i < 500; ++i) {
        expected_results += "line " + std::to_string(i) + " \xc3\xa4\xc3\xbc\n";
        if (i % 50 == 0) {
            expected_status += "status\n";
        }
    }
    std::thread worker([this] {
        HAB worker_hab = WinInitialize(0);
        HMQ worker_hmq = WinCreateMsgQueue(worker_hab, 0);
        for (int i = 0; i < 500; ++i) {
            append(results_pane, ("line " + std::to_string(i) + " \xc3\xa4\xc3\xbc\n").c_str());
            if (i % 50 == 0) {
                WinPostMsg(client, WM_APPEND_STATUS, nullptr, nullptr);
            }
        }
        WinPostMsg(client, WM_WORKER_DONE, nullptr, nullptr);
        WinDestroyMsgQueue(worker_hmq);
        WinTerminate(worker_hab);
    });
    run_until_quit();
    worker.join();
    EXPECT_EQ(pane_text(results_pane), expected_results);
    EXPECT_EQ(pane_text(status_pane), expected_status);
}

TEST_F(FrameTest, AppendsFromAnotherThreadGoOnWhileAModalDialogRuns) {
    register_dialog(0, 600, {"Statistics", FCF_TITLEBAR, 0, 0, 100, 40, {}});
    std::thread worker;
    test_on_next_dialog([&worker](HWND dlg) {
        worker = std::thread([dlg] {
            for (int i = 0; i < 100; ++i) {
                append(results_pane, "x\n");
            }
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), nullptr);
        });
    });
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, client, nullptr, 0, 600, nullptr), DID_OK);
    worker.join();
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        expected += "x\n";
    }
    EXPECT_EQ(pane_text(results_pane), expected);
}

TEST_F(FrameTest, WindowCallsFromAnotherThreadRunOnTheWindowsThread) {
    RECTL rect{};
    ULONG answer = 0;
    test_answer_message_box(MBID_CANCEL);
    std::thread worker([&] {
        WinSetWindowText(status_pane, "set elsewhere\n");
        WinQueryWindowRect(client, &rect);
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
        answer = WinMessageBox(HWND_DESKTOP, client, "Error 27 Unable to Start Session",
                               "DosStartSession", 0, MB_OKCANCEL | MB_ERROR);
        WinPostMsg(client, WM_WORKER_DONE, nullptr, nullptr);
    });
    run_until_quit();
    worker.join();
    EXPECT_EQ(pane_text(status_pane), "set elsewhere\n");
    EXPECT_EQ(rect.xRight, 400);
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
    EXPECT_EQ(answer, MBID_CANCEL);
    ASSERT_FALSE(test_message_boxes().empty());
    EXPECT_EQ(test_message_boxes().back().owner, client);
}

TEST_F(FrameTest, SendFromAnotherThreadReturnsTheProcedureResult) {
    ULONG answer = 0;
    std::thread worker([&] {
        answer = LONGFROMMR(WinSendMsg(client, WM_USER + 9, MPFROMLONG(21), nullptr));
        WinPostMsg(client, WM_WORKER_DONE, nullptr, nullptr);
    });
    run_until_quit();
    worker.join();
    EXPECT_EQ(answer, 42u);
}

TEST_F(FrameTest, ClientHearsItsSizeAndChildrenKeepTheirPlaceFromTheBottom) {
    RECTL frame_rect, client_rect;
    WinQueryWindowRect(frame, &frame_rect);
    WinQueryWindowRect(client, &client_rect);
    ASSERT_EQ(frame_rect.xRight, 400);
    ASSERT_EQ(frame_rect.yTop, 300);
    EXPECT_EQ(client_rect.xRight, 400);
    EXPECT_LT(client_rect.yTop, 300);  // the menu bar takes the rest

    // The layout the main window uses: each pane half the client less a line.
    SWP swp[2] = {{SWP_SIZE | SWP_MOVE | SWP_SHOW, 34, 400, 0, 0, HWND_TOP, results_pane},
                  {SWP_SIZE | SWP_MOVE | SWP_SHOW, 34, 400, 50, 0, HWND_TOP, status_pane}};
    ASSERT_TRUE(WinSetMultWindowPos(hab, swp, 2));
    SWP pos;
    ASSERT_TRUE(WinQueryWindowPos(status_pane, &pos));
    EXPECT_EQ(pos.y, 50);
    EXPECT_EQ(pos.cy, 34);

    WinSetWindowPos(frame, HWND_TOP, 0, 0, 500, 400, SWP_SIZE);
    std::vector<Seen> sizes = messages(WM_SIZE);
    ASSERT_FALSE(sizes.empty());
    RECTL grown;
    WinQueryWindowRect(client, &grown);
    EXPECT_EQ(SHORT1FROMMP(MPFROMLONG(sizes.back().mp2)), 500);
    EXPECT_EQ(SHORT2FROMMP(MPFROMLONG(sizes.back().mp2)), grown.yTop);
    EXPECT_EQ(grown.yTop - client_rect.yTop, 100);
    ASSERT_TRUE(WinQueryWindowPos(status_pane, &pos));
    EXPECT_EQ(pos.y, 50) << "a child stays 50 pixels above the parent's bottom edge";
}

TEST_F(FrameTest, InitMenuDecidesWhichItemsShowEnabled) {
    test_open_pulldown(frame, 2000);
    std::vector<Seen> inits = messages(WM_INITMENU);
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].mp1 & 0xFFFF, 2000u);
    EXPECT_FALSE(test_menu_item_enabled(frame, 2002));
    EXPECT_TRUE(test_menu_item_enabled(frame, 2001));

    allow_append = true;
    test_open_pulldown(frame, 2000);
    EXPECT_TRUE(test_menu_item_enabled(frame, 2002));
    EXPECT_EQ(test_menu_item_text(frame, 2002), "Open ~Append...\tAlt+A");
}

TEST_F(FrameTest, MenuItemsPostCommandsAndHelpItemsPostHelp) {
    test_choose_menu_item(frame, 2001);
    test_choose_menu_item(frame, 2501);
    test_process_messages();
    std::vector<Seen> commands = messages(WM_COMMAND);
    std::vector<Seen> helps = messages(WM_HELP);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].mp1, 2001u);
    EXPECT_EQ(commands[0].mp2 & 0xFFFF, CMDSRC_MENU);
    ASSERT_EQ(helps.size(), 1u);
    EXPECT_EQ(helps[0].mp1, 2501u);
}

TEST_F(FrameTest, AltLetterAcceleratorsWorkInBothCases) {
    allow_append = true;
    struct Case {
        USHORT ch;
        USHORT flags;
        ULONG command;  // 0: none
    };
    const Case cases[] = {
        {'o', KC_CHAR | KC_ALT, 2001}, {'O', KC_CHAR | KC_ALT, 2001}, {'a', KC_CHAR | KC_ALT, 2002},
        {'A', KC_CHAR | KC_ALT, 2002}, {'x', KC_CHAR | KC_ALT, 0},    {'o', KC_CHAR, 0},
        {'o', KC_CHAR | KC_CTRL, 0},
    };
    for (const Case& c : cases) {
        seen.clear();
        test_press_key(client, c.ch, c.flags);
        test_process_messages();
        std::vector<Seen> commands = messages(WM_COMMAND);
        SCOPED_TRACE(std::string("key ") + static_cast<char>(c.ch) + " flags " +
                     std::to_string(c.flags));
        if (c.command == 0) {
            EXPECT_TRUE(commands.empty());
        } else {
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_EQ(commands[0].mp1, c.command);
            EXPECT_EQ(commands[0].mp2 & 0xFFFF, CMDSRC_ACCELERATOR);
        }
    }
}

// Function keys with and without Shift, and Ctrl with a letter, typed while
// a pane has the keyboard.
TEST_F(FrameTest, FunctionKeyAndCtrlAcceleratorsWorkFromAPane) {
    struct Case {
        USHORT key;
        USHORT flags;
        ULONG command;  // 0: none
    };
    const Case cases[] = {
        {VK_F4, 0, 2001}, {VK_F4, KC_SHIFT, 2505},        {VK_F4, KC_CTRL, 0},
        {VK_F3, 0, 0},    {'f', KC_CHAR | KC_CTRL, 2505},
    };
    test_click_focus(results_pane);
    for (const Case& c : cases) {
        seen.clear();
        test_type_key(results_pane, c.key, c.flags);
        test_process_messages();
        std::vector<Seen> commands = messages(WM_COMMAND);
        SCOPED_TRACE("key " + std::to_string(c.key) + " flags " + std::to_string(c.flags));
        ASSERT_EQ(commands.size(), c.command ? 1u : 0u);
        if (c.command) {
            EXPECT_EQ(commands[0].mp1, c.command);
        }
    }
    EXPECT_EQ(pane_text(results_pane), "") << "no key went into the pane as text";
}

TEST_F(FrameTest, AcceleratorOfADisabledItemDoesNothing) {
    allow_append = false;
    test_press_key(client, 'a', KC_CHAR | KC_ALT);
    test_process_messages();
    EXPECT_EQ(messages(WM_INITMENU).size(), 1u);
    EXPECT_TRUE(messages(WM_COMMAND).empty());
}

// An entry field keeps the keys it types with, press and release; one it
// does not use reaches its parent window with its release.
TEST_F(FrameTest, AnEntryFieldPassesOnTheReleaseOfAKeyItDoesNotUse) {
    HWND entry = WinCreateWindow(client, WC_ENTRYFIELD, "", WS_VISIBLE, 20, 100, 100, 24, client,
                                 HWND_TOP, 77, nullptr, nullptr);
    test_click_focus(entry);
    test_process_messages();
    struct Case {
        USHORT key;
        USHORT flags;
        size_t reaching;  // WM_CHAR messages at the client
    } cases[] = {{'a', KC_CHAR, 0}, {VK_ESC, 0, 2}};
    for (const Case& c : cases) {
        seen.clear();
        test_type_key(entry, c.key, c.flags);
        std::vector<Seen> keys = messages(WM_CHAR);
        ASSERT_EQ(keys.size(), c.reaching) << c.key;
        if (c.reaching == 2) {
            EXPECT_FALSE(keys[0].mp1 & KC_KEYUP);
            EXPECT_TRUE(keys[1].mp1 & KC_KEYUP);
        }
    }
    char text[8] = {};
    WinQueryWindowText(entry, sizeof text, text);
    EXPECT_STREQ(text, "a");
}

TEST_F(FrameTest, EscapeReleaseReachesTheClientFromAPane) {
    for (HWND target : {client, status_pane}) {
        seen.clear();
        test_press_key(target, VK_ESC, 0);
        std::vector<Seen> keys = messages(WM_CHAR);
        ASSERT_EQ(keys.size(), 2u) << "press and release";
        EXPECT_FALSE(keys[0].mp1 & KC_KEYUP);
        EXPECT_TRUE(keys[1].mp1 & KC_KEYUP);
        EXPECT_EQ(keys[1].mp2 >> 16, VK_ESC);
    }
}

TEST_F(FrameTest, ClientHearsWhichPaneTakesTheFocus) {
    test_click_focus(client);
    test_click_focus(results_pane);
    test_click_focus(status_pane);
    std::vector<Seen> changes = messages(WM_FOCUSCHANGE);
    std::vector<HWND> gained;
    for (const Seen& s : changes) {
        if ((s.mp2 & 0xFFFF) == FALSE) {
            gained.push_back(s.mp1);
        }
    }
    ASSERT_EQ(gained.size(), 2u);
    EXPECT_EQ(gained[0], results_pane);
    EXPECT_EQ(gained[1], status_pane);
}

// The client hears which pane took the focus even when the focus came from
// nowhere (the window was left and is clicked into again), as activation
// hands it back to the frame's last focus window first.
TEST_F(FrameTest, APaneTakingTheFocusFromNowhereIsToldToTheClient) {
    struct Step {
        const char* what;
        bool from_nowhere;
        HWND clicked;
    };
    const Step steps[] = {
        {"first click, from nowhere", true, results_pane},
        {"from pane to pane", false, status_pane},
        {"back from nowhere", true, results_pane},
    };
    for (const Step& step : steps) {
        if (step.from_nowhere) {
            test_drop_focus();
        }
        seen.clear();
        test_click_focus(step.clicked);
        test_process_messages();
        HWND told = 0;
        for (const Seen& s : messages(WM_FOCUSCHANGE)) {
            if ((s.mp2 & 0xFFFF) == FALSE) {
                told = s.mp1;
            }
        }
        EXPECT_EQ(told, step.clicked) << step.what;
    }
}

// F10 and Alt by itself reach the menu bar: the bar is initialised, then its
// first pull-down opens, initialised as a click would, and ESC closes it.
TEST_F(FrameTest, F10AndALoneAltOpenTheMenuBar) {
    struct Case {
        const char* what;
        USHORT key;
        USHORT flags;
    };
    const Case cases[] = {{"F10", VK_F10, 0}, {"Alt", VK_ALT, KC_ALT}};
    for (const Case& c : cases) {
        seen.clear();
        test_type_key(client, c.key, c.flags);
        test_process_messages();
        std::vector<std::string> items = test_open_pulldown_items();
        ASSERT_FALSE(items.empty()) << c.what << " opened nothing";
        EXPECT_EQ(items.front(), "&Open...\tAlt+O") << c.what;
        std::vector<ULONG> initialised;
        for (const Seen& s : messages(WM_INITMENU)) {
            initialised.push_back(s.mp1 & 0xFFFF);
        }
        EXPECT_EQ(initialised, (std::vector<ULONG>{FID_MENU, 2000})) << c.what;
        test_type_key(client, VK_ESC, 0);
        test_type_key(client, VK_ESC, 0);
        test_process_messages();
        EXPECT_FALSE(test_popup_open()) << c.what;
    }
}

TEST_F(FrameTest, CloseFromTheSystemMenuEndsTheMessageLoop) {
    test_choose_menu_item(frame, SC_CLOSE);
    run_until_quit();
    EXPECT_EQ(messages(WM_CLOSE).size(), 1u);
}

TEST_F(FrameTest, SystemMenuPullDownIsItsFirstItem) {
    HWND sysmenu = WinWindowFromID(frame, FID_SYSMENU);
    MENUITEM first{};
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(sysmenu, MM_QUERYITEMBYPOS, MPFROMLONG(0), MPFROMP(&first))));
    ASSERT_NE(first.hwndSubMenu, 0u);
    MENUITEM about{MIT_END, MIS_TEXT, 0, 2505, 0, 0};
    WinSendMsg(first.hwndSubMenu, MM_INSERTITEM, MPFROMP(&about), MPFROMP("About..."));
    test_choose_menu_item(frame, 2505);
    test_process_messages();
    std::vector<Seen> commands = messages(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].mp1, 2505u);
}

// A window manager keeps the frame's own system menu for itself, so the
// layer's stands first in the menu bar: a click on its icon or the arrow key
// left of the first pull-down opens it, and an item added to it is chosen
// there with the keyboard.
TEST_F(FrameTest, TheSystemMenuIsReachedFromTheMenuBar) {
    HWND sysmenu = WinWindowFromID(frame, FID_SYSMENU);
    MENUITEM first{};
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(sysmenu, MM_QUERYITEMBYPOS, MPFROMLONG(0), MPFROMP(&first))));
    MENUITEM about{MIT_END, MIS_TEXT, 0, 2505, 0, 0};
    WinSendMsg(first.hwndSubMenu, MM_INSERTITEM, MPFROMP(&about), MPFROMP("About..."));
    struct Case {
        const char* what;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"a click on the icon", [this] { test_click_menu_bar(frame, FID_SYSMENU); }},
        {"F10 and Left",
         [this] {
             test_type_key(client, VK_F10, 0);
             test_type_key(client, VK_LEFT, 0);
         }},
    };
    for (const Case& c : cases) {
        seen.clear();
        c.open();
        test_process_messages();
        std::vector<std::string> items = test_open_pulldown_items();
        ASSERT_FALSE(items.empty()) << c.what << " opened nothing";
        EXPECT_EQ(items.front(), "&Restore") << c.what;
        EXPECT_EQ(items.back(), "About...") << c.what;
        bool initialised = false;
        for (const Seen& s : messages(WM_INITMENU)) {
            initialised = initialised || (s.mp1 & 0xFFFF) == FID_SYSMENU;
        }
        EXPECT_TRUE(initialised) << c.what;
        test_type_key(client, VK_UP, 0);
        test_type_key(client, VK_NEWLINE, 0);
        test_process_messages();
        EXPECT_FALSE(test_popup_open()) << c.what;
        std::vector<Seen> commands = messages(WM_COMMAND);
        ASSERT_EQ(commands.size(), 1u) << c.what;
        EXPECT_EQ(commands[0].mp1, 2505u) << c.what;
    }
}

// Each time the system menu opens, Restore, Minimize and Maximize are
// enabled only where they would change the frame's state.
TEST_F(FrameTest, TheSystemMenuOffersOnlyTheChangesTheStateAllows) {
    struct Case {
        USHORT command;  // the frame's state change before the menu opens; 0: none
        bool restore, minimize, maximize;
    };
    const Case cases[] = {
        {0, false, true, true},          {SC_MAXIMIZE, true, true, false},
        {SC_RESTORE, false, true, true}, {SC_MINIMIZE, true, false, true},
        {SC_RESTORE, false, true, true},
    };
    MENUITEM system{};
    WinSendMsg(WinWindowFromID(frame, FID_SYSMENU), MM_QUERYITEMBYPOS, MPFROMLONG(0),
               MPFROMP(&system));
    HWND pulldown = system.hwndSubMenu;
    for (const Case& c : cases) {
        if (c.command) {
            WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(c.command),
                       MPFROM2SHORT(CMDSRC_MENU, FALSE));
            test_process_messages();
        }
        test_click_menu_bar(frame, FID_SYSMENU);
        test_process_messages();
        ASSERT_FALSE(test_open_pulldown_items().empty()) << c.command;
        EXPECT_EQ(test_menu_item_enabled(pulldown, SC_RESTORE), c.restore) << c.command;
        EXPECT_EQ(test_menu_item_enabled(pulldown, SC_MINIMIZE), c.minimize) << c.command;
        EXPECT_EQ(test_menu_item_enabled(pulldown, SC_MAXIMIZE), c.maximize) << c.command;
        test_type_key(client, VK_ESC, 0);
        test_process_messages();
    }
}

// A pull-down on the bar that was left disabled is enabled by the bar's own
// WM_INITMENU before the click that opens it is looked at.
TEST_F(FrameTest, AClickOnTheMenuBarInitialisesTheBarFirst) {
    HWND menu = WinWindowFromID(frame, FID_MENU);
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(2500, FALSE),
               MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
    enable_help_on_bar = true;
    test_click_menu_bar(frame, 2500);
    test_process_messages();
    std::vector<std::string> items = test_open_pulldown_items();
    ASSERT_FALSE(items.empty()) << "the Help pull-down stayed disabled";
    EXPECT_EQ(items.front(), "&Help index");
    test_type_key(client, VK_ESC, 0);
    test_process_messages();
}

TEST_F(FrameTest, MenuItemsAreInsertedQueriedAndDeleted) {
    HWND menu = WinWindowFromID(frame, FID_MENU);
    MENUITEM file{};
    ASSERT_TRUE(
        LONGFROMMR(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(2000, FALSE), MPFROMP(&file))));
    MENUITEM item{MIT_END, MIS_TEXT, 0, 8001, 0, 0};
    WinSendMsg(file.hwndSubMenu, MM_INSERTITEM, MPFROMP(&item), MPFROMP("Debug"));
    MENUITEM found{};
    EXPECT_FALSE(
        LONGFROMMR(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(8001, FALSE), MPFROMP(&found))));
    EXPECT_TRUE(
        LONGFROMMR(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(8001, TRUE), MPFROMP(&found))));
    EXPECT_EQ(test_menu_item_text(frame, 8001), "Debug");
    WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(8001, TRUE), nullptr);
    EXPECT_FALSE(
        LONGFROMMR(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(8001, TRUE), MPFROMP(&found))));
}

TEST_F(FrameTest, PointerOverAPaneIsTheOwnersAnswer) {
    busy_pointer = false;
    test_move_mouse(status_pane, 5, 5);
    std::vector<Seen> asks = messages(WM_CONTROLPOINTER);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].mp1 & 0xFFFF, 3301u);
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), WinQuerySysPointer(HWND_DESKTOP, SPTR_TEXT, FALSE));
    busy_pointer = true;
    test_move_mouse(results_pane, 5, 5);
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
    test_move_mouse(client, 5, 5);
    EXPECT_EQ(messages(WM_MOUSEMOVE).size(), 1u);
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
}

// A drag over the client: the press and the release come as button
// messages at their points, the moves between them as WM_MOUSEMOVE, also
// where the pointer has left the client.
TEST_F(FrameTest, ADragOverTheClientComesAsButtonMessagesAndMoves) {
    test_drag_mouse(client, 20, 30, 20, -70);
    std::vector<Seen> downs = messages(WM_BUTTON1DOWN);
    std::vector<Seen> ups = messages(WM_BUTTON1UP);
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(downs[0].mp1, (30u << 16) | 20u);
    EXPECT_EQ(static_cast<SHORT>(ups[0].mp1 >> 16), -70);
    std::vector<Seen> moves = messages(WM_MOUSEMOVE);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(static_cast<SHORT>(moves.back().mp1 >> 16), -70);
    size_t down_at = 0, up_at = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        down_at = seen[i].msg == WM_BUTTON1DOWN ? i : down_at;
        up_at = seen[i].msg == WM_BUTTON1UP ? i : up_at;
    }
    EXPECT_LT(down_at, up_at);
}

// A window's font set as a presentation parameter shows in its text and in
// its font metrics; removing it gives the window its own font back.
TEST_F(FrameTest, AFontParameterChangesTheTextsFontUntilRemoved) {
    const ShownFont own = test_control_font(results_pane);
    std::string font = std::to_string(own.points + 5) + "." + own.family;
    EXPECT_TRUE(WinSetPresParam(results_pane, PP_FONTNAMESIZE, static_cast<ULONG>(font.size() + 1),
                                font.data()));
    EXPECT_EQ(test_control_font(results_pane).points, own.points + 5);
    EXPECT_EQ(test_control_font(results_pane).family, own.family);
    EXPECT_EQ(test_control_font(status_pane).points, own.points) << "only that window";
    HPS ps = WinGetPS(results_pane);
    FONTMETRICS metrics = {};
    ASSERT_TRUE(GpiQueryFontMetrics(ps, sizeof metrics, &metrics));
    WinReleasePS(ps);
    EXPECT_EQ((metrics.sNominalPointSize + 5) / 10, own.points + 5);
    EXPECT_TRUE(WinRemovePresParam(results_pane, PP_FONTNAMESIZE));
    EXPECT_EQ(test_control_font(results_pane).points, own.points);
    EXPECT_FALSE(WinSetPresParam(results_pane, PP_FONTNAMESIZE + 1, 1, font.data()));
}

TEST_F(FrameTest, OutsideProfileChangeReachesTheClient) {
    write_profile_in_child("Other Program", "Key", "value");
    // The notice comes from the watcher's thread; a generous limit only ends a broken run.
    std::thread limit([this] {
        for (int i = 0; i < 200 && !profile_altered; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        WinPostMsg(client, WM_WORKER_DONE, nullptr, nullptr);
    });
    run_until_quit();
    limit.join();
    EXPECT_FALSE(messages(PL_ALTERED).empty());
}

// ---- Painting --------------------------------------------------------------------

MRESULT painter_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_PAINT) {
        RECTL all;
        WinQueryWindowRect(hwnd, &all);
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        WinFillRect(hps, &all, CLR_WHITE);
        RECTL corner{0, 0, 10, 10};
        WinFillRect(hps, &corner, CLR_RED);
        RECTL panel{60, 30, 80, 50};
        WinDrawBorder(hps, &panel, 1, 1, CLR_DARKGRAY, CLR_BLUE, DB_DEPRESSED);
        POINTL at{3, 20};
        GpiSetCurrentPosition(hps, &at);
        GpiCharString(hps, 4, "Test");
        WinEndPaint(hps);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(WindowTest, PaintingUsesBottomLeftOriginAndGrabsToPng) {
    ASSERT_TRUE(WinRegisterClass(hab, "PAINTER", painter_proc, 0, 0));
    ULONG flags = FCF_TITLEBAR;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "PAINTER", "Paint", 0, 0, 1, &client);
    ASSERT_NE(frame, 0u);
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 120, 80, SWP_SIZE | SWP_SHOW);
    test_process_messages();
    std::string path = dir + "/painter.png";
    ASSERT_TRUE(test_grab_window(client, path));
    QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.width(), 120);
    ASSERT_EQ(shot.height(), 80);
    EXPECT_EQ(shot.pixelColor(2, 77), QColor(255, 0, 0)) << "red square at the bottom left";
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(255, 255, 255));
    EXPECT_EQ(shot.pixelColor(115, 77), QColor(255, 255, 255));
    // The sunken border: dark on the top and left, light on the bottom and right.
    EXPECT_EQ(shot.pixelColor(60, 40), QColor(128, 128, 128)) << "left edge";
    EXPECT_EQ(shot.pixelColor(70, 80 - 50), QColor(128, 128, 128)) << "top edge";
    EXPECT_EQ(shot.pixelColor(79, 40), QColor(0, 0, 255)) << "right edge";
    EXPECT_EQ(shot.pixelColor(70, 80 - 31), QColor(0, 0, 255)) << "bottom edge";
    EXPECT_EQ(shot.pixelColor(70, 40), QColor(255, 255, 255)) << "inside untouched";
    // The text's baseline is 20 pixels above the bottom: ink lies just above it.
    bool ink = false;
    for (int y = 80 - 20 - 8; y < 80 - 20; ++y) {
        for (int x = 3; x < 40; ++x) {
            ink = ink || shot.pixelColor(x, y).lightness() < 128;
        }
    }
    EXPECT_TRUE(ink);

    HPS hps = WinGetPS(client);
    FONTMETRICS fm{};
    ASSERT_TRUE(GpiQueryFontMetrics(hps, sizeof fm, &fm));
    WinReleasePS(hps);
    EXPECT_GT(fm.lMaxBaselineExt, 0);
    EXPECT_EQ(fm.lMaxBaselineExt, fm.lMaxAscender + fm.lMaxDescender);
}

// ---- Queues ----------------------------------------------------------------------

TEST_F(WindowTest, PostedMessagesComeBackInOrderAndQuitEndsTheLoop) {
    WinPostMsg(0, WM_USER + 1, MPFROMLONG(1), nullptr);
    WinPostMsg(0, WM_USER + 2, MPFROMLONG(2), nullptr);
    WinPostMsg(0, WM_QUIT, nullptr, nullptr);
    QMSG msg;
    ASSERT_TRUE(WinGetMsg(hab, &msg, 0, 0, 0));
    EXPECT_EQ(msg.msg, WM_USER + 1);
    ASSERT_TRUE(WinPeekMsg(hab, &msg, 0, WM_USER + 2, WM_USER + 2, PM_NOREMOVE));
    ASSERT_TRUE(WinGetMsg(hab, &msg, 0, 0, 0));
    EXPECT_EQ(msg.msg, WM_USER + 2);
    EXPECT_FALSE(WinGetMsg(hab, &msg, 0, 0, 0));
    EXPECT_EQ(msg.msg, WM_QUIT);
    EXPECT_FALSE(WinPeekMsg(hab, &msg, 0, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, AnotherThreadsQueueWaitsForItsMessages) {
    HMQ worker_queue = 0;
    std::vector<ULONG> got;
    std::thread worker([&] {
        HAB worker_hab = WinInitialize(0);
        worker_queue = WinCreateMsgQueue(worker_hab, 0);
        QMSG msg;
        while (WinGetMsg(worker_hab, &msg, 0, 0, 0)) {
            got.push_back(LONGFROMMP(msg.mp1));
        }
    });
    while (__atomic_load_n(&worker_queue, __ATOMIC_ACQUIRE) == 0) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(WinPostQueueMsg(worker_queue, WM_USER, MPFROMLONG(7), nullptr));
    EXPECT_TRUE(WinPostQueueMsg(worker_queue, WM_USER, MPFROMLONG(8), nullptr));
    EXPECT_TRUE(WinPostQueueMsg(worker_queue, WM_QUIT, nullptr, nullptr));
    worker.join();
    EXPECT_EQ(got, (std::vector<ULONG>{7, 8}));
}

// ---- Atoms, strings, alarms ------------------------------------------------------

TEST_F(WindowTest, AtomsCountTheirUsesAndIgnoreCase) {
    HATOMTBL table = WinQuerySystemAtomTable();
    ATOM a = WinAddAtom(table, "C:\\PROJ\\BUILD.MAK");
    ASSERT_NE(a, 0u);
    EXPECT_EQ(WinAddAtom(table, "c:\\proj\\build.mak"), a);
    char name[64];
    EXPECT_EQ(WinQueryAtomName(table, a, name, sizeof name), 17u);
    EXPECT_STREQ(name, "C:\\PROJ\\BUILD.MAK");
    EXPECT_EQ(WinQueryAtomLength(table, a), 17u);
    EXPECT_EQ(WinDeleteAtom(table, a), a) << "one use is left";
    EXPECT_EQ(WinDeleteAtom(table, a), 0u);
    EXPECT_EQ(WinQueryAtomLength(table, a), 0u);
    EXPECT_EQ(WinDeleteAtom(table, a), 0u);
}

TEST_F(WindowTest, LoadStringCutsToTheBuffer) {
    register_string(0, 21, "Error 21 Cannot open File");
    char buffer[10];
    EXPECT_EQ(WinLoadString(hab, 0, 21, sizeof buffer, buffer), 9);
    EXPECT_STREQ(buffer, "Error 21 ");
    char whole[160];
    EXPECT_EQ(WinLoadString(hab, 0, 21, sizeof whole, whole), 25);
    EXPECT_EQ(WinLoadString(hab, 0, 22, sizeof whole, whole), 0);
    EXPECT_STREQ(whole, "");
}

TEST_F(WindowTest, AlarmsAreRecordedInOrder) {
    test_clear_alarms();
    EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_ERROR));
    EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_NOTE));
    EXPECT_FALSE(WinAlarm(HWND_DESKTOP, 99));
    EXPECT_EQ(test_alarms(), (std::vector<ULONG>{WA_ERROR, WA_NOTE}));
}

// A frame with the shell's position is placed by the window manager, which
// keeps a second copy of the program from opening exactly on top of the
// first; sizing it leaves the place alone, and only a move from code sets it.
TEST_F(WindowTest, ShellPositionLeavesThePlaceToTheWindowManager) {
    ASSERT_TRUE(WinRegisterClass(hab, "PLAIN", WinDefWindowProc, 0, 0));
    ULONG flags = FCF_TITLEBAR | FCF_SHELLPOSITION;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "PLAIN", "Placed", 0, 0, 1, nullptr);
    ASSERT_NE(frame, 0u);
    QWidget* widget = find_window(frame)->widget;
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 500, 400, SWP_SIZE | SWP_SHOW);
    EXPECT_FALSE(widget->testAttribute(Qt::WA_Moved)) << "the program chose the place itself";
    EXPECT_EQ(widget->width(), 500);
    WinSetWindowPos(frame, HWND_TOP, 10, 20, 0, 0, SWP_MOVE);
    EXPECT_TRUE(widget->testAttribute(Qt::WA_Moved));
    WinDestroyWindow(frame);
}

TEST_F(WindowTest, StdWindowFailsWithoutItsResources) {
    ASSERT_TRUE(WinRegisterClass(hab, "PAINTER", painter_proc, 0, 0));
    ULONG flags = FCF_TITLEBAR | FCF_MENU;
    HWND client = 0;
    EXPECT_EQ(WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "PAINTER", "x", 0, 0, 77, &client), 0u);
    flags = FCF_TITLEBAR;
    EXPECT_EQ(WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "NO SUCH CLASS", "x", 0, 0, 1, &client),
              0u);
}

// Whether a file whose path contains part is mapped into this process.
bool file_mapped(const std::string& part) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// On the minimal platform, which shows nothing, a frame with its menu and a
// field work without loading an image format plugin or the font
// configuration, and font metrics still answer sizes that lay text out.
TEST(MinimalPlatform, FrameAndFieldWorkWithoutPluginsOrFontConfiguration) {
    if (QCoreApplication::instance()) {
        GTEST_SKIP() << "the window system already runs on another platform";
    }
    setenv("QT_QPA_PLATFORM", "minimal", 1);
    HAB hab = WinInitialize(0);
    ASSERT_NE(WinCreateMsgQueue(hab, 0), 0u);
    register_resources();
    ASSERT_TRUE(WinRegisterClass(hab, "CLIENT", WinDefWindowProc, CS_SIZEREDRAW, 0));
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_ACCELTABLE;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "CLIENT", "Test", 0, 0, 1, &client);
    ASSERT_NE(frame, 0u);
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 400, 300, SWP_SIZE | SWP_SHOW);
    HWND field = WinCreateWindow(client, WC_MLE, "", WS_VISIBLE, 0, 0, 300, 200, client, HWND_TOP,
                                 7, nullptr, nullptr);
    WinSendMsg(field, MLM_INSERT, MPFROMP("line one\r\nline two\n"), nullptr);
    test_process_messages();
    EXPECT_EQ(pane_text(field), "line one\nline two\n");

    HPS ps = WinGetPS(client);
    FONTMETRICS metrics = {};
    ASSERT_TRUE(GpiQueryFontMetrics(ps, sizeof metrics, &metrics));
    WinReleasePS(ps);
    EXPECT_GT(metrics.lMaxAscender, 0);
    EXPECT_GE(metrics.lMaxBaselineExt, metrics.lMaxAscender);
    EXPECT_GT(metrics.lAveCharWidth, 0);

    EXPECT_FALSE(file_mapped("/imageformats/"));
    EXPECT_FALSE(file_mapped("/fontconfig/")) << "font caches are mapped once fonts are read";
    WinDestroyWindow(frame);
}

// Files dragged from the desktop go to the frame's client, also over a pane,
// which neither takes them nor inserts their names; the client may refuse.
TEST_F(FrameTest, AFileDroppedOnTheWindowGoesToTheClient) {
    std::string makefile = dir + "/build.mak";
    std::ofstream(makefile) << "^vars { A = 1; }\n";
    std::ofstream(dir + "/notes.txt") << "notes\n";
    append(results_pane, "text\n");
    EXPECT_TRUE(test_drop_file(results_pane, makefile));
    EXPECT_FALSE(test_drop_file(results_pane, dir + "/notes.txt"));
    EXPECT_TRUE(test_drop_file(client, makefile));
    std::string drive_path = "C:" + makefile;
    for (char& c : drive_path) {
        c = c == '/' ? '\\' : c;
    }
    EXPECT_EQ(dropped, (std::vector<std::string>{drive_path, drive_path}));
    EXPECT_EQ(pane_text(results_pane), "text\n");
}

std::vector<ULONG> activated_lines(const std::vector<Seen>& controls) {
    std::vector<ULONG> lines;
    for (const Seen& s : controls) {
        if ((s.mp1 >> 16) == MLN_LINEACTIVATE && (s.mp1 & 0xFFFF) == 3300) {
            lines.push_back(s.mp2);
        }
    }
    return lines;
}

// A double click on a line, or Enter on a line selected whole (or in a
// read-only field), asks the owner to take the line; the field goes on as
// usual when the owner does not take it.
TEST_F(FrameTest, ADoubleClickOrEnterOnALineGoesToTheOwner) {
    WinSetWindowPos(results_pane, HWND_TOP, 0, 0, 380, 120, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    append(results_pane, "zero\none word\ntwo\n");
    test_click_focus(results_pane);
    test_process_messages();

    seen.clear();
    take_activated_lines = true;
    test_double_click_line(results_pane, 1);
    EXPECT_EQ(activated_lines(messages(WM_CONTROL)), std::vector<ULONG>{1});
    EXPECT_EQ(LONGFROMMR(WinSendMsg(results_pane, MLM_QUERYSEL, MPFROMLONG(MLFQS_MINSEL), nullptr)),
              LONGFROMMR(WinSendMsg(results_pane, MLM_QUERYSEL, MPFROMLONG(MLFQS_MAXSEL), nullptr)))
        << "a line taken by the owner selects no word";

    struct EnterCase {
        const char* what;
        ULONG anchor, cursor;
        BOOL read_only;
        std::vector<ULONG> lines;
        const char* text;
    } cases[] = {
        {"the line selected whole", 5, 13, FALSE, {1}, "zero\none word\ntwo\n"},
        {"a caret in a read-only field", 15, 15, TRUE, {2}, "zero\none word\ntwo\n"},
        {"a caret where text is typed", 2, 2, FALSE, {}, "ze\nro\none word\ntwo\n"},
    };
    for (const EnterCase& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        WinSendMsg(results_pane, MLM_SETREADONLY, MPFROMLONG(c.read_only), nullptr);
        WinSendMsg(results_pane, MLM_SETSEL, MPFROMLONG(c.anchor), MPFROMLONG(c.cursor));
        test_type_key(results_pane, VK_NEWLINE, 0);
        EXPECT_EQ(activated_lines(messages(WM_CONTROL)), c.lines);
        EXPECT_EQ(pane_text(results_pane), c.text);
    }

    take_activated_lines = false;
    WinSendMsg(results_pane, MLM_SETREADONLY, MPFROMLONG(FALSE), nullptr);
    test_double_click_line(results_pane, 2);
    EXPECT_EQ(
        LONGFROMMR(WinSendMsg(results_pane, MLM_QUERYSEL, MPFROMLONG(MLFQS_MAXSEL), nullptr)) -
            LONGFROMMR(WinSendMsg(results_pane, MLM_QUERYSEL, MPFROMLONG(MLFQS_MINSEL), nullptr)),
        3u)
        << "refused, the double click selects the word";
}

TEST(MnemonicText, TildeMarksTheMnemonicAndTwoStandForOne) {
    EXPECT_EQ(mnemonic_text("~Open...\tAlt+O"), QString("&Open...\tAlt+O"));
    EXPECT_EQ(mnemonic_text("~1 C:\\TLVN~~~~\\R&D.MAK"), QString("&1 C:\\TLVN~~\\R&&D.MAK"));
}

}  // namespace
