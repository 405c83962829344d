#include "ui/fixed_dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "language/text_store.h"
#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/services.h"
#include "ui/testing/main_window_fixture.h"

namespace {

using FixedDialogs = MainWindowTest;

std::string item_text(HWND dialog, ULONG id) {
    char text[64] = {};
    WinQueryDlgItemText(dialog, id, sizeof text, text);
    return text;
}

TEST(StatisticFormat, EightHexDigitsWithAPrefixUnlessZero) {
    struct FormatCase {
        ULONG value;
        const char* shown;
    };
    const FormatCase cases[] = {
        {0, "00000000"},
        {1001, "0x000003e9"},
        {4096, "0x00001000"},
        {0xFFFFFFFFu, "0xffffffff"},
    };
    for (const FormatCase& c : cases) {
        char text[16];
        format_statistic(c.value, text);
        EXPECT_STREQ(text, c.shown) << c.value;
    }
}

// The six fields as the dialog shows them, with its title and version label.
struct StatisticsShown {
    std::string title;
    std::string version;
    std::vector<std::string> values;
};

// Opens Statistics from the menu, copies its texts while it is up and ends it with Enter. The
// callback holds shown by reference, which works because the dialog opens and closes before this
// function returns.
StatisticsShown show_statistics_as_the_user_does() {
    StatisticsShown shown;
    test_on_next_dialog([&shown](HWND dialog) {
        char title[64] = {};
        WinQueryWindowText(dialog, sizeof title, title);
        shown.title = title;
        shown.version = item_text(dialog, version_label_item);
        // Relies on the six field ids being consecutive, in the order makefile, work area, string
        // table, each with its size before its committed figure. The indexes the tests use in
        // values follow from this.
        for (ULONG id = statistics_makefile_size; id <= statistics_stringtable_alloc; ++id) {
            shown.values.push_back(item_text(dialog, id));
        }
        test_grab_window(dialog, TALVEN_BINARY_DIR "/ui-statistics.png");
    });
    test_user_keys_next_modal("", VK_NEWLINE, 0);
    test_choose_menu_item(frame_window, cmd_statistics);
    test_process_messages();
    return shown;
}

// Formats an expected figure with the code under test, for regions whose size the test does not
// fix; the format itself is checked against literals in StatisticFormat.
std::string shown(ULONG value) {
    char text[16];
    format_statistic(value, text);
    return text;
}

TEST_F(FixedDialogs, StatisticsRightAfterStartShowZeroSixTimes) {
    start();
    StatisticsShown statistics = show_statistics_as_the_user_does();
    EXPECT_EQ(statistics.title, "Talven Statistics");
    EXPECT_EQ(statistics.version, "R1.00.22.B.5F");
    EXPECT_EQ(statistics.values, std::vector<std::string>(6, "00000000"));
}

// 1000 bytes of text and the end mark, in the one page committed for them.
TEST_F(FixedDialogs, StatisticsAfterAThousandByteMakefile) {
    std::string text = "^vars { A = 1; }\r\n";
    // The first line is 18 bytes with its CR and LF, so 982 times x brings the text to 1000. With
    // the end mark that is 1001, or 0x3e9.
    text += std::string(1000 - text.size(), 'x');
    start({drive_path(write_file("build.mak", text))});
    StatisticsShown statistics = show_statistics_as_the_user_does();
    EXPECT_EQ(statistics.values,
              (std::vector<std::string>{"0x000003e9", "0x00001000", shown(work_area.size),
                                        shown(work_area.committed), shown(string_table.size),
                                        shown(string_table.committed)}));
    // The comparison above would also hold if the work area were still empty, as both sides read
    // the same global; this check rules that out.
    EXPECT_NE(statistics.values[2], "00000000") << "the variable has its entry";
}

TEST_F(FixedDialogs, StatisticsHelpShowsPanel404AndOkEndsIt) {
    start();
    ASSERT_TRUE(help_available);
    int stalls = test_modal_stalls();
    // Help comes first and must leave the dialog open, or there would be no Ok left to click.
    test_user_steps_next_modal({{"Help", "", 0, 0}, {"Ok", "", 0, 0}});
    test_choose_menu_item(frame_window, cmd_statistics);
    test_process_messages();
    EXPECT_EQ(test_modal_stalls(), stalls) << "the dialog did not end at once";
    ASSERT_FALSE(test_help_shown().empty());
    EXPECT_EQ(test_help_shown().back().panel, panel_statistics);
}

// Two controls of a dialog either lie one inside the other (a label in its
// group box or panel) or apart: none covers part of another.
TEST_F(FixedDialogs, NoControlCoversPartOfAnother) {
    start();
    struct Case {
        const char* name;
        USHORT command;
    };
    const Case cases[] = {
        {"Product Information", cmd_product_information},
        {"Statistics", cmd_statistics},
    };
    for (const Case& c : cases) {
        std::vector<SWP> places;
        std::vector<USHORT> ids;
        test_on_next_dialog([&](HWND dialog) {
            for (HWND child = WinQueryWindow(WinWindowFromID(dialog, DID_OK), QW_BOTTOM); child;
                 child = WinQueryWindow(child, QW_NEXT)) {
                SWP place = {};
                WinQueryWindowPos(child, &place);
                places.push_back(place);
                ids.push_back(WinQueryWindowUShort(child, QWS_ID));
            }
        });
        test_user_keys_next_modal("", VK_ESC, 0);
        test_choose_menu_item(frame_window, c.command);
        test_process_messages();
        ASSERT_GT(places.size(), 3u) << c.name;
        auto inside = [](const SWP& a, const SWP& b) {
            return a.x >= b.x && a.y >= b.y && a.x + a.cx <= b.x + b.cx && a.y + a.cy <= b.y + b.cy;
        };
        auto apart = [](const SWP& a, const SWP& b) {
            return a.x + a.cx <= b.x || b.x + b.cx <= a.x || a.y + a.cy <= b.y || b.y + b.cy <= a.y;
        };
        for (size_t i = 0; i < places.size(); ++i) {
            for (size_t j = i + 1; j < places.size(); ++j) {
                const SWP& a = places[i];
                const SWP& b = places[j];
                EXPECT_TRUE(inside(a, b) || inside(b, a) || apart(a, b))
                    << c.name << ": " << ids[i] << " at " << a.x << "," << a.y << " " << a.cx << "x"
                    << a.cy << " and " << ids[j] << " at " << b.x << "," << b.y << " " << b.cx
                    << "x" << b.cy;
            }
        }
    }
}

// The six values are shown in the dialog's own font, as the version label
// and the group labels are.
TEST_F(FixedDialogs, StatisticsValuesShowInTheDialogsFont) {
    start();
    std::vector<ShownFont> fonts;
    ShownFont dialog_font = {};
    test_on_next_dialog([&](HWND dialog) {
        dialog_font = test_control_font(WinWindowFromID(dialog, version_label_item));
        for (ULONG id = statistics_makefile_size; id <= statistics_stringtable_alloc; ++id) {
            fonts.push_back(test_control_font(WinWindowFromID(dialog, id)));
        }
    });
    test_user_keys_next_modal("", VK_ESC, 0);
    test_choose_menu_item(frame_window, cmd_statistics);
    test_process_messages();
    ASSERT_EQ(fonts.size(), 6u);
    for (const ShownFont& font : fonts) {
        EXPECT_EQ(font.family, dialog_font.family);
        EXPECT_EQ(font.points, dialog_font.points);
    }
}

// The system menu's pull-down and its items, in order.
std::vector<MENUITEM> system_menu_items() {
    MENUITEM first = {};
    WinSendMsg(WinWindowFromID(frame_window, FID_SYSMENU), MM_QUERYITEMBYPOS, MPFROMLONG(0),
               MPFROMP(&first));
    std::vector<MENUITEM> items;
    ULONG count = LONGFROMMR(WinSendMsg(first.hwndSubMenu, MM_QUERYITEMCOUNT, nullptr, nullptr));
    for (ULONG pos = 0; pos < count; ++pos) {
        MENUITEM item = {};
        WinSendMsg(first.hwndSubMenu, MM_QUERYITEMBYPOS, MPFROMLONG(pos), MPFROMP(&item));
        items.push_back(item);
    }
    return items;
}

TEST_F(FixedDialogs, AboutStandsOnceAtTheEndOfTheSystemMenuAfterASeparator) {
    start();
    std::vector<MENUITEM> items = system_menu_items();
    ASSERT_GE(items.size(), 2u);
    int abouts = 0;
    for (const MENUITEM& item : items) {
        abouts += item.id == cmd_product_information;
    }
    EXPECT_EQ(abouts, 1);
    EXPECT_TRUE(items[items.size() - 2].afStyle & MIS_SEPARATOR);
    EXPECT_EQ(items.back().id, cmd_product_information);
    EXPECT_EQ(
        test_menu_item_text(WinWindowFromID(frame_window, FID_SYSMENU), cmd_product_information),
        "~About...");
}

// Help > Product Information, and "About..." from the system menu's icon in
// the menu bar, by mouse or by keyboard: one dialog, ended by its user, after
// which the main window has the keyboard again.
TEST_F(FixedDialogs, AboutAndProductInformationOpenTheSameDialog) {
    start();
    struct OpenCase {
        const char* how;
        std::function<void()> open;
        std::string end;  // the button clicked; empty: Enter
    };
    const OpenCase cases[] = {
        {"Help > Product Information",
         [] { test_choose_menu_item(frame_window, cmd_product_information); }, "Done"},
        {"a click on the system menu's icon, then Up and Enter",
         [] {
             test_click_menu_bar(frame_window, FID_SYSMENU);
             test_type_key(client_window, VK_UP, 0);
             test_type_key(client_window, VK_NEWLINE, 0);
         },
         ""},
        {"a click on the system menu's icon, then its letter A",
         [] {
             test_click_menu_bar(frame_window, FID_SYSMENU);
             test_type_key(client_window, 'a', KC_CHAR);
         },
         ""},
        {"F10, Left, Up and Enter",
         [] {
             test_type_key(client_window, VK_F10, 0);
             test_type_key(client_window, VK_LEFT, 0);
             test_type_key(client_window, VK_UP, 0);
             test_type_key(client_window, VK_NEWLINE, 0);
         },
         ""},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.how);
        USHORT shown_id = 0;
        std::string version;
        test_on_next_dialog([&](HWND dialog) {
            shown_id = WinQueryWindowUShort(dialog, QWS_ID);
            version = item_text(dialog, version_label_item);
        });
        if (c.end.empty()) {
            test_user_keys_next_modal("", VK_NEWLINE, 0);
        } else {
            test_user_clicks_next_modal(c.end);
        }
        int stalls = test_modal_stalls();
        c.open();
        test_process_messages();
        EXPECT_EQ(shown_id, dlg_product_information);
        EXPECT_EQ(version, "R1.00.22.B.5F");
        EXPECT_EQ(test_modal_stalls(), stalls) << "the dialog did not end at once";
        EXPECT_FALSE(test_popup_open());
        EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), status_pane_window)
            << "the main window has the keyboard back where it was";
    }
}

// The dialog's border in the active title colour, a sunken frame one pixel
// outside each panel (dark grey above and left, white below and right), the
// two title lines in red serif bold, and the dialog centred.
TEST_F(FixedDialogs, ProductInformationPaintsItsFramesAndRedTitles) {
    start();
    std::string png = TALVEN_BINARY_DIR "/ui-product-information.png";
    RECTL rectangle = {};
    SWP dialog_place = {};
    std::vector<SWP> panels;
    WindowImage shot;
    // All measuring is done in here while the dialog and its panels still exist. The callback then
    // dismisses the dialog itself, so no key or click is queued for this test.
    test_on_next_dialog([&](HWND dialog) {
        WinQueryWindowRect(dialog, &rectangle);
        WinQueryWindowPos(dialog, &dialog_place);
        for (ULONG id : {product_title_panel, product_text_panel}) {
            SWP place = {};
            WinQueryWindowPos(WinWindowFromID(dialog, id), &place);
            panels.push_back(place);
        }
        shot = test_window_image(dialog);
        test_grab_window(dialog, png);
        WinDismissDlg(dialog, TRUE);
    });
    test_choose_menu_item(frame_window, cmd_product_information);
    test_process_messages();
    ASSERT_EQ(shot.height, rectangle.yTop);
    // Colours are 0xRRGGBB, as the shifts in the red count below also take them.
    const ULONG title_blue = 0x000080, grey = 0x808080, white = 0xFFFFFF;
    EXPECT_EQ(shot.at(0, 0), title_blue);
    // The third pixel in from the left, and below also from the right, so a border only one or two
    // pixels wide would fail.
    EXPECT_EQ(shot.at(2, shot.height / 2), title_blue);
    EXPECT_EQ(shot.at(shot.width - 3, shot.height - 1), title_blue);
    ASSERT_EQ(panels.size(), 2u);
    for (const SWP& p : panels) {
        SCOPED_TRACE(p.y);
        LONG middle_x = p.x + p.cx / 2, middle_y = p.y + p.cy / 2;
        // Rows count from the bottom, so p.y + p.cy is the first row above the panel and p.y - 1
        // the first below it. A panel at y 10 and 20 high fills rows 10 to 29, with its frame on
        // rows 30 and 9.
        EXPECT_EQ(shot.at(middle_x, p.y + p.cy), grey) << "top";
        EXPECT_EQ(shot.at(p.x - 1, middle_y), grey) << "left";
        EXPECT_EQ(shot.at(middle_x, p.y - 1), white) << "bottom";
        EXPECT_EQ(shot.at(p.x + p.cx, middle_y), white) << "right";
    }
    int red = 0;
    for (ULONG pixel : shot.rows) {
        // Takes strong reds rather than one exact value: 0xFF0000 counts, while the border's
        // 0x000080 and the greys and white of the frames do not. Pale pixels at the edges of
        // letters are left out as well.
        red += (pixel >> 16) > 200 && ((pixel >> 8) & 0xFF) < 80 && (pixel & 0xFF) < 80;
    }
    EXPECT_GT(red, 50) << "the title lines are red";
    // The same halving as in centre_dialog, so an odd difference rounds alike on both sides and
    // the positions can be compared exactly.
    EXPECT_EQ(dialog_place.x, (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - rectangle.xRight) / 2);
    EXPECT_EQ(dialog_place.y, (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - rectangle.yTop) / 2);
}

}  // namespace
