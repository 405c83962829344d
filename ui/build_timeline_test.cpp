#include "ui/build_timeline.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "make/build_trace.h"
#include "make/command_lines.h"
#include "make/make_driver.h"
#include "platform/pm/controls.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/services.h"
#include "ui/testing/main_window_fixture.h"

namespace {

TEST(BuildTimeline, TheLineBelowTellsOfAJobOrOfTheWholeBuild) {
    struct JobCase {
        TraceJob job;
        const char* text;
    } jobs[] = {
        {{"app", 512000, 1203456, 1, 0},
         "app  -  lane 2, started at 0.512 s, ran 1.203 s, exit code 0"},
        {{"obj\\main.o", 0, 999, 0, 2},
         "obj\\main.o  -  lane 1, started at 0.000 s, ran 0.001 s, exit code 2 (failed)"},
        {{"line 7", 125250000, 3000000, 11, 143},
         "line 7  -  lane 12, started at 125.250 s, ran 3.000 s, exit code 143 (failed)"},
    };
    for (const JobCase& c : jobs) {
        EXPECT_EQ(timeline_job_text(c.job), c.text);
    }
    const std::string help =
        ". Point at a bar to see its job; Ctrl+wheel, + and - zoom, 0 fits the whole build, ESC "
        "closes.";
    struct SummaryCase {
        std::vector<TraceJob> jobs;
        std::string text;
    } summaries[] = {
        {{{"a", 0, 250000, 0, 0}}, "1 job on 1 lane in 0.250 s" + help},
        {{{"a", 0, 600000, 0, 0}, {"b", 0, 100000, 1, 0}, {"c", 100000, 200000, 1, 1}},
         "3 jobs on 2 lanes in 0.600 s, 1 failed" + help},
        {{{"a", 0, 100000, 3, 2}, {"b", 2000000, 500000, 0, 2}},
         "2 jobs on 4 lanes in 2.500 s, 2 failed" + help},
        {{},
         "The last build ran no jobs: its targets were up to date, or it stopped before the "
         "first one began."},
    };
    for (const SummaryCase& c : summaries) {
        EXPECT_EQ(timeline_summary(c.jobs), c.text);
    }
}

// The window draws a row for each slot that ran a job, in the slots' order.
TEST(BuildTimeline, LanesAreTheSlotsThatRanJobs) {
    struct LaneCase {
        const char* what;
        std::vector<ULONG> slots;
        std::vector<ULONG> lanes;
    } cases[] = {
        {"the upper slots of four", {3, 2, 3, 2}, {1, 0, 1, 0}},
        {"every slot", {0, 1, 2}, {0, 1, 2}},
        {"one slot of many", {14, 14}, {0, 0}},
        {"a gap between", {5, 0, 2, 5}, {2, 0, 1, 2}},
        {"no jobs", {}, {}},
    };
    for (const LaneCase& c : cases) {
        std::vector<TraceJob> jobs;
        for (ULONG slot : c.slots) {
            jobs.push_back({"job", 0, 1, slot, 0});
        }
        std::vector<ULONG> lanes;
        for (const TraceJob& job : lanes_by_use(jobs)) {
            lanes.push_back(job.lane);
        }
        EXPECT_EQ(lanes, c.lanes) << c.what;
    }
}

// A main window whose makefile runs slow and quick side by side in a -J2
// build, and after once quick is done; after fails in every build but the
// first.
class TimelineWindow : public MainWindowTest {
protected:
    void TearDown() override {
        if (timeline_frame() != 0) {
            WinSendMsg(timeline_client(), WM_CLOSE, nullptr, nullptr);
        }
        MainWindowTest::TearDown();
    }

    void start_on_three_rules(const std::vector<std::string>& options) {
        std::vector<std::string> arguments = options;
        arguments.push_back(drive_path(write_file(
            "build.mak",
            "^vars { A = 1; }\r\n"
            "^make(slow, sleep 0.6\r\n, 1) { }\r\n"
            "^make(quick, sleep 0.1\r\n, 1) { }\r\n"
            "^make(after, test ! -f ran\r\ntouch ran\r\nsleep 0.2\r\n, 1) { quick; }\r\n")));
        start(arguments);
    }

    // Make (Alt+M) as a user starts it, in the main window (the status
    // pane has the keyboard there), until the build has ended.
    static bool build() {
        test_click_focus(status_pane_window);
        test_type_key(frame_window, 'm', KC_CHAR | KC_ALT);
        test_process_messages();
        build_jobs = 0;  // the build took its count when it began; later builds run serially
        return session_ends();
    }

    // Project > Build timeline, chosen with the keyboard.
    static void choose_timeline() {
        test_type_key(frame_window, 'p', KC_CHAR | KC_ALT);
        test_process_messages();
        test_type_key(frame_window, 'i', KC_CHAR);
        test_process_messages();
    }

    static HWND chart() { return WinWindowFromID(timeline_client(), timeline_chart); }

    static std::string status_line() {
        char text[1000] = {};
        WinQueryWindowText(WinWindowFromID(timeline_client(), timeline_status), sizeof text, text);
        return text;
    }

    static std::string title() {
        char text[300] = {};
        WinQueryWindowText(timeline_frame(), sizeof text, text);
        return text;
    }

    static const TraceJob& job(const std::string& name) {
        return build_timeline_jobs().at(static_cast<size_t>(job_named(name)));
    }

    // The job of the last build named name, by its place in the trace; -1
    // when there is none.
    static LONG job_named(const std::string& name) {
        for (size_t k = 0; k < last_build_trace.size(); ++k) {
            if (last_build_trace[k].name == name) {
                return static_cast<LONG>(k);
            }
        }
        return -1;
    }

    // Moves the mouse over the middle of the named job's bar; false when it
    // does not show.
    static bool point_at(const std::string& name, LONG& x, LONG& y) {
        LONG k = job_named(name);
        if (k < 0 || !test_timeline_bar_point(chart(), k, x, y)) {
            return false;
        }
        test_hover_point(chart(), x, y);
        test_process_messages();
        return true;
    }

    // How many pixels right of (x, y) the chart shows the colour it shows
    // at (x, y): from a bar's middle, half its drawn width.
    static LONG run_to_the_right(LONG x, LONG y) {
        WindowImage image = test_window_image(chart());
        ULONG colour = image.at(x, y);
        LONG right = x;
        while (right + 1 < image.width && image.at(right + 1, y) == colour) {
            ++right;
        }
        return right - x;
    }

    static ULONG zoom() { return LONGFROMMR(WinSendMsg(chart(), TLM_QUERYZOOM, nullptr, nullptr)); }
};

// Before any build there is no timeline to show: the item is disabled and
// its letter opens nothing. Once a build has ended it is there.
TEST_F(TimelineWindow, TheItemWaitsForTheFirstBuildToEnd) {
    start_on_three_rules({});
    test_open_pulldown(frame_window, menu_project);
    EXPECT_FALSE(test_menu_item_enabled(menu_bar, cmd_build_timeline));
    choose_timeline();
    EXPECT_EQ(timeline_frame(), 0u);
    ASSERT_TRUE(build());
    test_open_pulldown(frame_window, menu_project);
    EXPECT_TRUE(test_menu_item_enabled(menu_bar, cmd_build_timeline));
    choose_timeline();
    EXPECT_NE(timeline_frame(), 0u);
}

// After a -J2 build the timeline draws its three jobs on two lanes: the line
// below names the job under the pointer, Ctrl+wheel over a bar widens it
// about the pointer, the wheel alone then scrolls towards the build's end,
// "-" narrows the bar again, and ESC closes the window.
TEST_F(TimelineWindow, AJobsBuildShowsItsJobsAndThePointerNamesThem) {
    start_on_three_rules({"-J2"});
    ASSERT_TRUE(build());
    ASSERT_EQ(last_build_trace.size(), 3u);
    choose_timeline();
    ASSERT_NE(timeline_frame(), 0u);
    EXPECT_EQ(title().rfind("Talven Build Timeline - 3 jobs, ", 0), 0u) << title();
    EXPECT_EQ(status_line().rfind("3 jobs on 2 lanes in ", 0), 0u) << status_line();
    EXPECT_NE(job("slow").lane, job("quick").lane);
    EXPECT_EQ(job("after").lane, job("quick").lane) << "after takes quick's slot";

    LONG x = 0, y = 0;
    for (const char* name : {"slow", "quick", "after"}) {
        ASSERT_TRUE(point_at(name, x, y)) << name;
        EXPECT_EQ(status_line(), timeline_job_text(job(name)));
        EXPECT_EQ(status_line().rfind(std::string(name) + "  -  lane ", 0), 0u) << status_line();
    }
    test_hover_point(chart(), 2, y);  // over the lanes' labels
    EXPECT_EQ(status_line(), timeline_summary(build_timeline_jobs()));

    ASSERT_TRUE(test_timeline_bar_point(chart(), job_named("quick"), x, y));
    LONG half = run_to_the_right(x, y);
    EXPECT_GT(half, 20) << "quick ran a sixth as long as the build";
    test_wheel_point(chart(), x, y, 1, KC_CTRL);
    EXPECT_EQ(zoom(), 125u);
    LONG zoomed = run_to_the_right(x, y);
    EXPECT_NEAR(zoomed, half * 5 / 4, 2) << "the bar widens about the pointer";
    test_hover_point(chart(), x, y);
    EXPECT_EQ(status_line().rfind("quick  -  ", 0), 0u) << status_line();
    test_wheel_point(chart(), x, y, -1, 0);
    EXPECT_EQ(zoom(), 125u) << "the wheel alone scrolls";
    EXPECT_EQ(status_line().rfind("quick  -  ", 0), std::string::npos)
        << "the build moved on under the pointer: " << status_line();
    test_click_focus(chart());
    test_type_key(chart(), '-', KC_CHAR);
    EXPECT_EQ(zoom(), 100u);
    ASSERT_TRUE(test_timeline_bar_point(chart(), job_named("quick"), x, y));
    EXPECT_NEAR(run_to_the_right(x, y), half, 1);

    test_type_key(timeline_frame(), VK_ESC, 0);
    test_process_messages();
    EXPECT_EQ(timeline_frame(), 0u);
}

// An open timeline shows each build once it ends: here a serial build on one
// lane, whose failed rule is drawn in another colour and named with its
// exit code. A Test Make after it changes nothing there.
TEST_F(TimelineWindow, AnOpenTimelineShowsTheNextBuildOnceItEnds) {
    start_on_three_rules({"-J2"});
    ASSERT_TRUE(build());
    choose_timeline();
    ASSERT_NE(timeline_frame(), 0u);
    EXPECT_EQ(status_line().rfind("3 jobs on 2 lanes in ", 0), 0u) << status_line();

    ASSERT_TRUE(build());
    EXPECT_EQ(status_line().rfind("3 jobs on 1 lane in ", 0), 0u) << status_line();
    EXPECT_NE(status_line().find(", 1 failed. "), std::string::npos) << status_line();
    LONG x = 0, y = 0, slow_x = 0, slow_y = 0;
    ASSERT_TRUE(point_at("after", x, y));
    EXPECT_EQ(status_line().rfind("after  -  lane 1, started at ", 0), 0u) << status_line();
    EXPECT_NE(status_line().find(", exit code 1 (failed)"), std::string::npos) << status_line();
    ASSERT_TRUE(test_timeline_bar_point(chart(), job_named("slow"), slow_x, slow_y));
    test_hover_point(chart(), 2, y);
    WindowImage image = test_window_image(chart());
    EXPECT_EQ(slow_y, y) << "one lane";
    EXPECT_NE(image.at(x, y), image.at(slow_x, slow_y)) << "the failed job has a colour of its own";
    EXPECT_NE(image.at(x, y), image.at(2, y)) << "and is drawn";

    // Test Make runs nothing: the timeline stays the last build's.
    std::string shown = status_line();
    test_click_focus(status_pane_window);
    test_type_key(frame_window, 't', KC_CHAR | KC_ALT);
    test_process_messages();
    EXPECT_NE(pane_text(status_pane_window).find("** Test ->MAKE NONE **"), std::string::npos)
        << pane_text(status_pane_window);
    EXPECT_EQ(status_line(), shown);
}

// ESC in the timeline closes it and nothing else: a build that runs in the
// main window meanwhile goes on, and ESC there still stops it.
TEST_F(TimelineWindow, EscapeClosesTheTimelineAndLeavesARunningBuild) {
    start({drive_path(
        write_file("build.mak",
                   "^vars { A = 1; }\r\n^make(long, test ! -f wait || sleep 60\r\n, 1) { }\r\n"))});
    ASSERT_TRUE(build());
    choose_timeline();
    ASSERT_NE(timeline_frame(), 0u);
    write_file("wait", "");
    test_click_focus(status_pane_window);
    test_type_key(frame_window, 'm', KC_CHAR | KC_ALT);
    test_process_messages();
    ASSERT_TRUE(session_thread_active());
    test_click_focus(chart());
    test_type_key_held(timeline_frame(), VK_ESC, 0);
    EXPECT_EQ(timeline_frame(), 0u);
    usleep(200000);
    test_process_messages();
    EXPECT_TRUE(session_thread_active()) << pane_text(status_pane_window);
    test_click_focus(status_pane_window);
    test_type_key(frame_window, VK_ESC, 0);
    EXPECT_TRUE(session_ends());
}

// A build with nothing to do leaves a timeline without jobs, and the window
// says so rather than showing empty lanes.
TEST_F(TimelineWindow, ABuildThatRanNoJobsIsSaidSo) {
    write_file("made", "");
    start({drive_path(
        write_file("build.mak", "^vars { A = 1; }\r\n^make(made, true\r\n, 0) { }\r\n"))});
    ASSERT_TRUE(build());
    choose_timeline();
    ASSERT_NE(timeline_frame(), 0u);
    EXPECT_EQ(title(), "Talven Build Timeline");
    EXPECT_EQ(status_line(), timeline_summary({}));
    char text[300] = {};
    WinQueryWindowText(chart(), sizeof text, text);
    EXPECT_EQ(std::string(text), timeline_summary({}));
}

}  // namespace
