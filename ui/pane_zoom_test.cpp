#include "ui/pane_zoom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/services.h"
#include "ui/testing/main_window_fixture.h"

namespace {

using PaneZoom = MainWindowTest;

struct ZoomKey {
    USHORT key;
    int points;  // the size after the key, from the panes' own size
};

// Ctrl++ (also without Shift, Ctrl+=) and Ctrl+- change both panes' text by
// a point, typed into the window; Ctrl+0 gives the panes their own font
// back. The Options items say the keys.
TEST_F(PaneZoom, TheKeysZoomBothPanesAndCtrl0GoesBack) {
    start();
    const ShownFont own = test_control_font(results_pane_window);
    ASSERT_GT(own.points, 0);
    const ZoomKey keys[] = {{'+', 1}, {'+', 2}, {'=', 3}, {'-', 2}, {'0', 0}, {'-', -1}, {'0', 0}};
    for (const ZoomKey& k : keys) {
        SCOPED_TRACE(std::string("Ctrl+") + static_cast<char>(k.key));
        test_type_key(frame_window, k.key, KC_CHAR | KC_CTRL);
        test_process_messages();
        for (HWND pane : {results_pane_window, status_pane_window}) {
            ShownFont shown = test_control_font(pane);
            EXPECT_EQ(shown.points, own.points + k.points);
            EXPECT_EQ(shown.family, own.family);
        }
    }
    EXPECT_EQ(test_menu_item_text(menu_bar, cmd_zoom_in), "~Zoom In\tCtrl++");
    EXPECT_EQ(test_menu_item_text(menu_bar, cmd_zoom_out), "Zoom ~Out\tCtrl+-");
    EXPECT_EQ(test_menu_item_text(menu_bar, cmd_zoom_reset), "~Normal Size\tCtrl+0");
}

// However often the keys are pressed, the text stays readable and fits.
TEST_F(PaneZoom, TheSizeStopsAtItsBounds) {
    start();
    for (int i = 0; i < 100; ++i) {
        test_type_key(frame_window, '-', KC_CHAR | KC_CTRL);
    }
    test_process_messages();
    EXPECT_EQ(test_control_font(results_pane_window).points, smallest_pane_points);
    for (int i = 0; i < 100; ++i) {
        test_type_key(frame_window, '+', KC_CHAR | KC_CTRL);
    }
    test_process_messages();
    EXPECT_EQ(test_control_font(status_pane_window).points, largest_pane_points);
}

}  // namespace
