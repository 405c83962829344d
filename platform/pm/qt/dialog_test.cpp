#include <QImage>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/dos/testing.h"
#include "platform/pm/test_fixture.h"

namespace {

constexpr ULONG dialog_id = 500;
constexpr ULONG entry = 101, check = 102, radio_a = 103, radio_b = 104, list = 105, combo = 106;

struct Notice {
    ULONG id;
    USHORT code;
};
std::vector<Notice> notices;
std::vector<ULONG> commands;

MRESULT dialog_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_CONTROL:
            notices.push_back(Notice{SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)});
            return nullptr;
        case WM_COMMAND:
            commands.push_back(SHORT1FROMMP(mp1));
            break;
        default:
            break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void register_dialog_500() {
    register_dialog(0, dialog_id,
                    {"Controls",
                     FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
                     0,
                     0,
                     200,
                     150,
                     {
                         {WC_ENTRYFIELD, "start", entry, 4, 130, 120, 10, WS_VISIBLE | ES_MARGIN,
                          "", CLR_DEFAULT},
                         {WC_BUTTON, "~Test", check, 4, 116, 60, 10, WS_VISIBLE | BS_AUTOCHECKBOX,
                          "", CLR_DEFAULT},
                         {WC_BUTTON, "One", radio_a, 4, 104, 60, 10,
                          WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, "", CLR_DEFAULT},
                         {WC_BUTTON, "Two", radio_b, 4, 94, 60, 10, WS_VISIBLE | BS_AUTORADIOBUTTON,
                          "", CLR_DEFAULT},
                         {WC_LISTBOX, "", list, 80, 60, 110, 60,
                          WS_VISIBLE | LS_MULTIPLESEL | LS_HORZSCROLL, "", CLR_DEFAULT},
                         {WC_COMBOBOX, "", combo, 4, 40, 120, 40, WS_VISIBLE | CBS_DROPDOWNLIST, "",
                          CLR_DEFAULT},
                         {WC_STATIC, "Files", 0, 4, 24, 60, 8, WS_VISIBLE | SS_TEXT | DT_LEFT,
                          "12.Times New Roman Bold", CLR_RED},
                         {WC_BUTTON, "Ok", DID_OK, 4, 4, 40, 14,
                          WS_VISIBLE | BS_PUSHBUTTON | BS_DEFAULT, "", CLR_DEFAULT},
                         {WC_BUTTON, "Cancel", DID_CANCEL, 50, 4, 40, 14,
                          WS_VISIBLE | BS_PUSHBUTTON, "", CLR_DEFAULT},
                     }});
}

class DialogTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        notices.clear();
        commands.clear();
        register_dialog_500();
    }

    // Runs the dialog with fn inside it; fn must end it.
    ULONG run(std::function<void(HWND)> fn) {
        test_on_next_dialog(std::move(fn));
        return WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, dialog_proc, 0, dialog_id, nullptr);
    }
};

std::string item_text(HWND dlg, ULONG id) {
    char buffer[260] = {};
    WinQueryDlgItemText(dlg, id, sizeof buffer, buffer);
    return buffer;
}

std::string list_text(HWND dlg, ULONG id, SHORT index) {
    char buffer[260] = {};
    WinSendDlgItemMsg(dlg, id, LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<USHORT>(index), 260),
                      MPFROMP(buffer));
    return buffer;
}

TEST_F(DialogTest, EntryFieldTakesThirtyTwoCharactersUnlessToldMore) {
    ULONG result = run([](HWND dlg) {
        EXPECT_EQ(item_text(dlg, entry), "start");
        std::string long_text(40, 'x');
        WinSetDlgItemText(dlg, entry, long_text.c_str());
        EXPECT_EQ(item_text(dlg, entry), std::string(32, 'x'));
        WinSendDlgItemMsg(dlg, entry, EM_SETTEXTLIMIT, MPFROMSHORT(40), nullptr);
        WinSetDlgItemText(dlg, entry, long_text.c_str());
        EXPECT_EQ(item_text(dlg, entry), long_text);
        WinSendDlgItemMsg(dlg, entry, EM_SETSEL, MPFROM2SHORT(0, 5), nullptr);
        EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dlg, entry, EM_QUERYSEL, nullptr, nullptr)),
                  LONGFROMMP(MPFROM2SHORT(0, 5)));
        EXPECT_FALSE(LONGFROMMR(WinSendDlgItemMsg(dlg, entry, EM_QUERYCHANGED, nullptr, nullptr)));
        EXPECT_TRUE(notices.empty()) << "text set from code is not notified";
        test_press_key(WinWindowFromID(dlg, entry), 'y', KC_CHAR);
        EXPECT_EQ(item_text(dlg, entry), "y" + long_text.substr(5));
        EXPECT_TRUE(LONGFROMMR(WinSendDlgItemMsg(dlg, entry, EM_QUERYCHANGED, nullptr, nullptr)));
        EXPECT_FALSE(LONGFROMMR(WinSendDlgItemMsg(dlg, entry, EM_QUERYCHANGED, nullptr, nullptr)));
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].id, entry);
        EXPECT_EQ(notices[0].code, EN_CHANGE);
        WinDismissDlg(dlg, 7);
    });
    EXPECT_EQ(result, 7u);
}

TEST_F(DialogTest, ButtonsAnswerChecksAndNotifyOnlyUserClicks) {
    run([](HWND dlg) {
        EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dlg, check, BM_SETCHECK, MPFROMSHORT(1), nullptr)),
                  0);
        EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dlg, check, BM_QUERYCHECK, nullptr, nullptr)), 1);
        EXPECT_TRUE(notices.empty());

        WinSendDlgItemMsg(dlg, check, BM_CLICK, nullptr, nullptr);
        EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dlg, check, BM_QUERYCHECK, nullptr, nullptr)), 0);
        WinSendDlgItemMsg(dlg, radio_a, BM_CLICK, nullptr, nullptr);
        WinSendDlgItemMsg(dlg, radio_b, BM_CLICK, nullptr, nullptr);
        EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dlg, radio_a, BM_QUERYCHECK, nullptr, nullptr)), 0)
            << "radio buttons of one group exclude each other";
        EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dlg, radio_b, BM_QUERYCHECK, nullptr, nullptr)),
                  1);
        ASSERT_EQ(notices.size(), 3u);
        EXPECT_EQ(notices[0].id, check);
        EXPECT_EQ(notices[2].id, radio_b);
        EXPECT_EQ(notices[2].code, BN_CLICKED);
        WinSendDlgItemMsg(dlg, DID_OK, BM_CLICK, nullptr, nullptr);
    });
    EXPECT_EQ(commands, (std::vector<ULONG>{DID_OK}));
}

TEST_F(DialogTest, ListBoxSortsAndWalksItsSelection) {
    run([](HWND dlg) {
        for (const char* name : {"b.c", "A.C", "c.c"}) {
            WinSendDlgItemMsg(dlg, list, LM_INSERTITEM,
                              MPFROMSHORT(static_cast<USHORT>(LIT_SORTASCENDING)), MPFROMP(name));
        }
        WinSendDlgItemMsg(dlg, list, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)),
                          MPFROMP("0.c"));
        EXPECT_EQ(list_text(dlg, list, 0), "A.C");
        EXPECT_EQ(list_text(dlg, list, 1), "b.c");
        EXPECT_EQ(list_text(dlg, list, 2), "c.c");
        EXPECT_EQ(list_text(dlg, list, 3), "0.c");

        HWND box = WinWindowFromID(dlg, list);
        test_choose_list_item(box, 1);
        test_choose_list_item(box, 3);
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.back().code, LN_SELECT);
        std::vector<SHORT> selected;
        for (SHORT i = LIT_FIRST;;) {
            i = static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(
                dlg, list, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(i)), nullptr)));
            if (i == LIT_NONE) {
                break;
            }
            selected.push_back(i);
        }
        EXPECT_EQ(selected, (std::vector<SHORT>{1, 3}));

        notices.clear();
        WinSendDlgItemMsg(dlg, list, LM_DELETEALL, nullptr, nullptr);
        EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dlg, list, LM_QUERYITEMCOUNT, nullptr, nullptr)),
                  0);
        EXPECT_TRUE(notices.empty()) << "emptying from code is not notified";
        WinDismissDlg(dlg, 1);
    });
}

TEST_F(DialogTest, ComboBoxTellsEachChoiceButNotCodeChanges) {
    run([](HWND dlg) {
        for (const char* name : {"C:\\B.C", "C:\\A.C"}) {
            WinSendDlgItemMsg(dlg, combo, LM_INSERTITEM,
                              MPFROMSHORT(static_cast<USHORT>(LIT_SORTASCENDING)), MPFROMP(name));
        }
        EXPECT_EQ(item_text(dlg, combo), "") << "nothing is chosen until the user chooses";
        EXPECT_EQ(
            SHORT1FROMMR(WinSendDlgItemMsg(dlg, combo, LM_QUERYSELECTION,
                                           MPFROMSHORT(static_cast<USHORT>(LIT_FIRST)), nullptr)),
            static_cast<USHORT>(LIT_NONE));
        WinSendDlgItemMsg(dlg, combo, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(TRUE));
        EXPECT_EQ(item_text(dlg, combo), "C:\\B.C");
        EXPECT_TRUE(notices.empty());
        HWND box = WinWindowFromID(dlg, combo);
        test_choose_list_item(box, 0);
        test_choose_list_item(box, 0);
        int changes = 0;
        for (const Notice& n : notices) {
            changes += n.id == combo && n.code == CBN_EFCHANGE;
        }
        EXPECT_EQ(changes, 2) << "choosing the same file again is a new choice";
        EXPECT_EQ(item_text(dlg, combo), "C:\\A.C");
        WinDismissDlg(dlg, 1);
    });
}

// Sorted inserts order items by their bytes, as a project's paths are
// compared, and every item gives back the bytes it was given, also one that
// is no well-formed UTF-8.
TEST_F(DialogTest, SortedInsertsFollowTheBytesAndItemsKeepThem) {
    run([](HWND dlg) {
        for (ULONG id : {list, combo}) {
            for (const char* name : {"b", "\xE9t\xE9", "B", "a", "_x", "a"}) {
                WinSendDlgItemMsg(dlg, id, LM_INSERTITEM,
                                  MPFROMSHORT(static_cast<USHORT>(LIT_SORTASCENDING)),
                                  MPFROMP(name));
            }
            std::vector<std::string> items;
            for (SHORT i = 0; i < 6; ++i) {
                items.push_back(list_text(dlg, id, i));
            }
            EXPECT_EQ(items, (std::vector<std::string>{"B", "_x", "a", "a", "b", "\xE9t\xE9"}))
                << id;
        }
        test_choose_list_item(WinWindowFromID(dlg, combo), 5);
        EXPECT_EQ(item_text(dlg, combo), "\xE9t\xE9");

        // A large list in a shuffled order comes out sorted.
        WinSendDlgItemMsg(dlg, list, LM_DELETEALL, nullptr, nullptr);
        std::vector<std::string> names;
        for (int i = 0; i < 500; ++i) {
            names.push_back("C:\\F" + std::to_string((i * 7919) % 500));
            WinSendDlgItemMsg(dlg, list, LM_INSERTITEM,
                              MPFROMSHORT(static_cast<USHORT>(LIT_SORTASCENDING)),
                              MPFROMP(names.back().c_str()));
        }
        std::sort(names.begin(), names.end());
        for (SHORT i = 0; i < 500; ++i) {
            ASSERT_EQ(list_text(dlg, list, i), names[static_cast<size_t>(i)]) << i;
        }
        WinDismissDlg(dlg, 1);
    });
}

// The arrow keys on a drop-down list change the choice as a click does.
TEST_F(DialogTest, ComboBoxChoiceByKeyIsTold) {
    run([](HWND dlg) {
        for (const char* name : {"one", "two"}) {
            WinSendDlgItemMsg(dlg, combo, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)),
                              MPFROMP(name));
        }
        HWND box = WinWindowFromID(dlg, combo);
        test_click_focus(box);
        test_type_key(box, VK_DOWN, 0);
        test_type_key(box, VK_DOWN, 0);
        test_process_messages();
        int changes = 0;
        for (const Notice& n : notices) {
            changes += n.id == combo && n.code == CBN_EFCHANGE;
        }
        EXPECT_EQ(changes, 2);
        EXPECT_EQ(item_text(dlg, combo), "two");
        WinDismissDlg(dlg, 1);
    });
}

TEST_F(DialogTest, EscapeEnterAndCloseEndTheDialog) {
    struct Case {
        const char* how;
        std::function<void(HWND)> act;
        ULONG result;
    };
    const Case cases[] = {
        {"escape", [](HWND dlg) { test_press_key(dlg, VK_ESC, 0); }, DID_CANCEL},
        {"enter", [](HWND dlg) { test_press_key(dlg, VK_NEWLINE, 0); }, DID_OK},
        {"close button",
         [](HWND dlg) { WinPostMsg(dlg, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), nullptr); },
         DID_CANCEL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.act), c.result) << c.how;
    }
}

// Enter presses the push button that has the focus; with the focus on
// anything else it presses the default button, and a dialog without one
// ignores it.
TEST_F(DialogTest, EnterPressesTheFocusedPushButtonElseTheDefault) {
    constexpr ULONG no_default_id = 501, help_button = 107;
    register_dialog(
        0, no_default_id,
        {"No default",
         FCF_TITLEBAR | FCF_DLGBORDER,
         0,
         0,
         120,
         60,
         {
             {WC_ENTRYFIELD, "", entry, 4, 40, 100, 10, WS_VISIBLE | ES_MARGIN, "", CLR_DEFAULT},
             {WC_BUTTON, "Cancel", DID_CANCEL, 4, 4, 40, 14, WS_VISIBLE | BS_PUSHBUTTON, "",
              CLR_DEFAULT},
             {WC_BUTTON, "Help", help_button, 50, 4, 40, 14, WS_VISIBLE | BS_PUSHBUTTON, "",
              CLR_DEFAULT},
         }});
    struct Case {
        ULONG dialog;
        ULONG focus;
        std::vector<ULONG> commands;
    };
    const Case cases[] = {
        {dialog_id, DID_CANCEL, {DID_CANCEL}},
        {dialog_id, DID_OK, {DID_OK}},
        {dialog_id, entry, {DID_OK}},
        {dialog_id, check, {DID_OK}},
        {no_default_id, help_button, {help_button}},
        {no_default_id, entry, {}},
    };
    for (const Case& c : cases) {
        commands.clear();
        test_on_next_dialog([&c](HWND dlg) {
            HWND focus = WinWindowFromID(dlg, c.focus);
            test_click_focus(focus);
            ASSERT_EQ(WinQueryFocus(HWND_DESKTOP), focus);
            test_type_key(focus, VK_NEWLINE, 0);
            test_process_messages();
            if (commands.empty()) {
                WinDismissDlg(dlg, DID_ERROR);
            }
        });
        WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, dialog_proc, 0, c.dialog, nullptr);
        EXPECT_EQ(commands, c.commands) << "dialog " << c.dialog << ", focus on " << c.focus;
    }
}

TEST_F(DialogTest, ControlsSitAtTheirDialogUnitsFromTheBottomLeft) {
    run([](HWND dlg) {
        POINTL where[2] = {{4, 4}, {40, 14}};
        ASSERT_TRUE(WinMapDlgPoints(dlg, where, 2, TRUE));
        SWP ok;
        ASSERT_TRUE(WinQueryWindowPos(WinWindowFromID(dlg, DID_OK), &ok));
        EXPECT_EQ(ok.x, where[0].x);
        EXPECT_EQ(ok.y, where[0].y);
        EXPECT_EQ(ok.cx, where[1].x);
        EXPECT_EQ(ok.cy, where[1].y);
        POINTL back = where[1];
        WinMapDlgPoints(dlg, &back, 1, FALSE);
        EXPECT_NEAR(back.x, 40, 1);
        EXPECT_NEAR(back.y, 14, 1);
        RECTL rect;
        WinQueryWindowRect(dlg, &rect);
        POINTL size{200, 150};
        WinMapDlgPoints(dlg, &size, 1, TRUE);
        EXPECT_EQ(rect.xRight, size.x);
        EXPECT_EQ(rect.yTop, size.y);
        WinDismissDlg(dlg, 1);
    });
}

TEST_F(DialogTest, IconsGroupBoxesAndPresentationFontsShow) {
    register_icon(0, 1, {{"rrrr", "rrrr", "rrrr", "rrrr"}, {{'r', 0xFF0000}}});
    register_dialog(
        0, 501,
        {"Product Information",
         FCF_BORDER,
         0,
         0,
         100,
         60,
         {{WC_STATIC, "#1", 1, 8, 40, 10, 10, WS_VISIBLE | SS_ICON, "", CLR_DEFAULT},
          {WC_STATIC, "Files", 2, 4, 4, 90, 30, WS_VISIBLE | SS_GROUPBOX, "", CLR_DEFAULT},
          {WC_STATIC, "Talven", 3, 40, 44, 50, 10, WS_VISIBLE | SS_TEXT | DT_CENTER,
           "12.Times New Roman Bold", CLR_RED},
          {WC_STATIC, "Version", 4, 40, 34, 50, 10, WS_VISIBLE | SS_TEXT | DT_CENTER,
           "12.Tms Rmn Bold Italic", CLR_RED}}});
    std::string path = dir + "/dialog.png";
    test_on_next_dialog([&](HWND dlg) {
        EXPECT_EQ(item_text(dlg, 2), "Files");
        EXPECT_EQ(item_text(dlg, 3), "Talven");
        // Faces a Linux desktop lacks are drawn in an installed serif family.
        struct FontCase {
            ULONG item;
            bool italic;
        };
        for (FontCase c : {FontCase{3, false}, FontCase{4, true}}) {
            ShownFont font = test_control_font(WinWindowFromID(dlg, c.item));
            EXPECT_EQ(font.family, "DejaVu Serif") << c.item;
            EXPECT_EQ(font.points, 12) << c.item;
            EXPECT_TRUE(font.bold) << c.item;
            EXPECT_EQ(font.italic, c.italic) << c.item;
        }
        SWP icon;
        ASSERT_TRUE(WinQueryWindowPos(WinWindowFromID(dlg, 1), &icon));
        RECTL rect;
        WinQueryWindowRect(dlg, &rect);
        ASSERT_TRUE(test_grab_window(dlg, path));
        QImage shot(QString::fromStdString(path));
        ASSERT_FALSE(shot.isNull());
        // The icon's first pixel row and column, counted from the dialog's top.
        EXPECT_EQ(shot.pixelColor(icon.x, rect.yTop - icon.y - icon.cy), QColor(255, 0, 0));
        WinDismissDlg(dlg, 1);
    });
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, 501, nullptr), 1u);
}

TEST_F(DialogTest, MissingTemplateIsAnError) {
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, dialog_proc, 0, 999, nullptr), DID_ERROR);
    EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, dialog_proc, 0, 999, nullptr), 0u);
}

TEST_F(DialogTest, ModelessDialogStaysUntilDestroyed) {
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, dialog_proc, 0, dialog_id, nullptr);
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(WinIsWindowVisible(dlg));
    test_press_key(dlg, VK_ESC, 0);
    test_process_messages();
    EXPECT_EQ(commands, (std::vector<ULONG>{DID_CANCEL}));
    EXPECT_FALSE(WinIsWindowVisible(dlg));
    EXPECT_TRUE(WinIsWindow(hab, dlg));
    EXPECT_TRUE(WinDestroyWindow(dlg));
    EXPECT_FALSE(WinIsWindow(hab, dlg));
}

TEST_F(DialogTest, OwnedDialogOpensAtItsPlaceFromTheOwnersCorner) {
    HWND owner = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, dialog_proc, 0, dialog_id, nullptr);
    ASSERT_NE(owner, 0u);
    WinSetWindowPos(owner, HWND_TOP, 120, 90, 0, 0, SWP_MOVE);
    register_dialog(0, 503, {"Owned", FCF_TITLEBAR, 10, 6, 40, 20, {}});
    SWP place{};
    POINTL offset{10, 6};
    test_on_next_dialog([&](HWND dlg) {
        WinQueryWindowPos(dlg, &place);
        WinMapDlgPoints(dlg, &offset, 1, TRUE);
        WinDismissDlg(dlg, 1);
    });
    WinDlgBox(HWND_DESKTOP, owner, nullptr, 0, 503, nullptr);
    SWP corner{};
    WinQueryWindowPos(owner, &corner);
    EXPECT_NEAR(corner.x, 120, 4);
    EXPECT_EQ(place.x - corner.x, offset.x);
    EXPECT_EQ(place.y - corner.y, offset.y);
    WinDestroyWindow(owner);
}

TEST_F(DialogTest, ClicksReachOnlyEnabledControlsThatShow) {
    run([](HWND dlg) {
        HWND box = WinWindowFromID(dlg, check);
        test_click(box);
        EXPECT_EQ(SHORT1FROMMR(WinSendMsg(box, BM_QUERYCHECK, nullptr, nullptr)), 1);
        WinEnableControl(dlg, check, FALSE);
        test_click(box);
        EXPECT_EQ(SHORT1FROMMR(WinSendMsg(box, BM_QUERYCHECK, nullptr, nullptr)), 1)
            << "a disabled check box keeps its state";
        WinEnableControl(dlg, check, TRUE);
        WinShowWindow(box, FALSE);
        test_click(box);
        EXPECT_EQ(SHORT1FROMMR(WinSendMsg(box, BM_QUERYCHECK, nullptr, nullptr)), 1);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].id, check);
        EXPECT_EQ(notices[0].code, BN_CLICKED);
        test_click(WinWindowFromID(dlg, DID_CANCEL));
    });
    EXPECT_EQ(commands, (std::vector<ULONG>{DID_CANCEL}));
}

TEST_F(DialogTest, TemplateTextLimitKeepsLongerTexts) {
    std::string long_text(100, 'd');
    register_dialog(
        0, 502,
        {"Limits",
         FCF_TITLEBAR | FCF_DLGBORDER,
         0,
         0,
         200,
         40,
         {{WC_ENTRYFIELD, long_text, 1, 4, 20, 190, 10, WS_VISIBLE, "", CLR_DEFAULT, 260},
          {WC_ENTRYFIELD, long_text, 2, 4, 4, 190, 10, WS_VISIBLE, "", CLR_DEFAULT}}});
    test_on_next_dialog([&](HWND dlg) {
        EXPECT_EQ(item_text(dlg, 1), long_text);
        EXPECT_EQ(item_text(dlg, 2), long_text.substr(0, 32)) << "no limit given: 32";
        std::string longer(300, 'e');
        WinSetDlgItemText(dlg, 1, longer.c_str());
        char buffer[400] = {};
        WinQueryDlgItemText(dlg, 1, sizeof buffer, buffer);
        EXPECT_EQ(std::string(buffer), longer.substr(0, 260));
        WinDismissDlg(dlg, 1);
    });
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, 502, nullptr), 1u);
}

// ---- Message boxes --------------------------------------------------------------

TEST_F(WindowTest, MessageBoxesTakeAnswersGivenInAdvanceOrTheirDefault) {
    struct Case {
        ULONG style;
        ULONG answer_given;  // 0: none
        ULONG expected;
    };
    const Case cases[] = {
        {MB_OK | MB_ERROR, 0, MBID_OK},
        {MB_OKCANCEL | MB_ERROR, 0, MBID_OK},
        {MB_OKCANCEL | MB_ERROR | MB_DEFBUTTON2, 0, MBID_CANCEL},
        {MB_OKCANCEL | MB_WARNING, MBID_CANCEL, MBID_CANCEL},
        {MB_OKCANCEL | MB_WARNING | MB_DEFBUTTON2, MBID_OK, MBID_OK},
    };
    test_clear_message_boxes();
    for (const Case& c : cases) {
        if (c.answer_given) {
            test_answer_message_box(c.answer_given);
        }
        EXPECT_EQ(
            WinMessageBox(HWND_DESKTOP, 77, "Error 21 Cannot open File", "BUILD.MAK", 0, c.style),
            c.expected)
            << "style " << c.style;
    }
    ASSERT_EQ(test_message_boxes().size(), 5u);
    const ShownBox& box = test_message_boxes()[3];
    EXPECT_EQ(box.owner, 77u);
    EXPECT_EQ(box.caption, "BUILD.MAK");
    EXPECT_EQ(box.text, "Error 21 Cannot open File");
    EXPECT_EQ(box.style, MB_OKCANCEL | MB_WARNING);
    EXPECT_EQ(box.answer, MBID_CANCEL);
}

class UnattendedTest : public WindowTest {
protected:
    void SetUp() override {
        answer_without_user = false;
        WindowTest::SetUp();
    }
};

TEST_F(UnattendedTest, BoxesGoToStandardErrorAndTakeTheirDefault) {
    testing::internal::CaptureStderr();
    set_boxes_to_stderr(true);
    ULONG ok = WinMessageBox(HWND_DESKTOP, 0, "Memory allocate Failed! Exit", "FATAL Error 31", 0,
                             MB_OK | MB_ERROR);
    ULONG cancel = WinMessageBox(HWND_DESKTOP, 0, "Installation Error !", "C:\\X: 5", 0,
                                 MB_OKCANCEL | MB_ERROR | MB_DEFBUTTON2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, MBID_OK);
    EXPECT_EQ(cancel, MBID_CANCEL);
    EXPECT_EQ(err,
              "FATAL Error 31: Memory allocate Failed! Exit\n"
              "C:\\X: 5: Installation Error !\n");
}

TEST_F(WindowTest, FileDialogAnswersTheGivenPathOrCancels) {
    test_answer_file_dialog("C:\\PROJ\\BUILD.MAK");
    test_answer_file_dialog("");
    char title[] = "Open File";
    FILEDLG fd{};
    fd.cbSize = sizeof fd;
    fd.fl = FDS_OPEN_DIALOG | FDS_CENTER;
    fd.pszTitle = title;
    ASSERT_NE(WinFileDlg(HWND_DESKTOP, 0, &fd), 0u);
    EXPECT_EQ(fd.lReturn, static_cast<LONG>(DID_OK));
    EXPECT_STREQ(fd.szFullFile, "C:\\PROJ\\BUILD.MAK");
    FILEDLG second{};
    second.pszTitle = title;
    ASSERT_NE(WinFileDlg(HWND_DESKTOP, 0, &second), 0u);
    EXPECT_EQ(second.lReturn, static_cast<LONG>(DID_CANCEL));
    EXPECT_EQ(test_file_dialog_titles(), (std::vector<std::string>{"Open File", "Open File"}));
}

// ---- Modal windows ended by their user --------------------------------------------

// Each box and dialog is shown for real and ended by a key or a click through
// the window system's input; its caller must go on at once, without waiting
// for some later message.
TEST_F(DialogTest, BoxesAndDialogsEndedByTheirUserReturnAtOnce) {
    struct Case {
        const char* how;
        std::function<void()> input;
        std::function<ULONG()> open;
        ULONG expected;
    };
    auto box = [](ULONG style) {
        return [style] {
            return WinMessageBox(HWND_DESKTOP, 0, "Error 21 Cannot open File", "BUILD.MAK", 0,
                                 style);
        };
    };
    auto dialog = [] {
        return WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, dialog_proc, 0, dialog_id, nullptr);
    };
    const Case cases[] = {
        {"Enter on an OK box", [] { test_user_keys_next_modal("", VK_NEWLINE, 0); },
         box(MB_OK | MB_ERROR), MBID_OK},
        {"ESC on an OK/Cancel box", [] { test_user_keys_next_modal("", VK_ESC, 0); },
         box(MB_OKCANCEL | MB_WARNING), MBID_CANCEL},
        {"a click on No", [] { test_user_clicks_next_modal("No"); }, box(MB_YESNO | MB_QUERY),
         MBID_NO},
        {"Enter in a dialog", [] { test_user_keys_next_modal("", VK_NEWLINE, 0); }, dialog, DID_OK},
        {"ESC in a dialog", [] { test_user_keys_next_modal("", VK_ESC, 0); }, dialog, DID_CANCEL},
        {"a click on a dialog's Cancel", [] { test_user_clicks_next_modal("Cancel"); }, dialog,
         DID_CANCEL},
    };
    for (const Case& c : cases) {
        int stalls = test_modal_stalls();
        c.input();
        EXPECT_EQ(c.open(), c.expected) << c.how;
        EXPECT_EQ(test_modal_stalls(), stalls) << c.how << ": the caller waited for a message";
        test_process_messages();
    }
}

// In a Yes/No box Enter presses the button that has the focus, and Alt with
// the underlined letter presses its button.
TEST_F(DialogTest, YesNoBoxAnswersTheFocusedButtonAndTheLetters) {
    struct Case {
        const char* how;
        std::vector<UserStep> steps;
        ULONG expected;
    };
    const Case cases[] = {
        {"Enter", {{"", "", VK_NEWLINE, 0}}, MBID_NO},
        {"Tab to Yes, Enter", {{"", "", VK_TAB, KC_SHIFT}, {"", "", VK_NEWLINE, 0}}, MBID_YES},
        {"Alt+Y", {{"", "", 'y', KC_CHAR | KC_ALT}}, MBID_YES},
        {"Alt+N", {{"", "", 'n', KC_CHAR | KC_ALT}}, MBID_NO},
    };
    for (const Case& c : cases) {
        test_user_steps_next_modal(c.steps);
        EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, "A build is running. Stop it and close?",
                                "Talven Utility", 0, MB_YESNO | MB_QUERY | MB_DEFBUTTON2),
                  c.expected)
            << c.how;
        test_process_messages();
    }
}

// A user who clicks a check box and then presses Enter: the box tells its
// owner of the click, and the dialog ends at once with the Enter.
TEST_F(DialogTest, AUserDoesSeveralThingsInOneDialog) {
    test_user_steps_next_modal({{"Test", "", 0, 0}, {"", "", VK_NEWLINE, 0}});
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, dialog_proc, 0, dialog_id, nullptr), DID_OK);
    EXPECT_EQ(test_modal_stalls(), 0) << "the caller waited for a message";
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].id, check);
    EXPECT_EQ(notices[0].code, BN_CLICKED);
    EXPECT_EQ(commands, (std::vector<ULONG>{DID_OK}));
}

// A centred file dialog of the kind (FDS_OPEN_DIALOG, FDS_SAVEAS_DIALOG),
// titled "Open File", that starts in C:\.
FILEDLG file_dialog_in_c(ULONG kind) {
    static char title[] = "Open File";
    FILEDLG fd{};
    fd.cbSize = sizeof fd;
    fd.fl = kind | FDS_CENTER;
    fd.pszTitle = title;
    std::strcpy(fd.szFullFile, "C:\\");
    return fd;
}

TEST_F(DialogTest, FileDialogEndedByItsUserReturnsTheTypedFileAtOnce) {
    std::ofstream(dir + "/build.mak") << "x";
    test_set_drive_map(("C=" + dir).c_str());
    test_user_keys_next_modal("build.mak", VK_NEWLINE, 0);
    FILEDLG fd = file_dialog_in_c(FDS_OPEN_DIALOG);
    ASSERT_NE(WinFileDlg(HWND_DESKTOP, 0, &fd), 0u);
    EXPECT_EQ(test_modal_stalls(), 0) << "the caller waited for a message";
    EXPECT_EQ(fd.lReturn, static_cast<LONG>(DID_OK));
    EXPECT_STREQ(fd.szFullFile, "C:\\build.mak");
    EXPECT_FALSE(test_popup_open()) << "the name completion stayed on the screen";
}

// The Open and Save file dialogs list their files with the name, size, type
// and date columns whole.
TEST_F(DialogTest, FileDialogsShowEveryColumnWhole) {
    std::ofstream(dir + "/a makefile with a rather long name.mak") << std::string(3000, 'x');
    std::ofstream(dir + "/build.mak") << "x";
    test_set_drive_map(("C=" + dir).c_str());
    for (ULONG kind : {FDS_OPEN_DIALOG, FDS_SAVEAS_DIALOG}) {
        std::string why;
        bool whole = false;
        test_on_next_file_dialog([&] { whole = test_file_columns_whole(why); });
        test_user_keys_next_modal("", VK_ESC, 0);
        FILEDLG fd = file_dialog_in_c(kind);
        WinFileDlg(HWND_DESKTOP, 0, &fd);
        EXPECT_TRUE(whole) << (kind == FDS_OPEN_DIALOG ? "Open: " : "Save: ") << why;
        test_process_messages();
    }
}

}  // namespace
