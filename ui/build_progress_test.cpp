#include "ui/build_progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>

#include "make/make_driver.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "ui/main_window.h"
#include "ui/services.h"
#include "ui/testing/main_window_fixture.h"

namespace {

TEST(BuildProgress, TheTimeLeftGoesByThePaceOfTheRulesDone) {
    struct Case {
        ULONG done, to_do, seconds;
        LONG left;
        const char* text;
    };
    const Case cases[] = {
        {0, 40, 0, -1, "0 of 40 done"},
        {0, 40, 30, -1, "0 of 40 done"},
        {1, 4, 10, 30, "1 of 4 done, about 0:30 left"},
        {3, 40, 12, 148, "3 of 40 done, about 2:28 left"},
        {3, 10, 10, 24, "3 of 10 done, about 0:24 left"},  // 23.3 rounds up
        {2, 2000, 3600, 3596400, "2 of 2000 done, about 999:00:00 left"},
        {40, 40, 615, 0, "40 of 40 done"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seconds_left(c.done, c.to_do, c.seconds), c.left) << c.text;
        EXPECT_EQ(progress_bar_text(c.done, c.to_do, c.seconds), c.text);
    }
}

struct ProgressCase {
    const char* what;
    const char* last_command;
    const char* title_news;
};

void PrintTo(const ProgressCase& c, std::ostream* out) {
    *out << c.what;
}

class ProgressDuringBuild : public MainWindowTest,
                            public ::testing::WithParamInterface<ProgressCase> {};

constexpr ULONG dark_green = 0x008000;

// How much of the bar is filled, in pixels from its left inside; -1 when the
// bar does not show in the strip above the status pane.
LONG filled_pixels(const WindowImage& image) {
    RECTL bar = progress_bar_place(client_cx, client_cy, line_height);
    LONG y = (bar.yBottom + bar.yTop) / 2;
    if (image.at(bar.xLeft, y) == 0xFFFFFF) {
        return -1;
    }
    LONG x = bar.xLeft + 1;
    while (x < bar.xRight - 1 && image.at(x, y) == dark_green) {
        ++x;
    }
    return x - bar.xLeft - 1;
}

// Alt+M builds three rules of 0.3 s each: the bar above the status pane
// fills a third at a time as the rules end, and goes when the build has
// ended, failed or not.
TEST_P(ProgressDuringBuild, TheBarFillsAsTheRulesEndAndGoesAtTheEnd) {
    const ProgressCase& c = GetParam();
    {
        std::string makefile =
            drive_path(write_file("build.mak", std::string("^vars { A = 1; }\r\n"
                                                           "^make(a, sleep 0.3\r\n, 1) { }\r\n"
                                                           "^make(b, sleep 0.3\r\n, 1) { }\r\n"
                                                           "^make(c, ") +
                                                   c.last_command + "\r\n, 1) { }\r\n"));
        start({makefile});
        test_type_key(frame_window, 'm', KC_CHAR | KC_ALT);
        test_process_messages();
        RECTL bar = progress_bar_place(client_cx, client_cy, line_height);
        LONG inside = bar.xRight - bar.xLeft - 2;
        ASSERT_GT(inside, 30);
        std::set<std::pair<ULONG, LONG>> seen;  // rules done, pixels filled
        for (int i = 0; i < 1000 && session_thread_active(); ++i) {
            test_process_messages();
            ULONG done = 0, to_do = 0;
            if (build_progress_shown(done, to_do)) {
                EXPECT_EQ(to_do, 3u);
                seen.emplace(done, filled_pixels(test_window_image(client_window)));
            }
            usleep(5000);
        }
        ASSERT_TRUE(session_ends());
        test_process_messages();
        for (ULONG done : {0u, 1u, 2u}) {
            LONG pixels = static_cast<LONG>(inside * done / 3);
            EXPECT_TRUE(seen.count({done, pixels}))
                << done << " done shows " << pixels << " pixels filled";
        }
        ULONG done = 0, to_do = 0;
        EXPECT_FALSE(build_progress_shown(done, to_do));
        EXPECT_EQ(filled_pixels(test_window_image(client_window)), -1) << "the bar is gone";
        EXPECT_EQ(frame_title().substr(0, std::string(c.title_news).size()), c.title_news);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ProgressDuringBuild,
    ::testing::Values(ProgressCase{"Clean", "sleep 0.3", "0 errors, 0 warnings"},
                      ProgressCase{"Failed", "sleep 0.3\r\nexit 3",
                                   "Build failed: exit(3), 0 errors, 0 warnings"}),
    [](const ::testing::TestParamInfo<ProgressCase>& case_info) {
        return std::string(case_info.param.what);
    });

}  // namespace
