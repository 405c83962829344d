#include "ui/find_bar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/pm/controls.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/services.h"
#include "ui/testing/main_window_fixture.h"

namespace {

using FindBar = MainWindowTest;

// Lines 0 to 4 start at offsets 0, 13, 37, 51 and 76.
const char output[] =
    "Error: first\n"
    "main.c:3: error: second\n"
    "a terror here\n"
    "main.c:9: warning: third\n"
    "last error\n";

LONG selection_start(HWND pane) {
    return static_cast<LONG>(
        LONGFROMMR(WinSendMsg(pane, MLM_QUERYSEL, MPFROMLONG(MLFQS_MINSEL), MPFROMLONG(0))));
}

LONG selection_end(HWND pane) {
    return static_cast<LONG>(
        LONGFROMMR(WinSendMsg(pane, MLM_QUERYSEL, MPFROMLONG(MLFQS_MAXSEL), MPFROMLONG(0))));
}

void type_text(HWND window, const std::string& text) {
    for (char c : text) {
        test_type_key(window, static_cast<unsigned char>(c), KC_CHAR);
    }
    test_process_messages();
}

void type(HWND window, USHORT key, USHORT flags = 0) {
    test_type_key(window, key, flags);
    test_process_messages();
}

class FindBarOverResults : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        start();
        append_output(results_pane, output);
        test_click_focus(results_pane_window);
        WinSendMsg(results_pane_window, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(0));
        type(results_pane_window, 'f', KC_CHAR | KC_CTRL);
        entry = WinWindowFromID(find_bar_window(), find_text_id);
    }
    HWND entry = 0;
};

// Alt and a box's letter switches the box and gives it the keyboard, so the
// box shows the focus; the Alt key's release, before or after the letter's,
// opens no menu.
TEST_F(FindBarOverResults, AltAndABoxsLetterGiveThatBoxTheFocus) {
    struct Case {
        char letter;
        ULONG box;
        bool alt_up_first;
    };
    const Case cases[] = {
        {'c', find_case_id, false},
        {'w', find_word_id, false},
        {'c', find_case_id, true},
        {'w', find_word_id, true},
    };
    for (const Case& c : cases) {
        HWND box = WinWindowFromID(find_bar_window(), c.box);
        ULONG before = SHORT1FROMMR(WinSendMsg(box, BM_QUERYCHECK, nullptr, nullptr));
        if (c.alt_up_first) {
            test_type_key_alt_up_first(entry, c.letter, KC_CHAR);
        } else {
            type(entry, c.letter, KC_CHAR | KC_ALT);
        }
        // A letter clicks its box as Qt animates a click, a tenth of a second later.
        for (int turn = 0; turn < 15; ++turn) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            test_process_messages();
        }
        EXPECT_TRUE(test_open_pulldown_items().empty()) << c.letter << ": a pull-down opened";
        EXPECT_FALSE(test_popup_open()) << c.letter << ": a pull-down opened";
        EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), box) << c.letter;
        EXPECT_TRUE(test_shows_focus(box)) << c.letter;
        EXPECT_NE(SHORT1FROMMR(WinSendMsg(box, BM_QUERYCHECK, nullptr, nullptr)), before)
            << c.letter;
        type(box, VK_ESC);
        type(results_pane_window, 'f', KC_CHAR | KC_CTRL);
    }
}

// Ctrl+F opens the bar over the pane with the keyboard; the text finds as it
// is typed, then Enter, Shift+Enter, F3 and Shift+F3 go through the matches,
// round at either end.
TEST_F(FindBarOverResults, TypingFindsAndTheKeysGoFromMatchToMatch) {
    ASSERT_NE(find_bar_window(), 0u);
    EXPECT_TRUE(WinIsWindowVisible(find_bar_window()));
    EXPECT_EQ(find_bar_pane(), results_pane_window);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), entry);
    type_text(entry, "error");
    EXPECT_EQ(selection_start(results_pane_window), 0);
    EXPECT_EQ(selection_end(results_pane_window), 5);
    struct Step {
        USHORT key;
        USHORT flags;
        LONG at;
        const char* result;
    } steps[] = {
        {VK_NEWLINE, 0, 23, ""},  {VK_NEWLINE, 0, 40, ""},          {VK_F3, 0, 81, ""},
        {VK_F3, 0, 0, "Wrapped"}, {VK_F3, KC_SHIFT, 81, "Wrapped"}, {VK_NEWLINE, KC_SHIFT, 40, ""},
    };
    for (const Step& step : steps) {
        type(entry, step.key, step.flags);
        EXPECT_EQ(selection_start(results_pane_window), step.at) << step.key << " " << step.flags;
        EXPECT_EQ(find_bar_result(), step.result);
    }
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), entry);
}

// The check boxes narrow the search at once, from the match at hand.
TEST_F(FindBarOverResults, CaseAndWholeWordNarrowTheMatches) {
    type_text(entry, "Error");
    ASSERT_EQ(selection_start(results_pane_window), 0);
    type(entry, VK_NEWLINE);
    EXPECT_EQ(selection_start(results_pane_window), 23);
    test_click(WinWindowFromID(find_bar_window(), find_case_id));
    test_process_messages();
    EXPECT_EQ(selection_start(results_pane_window), 0) << "only the first line has Error";
    EXPECT_EQ(find_bar_result(), "Wrapped");
    test_click(WinWindowFromID(find_bar_window(), find_case_id));
    test_click(WinWindowFromID(find_bar_window(), find_word_id));
    test_process_messages();
    type(entry, VK_NEWLINE);
    type(entry, VK_NEWLINE);
    EXPECT_EQ(selection_start(results_pane_window), 81) << "terror is passed over";
}

TEST_F(FindBarOverResults, TextThatIsNowhereLeavesTheSelection) {
    type_text(entry, "warning");
    ASSERT_EQ(selection_start(results_pane_window), 61);
    type_text(entry, "s");
    EXPECT_EQ(find_bar_result(), "Not found");
    EXPECT_EQ(selection_start(results_pane_window), 61);
    EXPECT_EQ(selection_end(results_pane_window), 68);
}

// ESC closes the bar and gives the pane the keyboard back; it does not reach
// the window as the interrupt of a build.
TEST_F(FindBarOverResults, EscClosesTheBarWithoutAnInterrupt) {
    type_text(entry, "third");
    type(entry, VK_ESC);
    EXPECT_FALSE(WinIsWindowVisible(find_bar_window()));
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), results_pane_window);
    EXPECT_EQ(pane_text(status_pane_window), "");
    // F3 goes on with the text while the bar is closed.
    WinSendMsg(results_pane_window, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(0));
    type(results_pane_window, VK_F3);
    EXPECT_EQ(selection_start(results_pane_window), 70);
}

// A short selection of one line becomes the text to find; the bar searches
// the pane that had the keyboard.
TEST_F(FindBar, TheSelectionOfTheCurrentPaneIsWhatItFinds) {
    start();
    append_output(status_pane, "Opening -> build.mak\nMake        -> a.o      ...make\n");
    test_click_focus(status_pane_window);
    WinSendMsg(status_pane_window, MLM_SETSEL, MPFROMLONG(11), MPFROMLONG(20));
    type(status_pane_window, 'f', KC_CHAR | KC_CTRL);
    HWND entry = WinWindowFromID(find_bar_window(), find_text_id);
    char text[64] = {};
    WinQueryWindowText(entry, sizeof text, text);
    EXPECT_STREQ(text, "build.mak");
    EXPECT_EQ(find_bar_pane(), status_pane_window);
    type(entry, VK_NEWLINE);
    EXPECT_EQ(find_bar_result(), "Wrapped");
    EXPECT_EQ(selection_start(status_pane_window), 11);
}

}  // namespace
