#include "ui/user_menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/names.h"
#include "language/text_store.h"
#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/services.h"
#include "ui/testing/main_window_fixture.h"

namespace {

using UserMenus = MainWindowTest;

struct ShownItem {
    USHORT id;
    std::string text;
    bool operator==(const ShownItem&) const = default;
};

// Lets GoogleTest print readable items when a comparison fails.
std::ostream& operator<<(std::ostream& out, const ShownItem& item) {
    return out << item.id << " \"" << item.text << '"';
}

// The Menus pull-down's items in their order.
std::vector<ShownItem> menus_items() {
    MENUITEM menus = {};
    // The bar is asked for the Menus item only to get the window of its pull-down, which the later
    // messages go to.
    WinSendMsg(menu_bar, MM_QUERYITEM, MPFROM2SHORT(menu_menus, TRUE), MPFROMP(&menus));
    std::vector<ShownItem> items;
    ULONG count = LONGFROMMR(WinSendMsg(menus.hwndSubMenu, MM_QUERYITEMCOUNT, nullptr, nullptr));
    for (ULONG pos = 0; pos < count; ++pos) {
        MENUITEM item = {};
        WinSendMsg(menus.hwndSubMenu, MM_QUERYITEMBYPOS, MPFROMLONG(pos), MPFROMP(&item));
        // The position gives the id and the id gives the text, so two items with one id would show
        // the same text here.
        items.push_back({item.id, test_menu_item_text(frame_window, item.id)});
    }
    return items;
}

// Opens a file through File > Open or File > Open Append as the user would.
void choose_file(USHORT command, const std::string& drive_path) {
    // The answer is queued first, because the file dialog runs while the command is being handled.
    test_answer_file_dialog(drive_path);
    test_choose_menu_item(frame_window, command);
    test_process_messages();
}

void choose_user_menu(ULONG menu_id) {
    test_choose_menu_item(frame_window, static_cast<USHORT>(first_user_menu_command + menu_id));
    test_process_messages();
}

// The state of the nth option of a menu.
ULONG option_state(ULONG menu_id, ULONG n) {
    ULONG option_id = 0, count = 0;
    Entry* record = nullptr;
    // 99 stands for an option that was not found; no makefile here uses it as a state. n counts
    // from 0.
    return nth_menu_option(menu_id, option_id, record, n, count) ? record_state(*record) : 99;
}

// The options start in different states, 0 for id 11 and 1 for id 21, so a state that was reset
// can be told from one that was merely cleared.
const char two_menus[] =
    "^menu(1, Debug) { (11, Symbols, 0); }\r\n^menu(2, Target) { (21, Release, 1); }\r\n";

TEST_F(UserMenus, EachMenuBecomesAnItemAtTheEndOfTheMenusPullDown) {
    start({drive_path(write_file("build.mak", two_menus))});
    EXPECT_EQ(menus_items(), (std::vector<ShownItem>{{8001, "Debug"}, {8002, "Target"}}));
}

// File > Open replaces the previous makefile's items with the new one's;
// Open Append keeps them, and a menu the appended text defines again moves
// to the end with its current title.
TEST_F(UserMenus, OpenReplacesTheItemsAndAppendKeepsThem) {
    struct LoadCase {
        const char* what;
        USHORT command;
        const char* makefile;
        std::vector<ShownItem> items;
    };
    const LoadCase loads[] = {
        {"the same makefile again", cmd_open, two_menus, {{8001, "Debug"}, {8002, "Target"}}},
        {"both menus in the other order, one retitled",
         cmd_open,
         "^menu(2, Target) { }\r\n^menu(1, Symbols) { }\r\n",
         {{8002, "Target"}, {8001, "Symbols"}}},
        {"only a third menu", cmd_open, "^menu(3, Trace) { }\r\n", {{8003, "Trace"}}},
        {"a fourth menu appended",
         cmd_open_append,
         "^menu(4, Extra) { }\r\n",
         {{8003, "Trace"}, {8004, "Extra"}}},
        {"no menu at all", cmd_open, "^vars { A = 1; }\r\n", {}},
    };
    start({drive_path(write_file("build.mak", two_menus))});
    for (const LoadCase& load : loads) {
        choose_file(load.command, drive_path(write_file("next.mak", load.makefile)));
        EXPECT_EQ(menus_items(), load.items) << load.what;
    }
}

// A menu's command that comes after another makefile was opened (its item
// is gone, but the command can still arrive) opens nothing.
TEST_F(UserMenus, TheCommandOfAMenuNoLongerLoadedOpensNothing) {
    start({drive_path(write_file("build.mak", two_menus))});
    choose_file(cmd_open, drive_path(write_file("next.mak", "^menu(2, Target) { }\r\n")));
    ASSERT_EQ(menus_items(), (std::vector<ShownItem>{{8002, "Target"}}));
    bool opened = false;
    test_on_next_dialog([&opened](HWND dialog) {
        opened = true;
        WinDismissDlg(dialog, FALSE);
    });
    WinSendMsg(client_window, WM_COMMAND, MPFROMSHORT(first_user_menu_command + 1),
               MPFROM2SHORT(CMDSRC_MENU, FALSE));
    test_process_messages();
    EXPECT_FALSE(opened);
    test_on_next_dialog({});
}

// Position and size are in pixels, with the origin at the dialog's lower left corner.
struct PlacedBox {
    LONG x, y, cx, cy;
    ULONG checked;
    std::string label;
    bool operator==(const PlacedBox&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PlacedBox& box) {
    return out << '"' << box.label << "\" at " << box.x << ',' << box.y << " size " << box.cx << 'x'
               << box.cy << " checked " << box.checked;
}

// Works only while the dialog is open, so it is called from the dialog callbacks.
PlacedBox box_in(HWND dialog, ULONG id) {
    HWND box = WinWindowFromID(dialog, id);
    SWP place = {};
    WinQueryWindowPos(box, &place);
    char label[64] = {};
    WinQueryWindowText(box, sizeof label, label);
    ULONG checked = SHORT1FROMMR(WinSendMsg(box, BM_QUERYCHECK, nullptr, nullptr));
    return {place.x, place.y, place.cx, place.cy, checked, label};
}

// The first box sits just above Ok, each further one 10 dialog units higher,
// and the dialog, titled with the menu's title, grows by one box height per
// box and stands centred. Any state but 0 shows checked, as ^get reads it.
TEST_F(UserMenus, TheOptionsDialogHasOneCheckBoxPerOption) {
    // 65536 has all of its low 16 bits clear: passed on as a short it would show the box
    // unchecked, so Profile tests that the whole state is compared with 0. The empty menu covers a
    // dialog without boxes.
    start({drive_path(write_file("build.mak",
                                 "^menu(1, Debug) { (11, Symbols, 0); (12, Trace, 1); "
                                 "(13, Profile, 65536); }\r\n^menu(2, Empty) { }\r\n"))});
    struct DialogCase {
        ULONG menu;
        std::vector<std::string> labels;
        std::vector<ULONG> checked;
    };
    const DialogCase cases[] = {
        {1, {"Symbols", "Trace", "Profile"}, {0, 1, 1}},
        {2, {}, {}},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.menu);
        std::string title;
        std::vector<PlacedBox> boxes, expected;
        RECTL rectangle = {};
        SWP place = {};
        // Both are in dialog units until the callback converts them, which needs the open dialog.
        POINTL template_size = {128, 24}, box_size = {120, 10};
        std::vector<POINTL> origins;
        test_on_next_dialog([&](HWND dialog) {
            char text[64] = {};
            WinQueryWindowText(dialog, sizeof text, text);
            title = text;
            WinQueryWindowRect(dialog, &rectangle);
            WinQueryWindowPos(dialog, &place);
            WinMapDlgPoints(dialog, &template_size, 1, TRUE);
            WinMapDlgPoints(dialog, &box_size, 1, TRUE);
            for (size_t i = 0; i < c.labels.size(); ++i) {
                POINTL at = {4, 20 + 10 * static_cast<LONG>(i)};
                WinMapDlgPoints(dialog, &at, 1, TRUE);
                expected.push_back({at.x, at.y, box_size.x, box_size.y, c.checked[i], c.labels[i]});
                // Options 11, 12 and 13 have boxes 8011, 8012 and 8013, so the index can be added
                // to the first id.
                boxes.push_back(box_in(dialog, 8011 + static_cast<ULONG>(i)));
            }
            test_grab_window(dialog,
                             TALVEN_BINARY_DIR "/ui-options-" + std::to_string(c.menu) + ".png");
        });
        // The callback only looks; this key is what ends the dialog.
        test_user_keys_next_modal("", VK_ESC, 0);
        choose_user_menu(c.menu);
        EXPECT_EQ(title, c.menu == 1 ? "Debug" : "Empty");
        EXPECT_EQ(boxes, expected);
        LONG count = static_cast<LONG>(c.labels.size());
        EXPECT_EQ(rectangle.xRight, template_size.x);
        // Menu 1 has the template's height plus three boxes, menu 2 the template's height alone.
        EXPECT_EQ(rectangle.yTop, template_size.y + count * box_size.y);
        // The rectangle starts at 0, so its right and top edges are the dialog's width and height.
        EXPECT_EQ(place.x, (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - rectangle.xRight) / 2);
        EXPECT_EQ(place.y, (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - rectangle.yTop) / 2);
    }
}

// Labels and a title longer than the template's width: the boxes and the
// dialog grow so that every label and the title show whole.
TEST_F(UserMenus, TheOptionsDialogGrowsToShowLongLabelsAndItsTitle) {
    start({drive_path(
        write_file("build.mak",
                   "^menu(1, Options of the release build for the target system) {"
                   " (11, Write a map of every symbol of the linker into the listing, 0);"
                   " (12, Trace, 1); }\r\n"
                   "^menu(2, A title that is much longer than the dialog is wide) { }\r\n"))});
    for (ULONG menu : {1u, 2u}) {
        std::vector<bool> whole;
        test_on_next_dialog([&whole, menu](HWND dialog) {
            whole.push_back(test_shows_whole(dialog));
            if (menu == 1) {
                whole.push_back(test_shows_whole(WinWindowFromID(dialog, 8011)));
                whole.push_back(test_shows_whole(WinWindowFromID(dialog, 8012)));
            }
            test_grab_window(dialog,
                             TALVEN_BINARY_DIR "/ui-options-long-" + std::to_string(menu) + ".png");
        });
        test_user_keys_next_modal("", VK_ESC, 0);
        choose_user_menu(menu);
        EXPECT_EQ(whole, std::vector<bool>(menu == 1 ? 3 : 1, true)) << "menu " << menu;
    }
}

// Cancel, clicked or pressed with Enter, puts every option back as it was
// when the dialog opened, after any number of clicks.
TEST_F(UserMenus, CancelPutsBackTheStatesTheDialogOpenedWith) {
    start({drive_path(write_file(
        "build.mak", "^menu(1, Debug) { (11, Symbols, 0); (12, Trace, 1); (13, Map, 0); }\r\n"))});
    struct Case {
        const char* how;
        std::vector<UserStep> steps;
    };
    const Case cases[] = {
        {"a click on Cancel",
         {{"Symbols", "", 0, 0},
          {"Trace", "", 0, 0},
          {"Map", "", 0, 0},
          {"Map", "", 0, 0},
          {"Cancel", "", 0, 0}}},
        {"Shift+Tab from Symbols to Cancel and Enter",
         {{"Trace", "", 0, 0},
          {"Symbols", "", 0, 0},
          {"", "", VK_TAB, KC_SHIFT},
          {"", "", VK_NEWLINE, 0}}},
    };
    for (const Case& c : cases) {
        test_user_steps_next_modal(c.steps);
        choose_user_menu(1);
        EXPECT_EQ(option_state(1, 0), 0u) << c.how;
        EXPECT_EQ(option_state(1, 1), 1u) << c.how;
        EXPECT_EQ(option_state(1, 2), 0u) << c.how;
    }
    test_user_steps_next_modal({{"Symbols", "", 0, 0}, {"Ok", "", 0, 0}});
    choose_user_menu(1);
    EXPECT_EQ(option_state(1, 0), 1u) << "Ok keeps the click";
}

// A click is stored at once, so the dialog's way out does not matter: ESC
// keeps it too. A ^get in the action a rule's command names follows the box
// (in the command itself its ';' would count as the end of a dependency).
TEST_F(UserMenus, EveryClickChangesTheNextMakeHoweverTheDialogEnds) {
    start({drive_path(write_file("build.mak",
                                 "^menu(1, Debug) { (11, Symbols, 0); }\r\n"
                                 "^actions { compile = cc -c a.c ^get(11, -g, -O2); }\r\n"
                                 "^make(a.o, $compile\r\n, 1) { }\r\n"))});
    test_choose_menu_item(frame_window, cmd_test_make);
    test_process_messages();
    // The makefile's own state 0 selects -O2. The pane's whole text is compared here and below, so
    // output left from an earlier run would fail the test.
    EXPECT_EQ(pane_text(results_pane_window), "cc -c a.c -O2\n");
    struct EndCase {
        const char* how;
        UserStep end;
    };
    const EndCase ends[] = {
        {"ESC", {"", "", VK_ESC, 0}},
        {"Enter", {"", "", VK_NEWLINE, 0}},
        {"a click on Ok", {"Ok", "", 0, 0}},
    };
    // Follows the expected state: the three rounds store 1, 0 and 1, so the box is both checked
    // and cleared along the way.
    ULONG state = 0;
    for (const EndCase& end : ends) {
        SCOPED_TRACE(end.how);
        // The count is compared across the dialog, so one that the given steps failed to end is
        // noticed.
        int stalls = test_modal_stalls();
        test_user_steps_next_modal({{"Symbols", "", 0, 0}, end.end});
        choose_user_menu(1);
        EXPECT_EQ(test_modal_stalls(), stalls) << "the dialog did not end at once";
        state = 1 - state;
        EXPECT_EQ(option_state(1, 0), state);
        test_choose_menu_item(frame_window, cmd_test_make);
        test_process_messages();
        EXPECT_EQ(pane_text(results_pane_window), state ? "cc -c a.c -g\n" : "cc -c a.c -O2\n");
        // No check box reports 99, so a callback that never ran also fails the comparison.
        ULONG shown = 99;
        test_on_next_dialog([&shown](HWND dialog) {
            shown = SHORT1FROMMR(WinSendDlgItemMsg(dialog, 8011, BM_QUERYCHECK, nullptr, nullptr));
        });
        test_user_keys_next_modal("", VK_ESC, 0);
        choose_user_menu(1);
        EXPECT_EQ(shown, state) << "the next open shows the stored state";
    }
}

// Lookups by id find the first record: a box whose option repeats an earlier
// option's id changes that earlier record.
TEST_F(UserMenus, AnOptionWithAnEarlierRecordsIdChangesThatRecord) {
    // Both options have id 11, so each menu's dialog has a box 8011. Clicking Release looks up 11
    // and finds Symbols, the earlier record; Release itself stays 0.
    start({drive_path(write_file(
        "build.mak",
        "^menu(1, Debug) { (11, Symbols, 0); }\r\n^menu(2, Target) { (11, Release, 0); }\r\n"))});
    test_user_steps_next_modal({{"Release", "", 0, 0}, {"", "", VK_NEWLINE, 0}});
    choose_user_menu(2);
    EXPECT_EQ(option_state(1, 0), 1u);
    EXPECT_EQ(option_state(2, 0), 0u);
}

TEST_F(UserMenus, LoadingAgainBringsBackTheStatesOfTheText) {
    std::string makefile = drive_path(write_file("build.mak", two_menus));
    start({makefile});
    // Sets Symbols to 1, unlike the 0 in the text, so that the next load has something to undo.
    test_user_steps_next_modal({{"Symbols", "", 0, 0}, {"", "", VK_ESC, 0}});
    choose_user_menu(1);
    ASSERT_EQ(option_state(1, 0), 1u);
    // The appended text defines no menu, so the states checked next can only come from the first
    // makefile's text.
    choose_file(cmd_open_append, drive_path(write_file("more.mak", "commentary\r\n")));
    EXPECT_EQ(option_state(1, 0), 0u);
    EXPECT_EQ(option_state(2, 0), 1u);
    // The load went over both menus again, and neither item was doubled.
    EXPECT_EQ(menus_items(), (std::vector<ShownItem>{{8001, "Debug"}, {8002, "Target"}}));
}

// 8000 + an id above 57535 would wrap round in 16 bits onto another command
// (59537 onto Open) or control: such a menu gets no item, such an option no
// box, and the status pane says why.
TEST_F(UserMenus, IdsWhoseItemWouldNotFitGetNoneAndALine) {
    // 57535 is the largest id that fits, 57535 + 8000 = 65535. One more gives 65536, which is 0 in
    // 16 bits, and 59537 gives 67537, which is 2001.
    start({drive_path(
        write_file("build.mak",
                   "^menu(59537, Wrapped) { }\r\n"
                   "^menu(57535, Last) { (57536, Beyond, 0); (12, Within, 0); }\r\n"))});
    EXPECT_EQ(menus_items(), (std::vector<ShownItem>{{65535, "Last"}}));
    std::string status = pane_text(status_pane_window);
    EXPECT_NE(status.find("Menu id above 57535 -> Wrapped\n"), std::string::npos) << status;
    EXPECT_NE(status.find("Option id above 57535 -> Beyond\n"), std::string::npos) << status;
    PlacedBox within = {};
    // Both start at 1 so that the checks for 0 fail if the callback never runs.
    HWND beyond = 1, wrapped = 1;
    POINTL first = {4, 20};
    test_on_next_dialog([&](HWND dialog) {
        within = box_in(dialog, 8012);
        WinMapDlgPoints(dialog, &first, 1, TRUE);
        beyond = WinWindowFromID(dialog, 8000 + 57536);
        // Looks under the wrapped id 0 as well, where a box made without the range check would be.
        wrapped = WinWindowFromID(dialog, (8000 + 57536) & 0xFFFF);
    });
    test_user_keys_next_modal("", VK_ESC, 0);
    choose_user_menu(57535);
    EXPECT_EQ(within.label, "Within");
    // Within is the menu's second option but takes the first place, because the skipped Beyond
    // uses up no row.
    EXPECT_EQ(within.y, first.y) << "the box stands first";
    EXPECT_EQ(beyond, 0u);
    EXPECT_EQ(wrapped, 0u);
}

}  // namespace
