#include "ui/pane_split.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pm/profile.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "ui/main_window.h"
#include "ui/services.h"
#include "ui/testing/main_window_fixture.h"

namespace {

class PaneSplit : public MainWindowTest {
protected:
    void start_sized() {
        start();
        WinSetWindowPos(frame_window, HWND_TOP, 0, 0, 640, 480, SWP_SIZE | SWP_SHOW);
        test_process_messages();
        ASSERT_GT(client_cy, 8 * line_height) << "the client is too low to drag in";
    }
    static SWP place_of(HWND window) {
        SWP place = {};
        WinQueryWindowPos(window, &place);
        return place;
    }
    static std::string stored_split() {
        char text[16] = {};
        PrfQueryProfileString(HINI_USERPROFILE, "Program Maintenance TALVEN", "Pane Split", "",
                              text, sizeof text);
        return text;
    }
    // The middle of the strip that holds the results pane's label.
    static LONG strip_middle() { return split_border(client_cy) - line_height / 2; }
};

// The user takes the results label's strip with the mouse and drags it:
// the pointer says it can be dragged, both panes follow, the labels stand
// above them, and the place is kept.
TEST_F(PaneSplit, DraggingTheResultsLabelMovesTheBorder) {
    start_sized();
    test_move_mouse(client_window, 100, strip_middle());
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), WinQuerySysPointer(HWND_DESKTOP, SPTR_SIZENS, FALSE));
    test_move_mouse(client_window, 100, client_cy - line_height / 2);
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));

    const LONG border = split_border(client_cy);
    test_drag_mouse(client_window, 100, strip_middle(), 100, strip_middle() - 100);
    SWP results = place_of(results_pane_window);
    SWP status = place_of(status_pane_window);
    // The share is kept in per mille, so the border may land a pixel off.
    EXPECT_NEAR(split_border(client_cy), border - 100, 1);
    EXPECT_EQ(results.y, 0);
    EXPECT_EQ(results.cy, split_border(client_cy) - line_height);
    EXPECT_EQ(status.y, split_border(client_cy));
    EXPECT_EQ(status.cy, client_cy - split_border(client_cy) - line_height);
    EXPECT_EQ(stored_split(), std::to_string(pane_split));

    // A window resized keeps the panes' shares.
    WinSetWindowPos(frame_window, HWND_TOP, 0, 0, 640, 600, SWP_SIZE);
    test_process_messages();
    EXPECT_EQ(place_of(status_pane_window).y, split_border(client_cy));
    EXPECT_NEAR(split_border(client_cy), client_cy * static_cast<LONG>(pane_split) / 1000, 1);
}

// Dragged past either end, each pane keeps one text line; a press that is
// not on the strip (the status label's) drags nothing.
TEST_F(PaneSplit, EachPaneKeepsALineAndOnlyTheStripDrags) {
    start_sized();
    test_drag_mouse(client_window, 100, strip_middle(), 100, -200);
    EXPECT_EQ(place_of(results_pane_window).cy, line_height);
    test_drag_mouse(client_window, 100, strip_middle(), 100, client_cy + 200);
    EXPECT_EQ(place_of(status_pane_window).cy, line_height);
    ULONG split = pane_split;
    test_drag_mouse(client_window, 100, client_cy - line_height / 2, 100, client_cy / 2);
    EXPECT_EQ(pane_split, split);
}

struct StoredSplit {
    const char* stored;
    ULONG split;
};

// The place kept in the profile is where the window opens; a value that is
// no share of the height leaves the halves.
TEST_F(PaneSplit, TheWindowOpensWithTheBorderTheProfileKeeps) {
    const StoredSplit cases[] = {{"250", 250},  {"999", 999}, {"0", 500},
                                 {"1000", 500}, {"30%", 500}, {"", 500}};
    for (const StoredSplit& c : cases) {
        SCOPED_TRACE(c.stored);
        PrfWriteProfileString(HINI_USERPROFILE, "Program Maintenance TALVEN", "Pane Split",
                              c.stored[0] ? c.stored : nullptr);
        load_pane_split();
        EXPECT_EQ(pane_split, c.split);
    }
    PrfWriteProfileString(HINI_USERPROFILE, "Program Maintenance TALVEN", "Pane Split", "250");
    start_sized();
    EXPECT_EQ(pane_split, 250u);
    EXPECT_EQ(place_of(status_pane_window).y, client_cy * 250 / 1000);
}

}  // namespace
