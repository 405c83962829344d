#include "ui/build_title.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "make/command_lines.h"
#include "make/make_driver.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/commands.h"
#include "ui/services.h"
#include "ui/testing/main_window_fixture.h"

namespace {

TEST(BuildTitle, ProgressShowsTheRuleOfHowManyAndTheTime) {
    EXPECT_EQ(progress_text(0, 40, 0), "[0/40] 0:00");
    EXPECT_EQ(progress_text(3, 40, 12), "[3/40] 0:12");
    EXPECT_EQ(progress_text(40, 40, 615), "[40/40] 10:15");
    EXPECT_EQ(progress_text(7, 9, 3 * 3600 + 4 * 60 + 5), "[7/9] 3:04:05");
}

TEST(BuildTitle, JobsProgressShowsTheJobsDoneAndRunning) {
    EXPECT_EQ(jobs_progress_text(0, 0, 40, 0), "[0/40, 0 running] 0:00");
    EXPECT_EQ(jobs_progress_text(12, 3, 40, 5), "[12/40, 3 running] 0:05");
    EXPECT_EQ(jobs_progress_text(40, 0, 40, 3725), "[40/40, 0 running] 1:02:05");
}

class TitleDuringBuild : public MainWindowTest {
protected:
    // The two groups of news every title shows while the build runs, when the
    // title is news matching the pattern, then the program's own title.
    static std::vector<std::pair<std::string, std::string>> titles_while_building(
        const std::string& news, const std::string& program) {
        const std::regex pattern(news + std::regex_replace(program, std::regex("[\\\\.]"), "\\$&") +
                                 "$");
        std::vector<std::pair<std::string, std::string>> seen;
        for (int i = 0; i < 1000 && session_thread_active(); ++i) {
            test_process_messages();
            std::smatch groups;
            std::string title = frame_title();
            if (std::regex_match(title, groups, pattern)) {
                seen.emplace_back(groups[1].str(), groups[2].str());
            }
            usleep(5000);
        }
        return seen;
    }
};

// Started with -J2, Alt+M builds a and b side by side and c, which names a,
// after it: the title shows the jobs done and running as they go. b ends
// well before a, so one job done beside two running would be c beside a.
TEST_F(TitleDuringBuild, WithJobsTheTitleShowsTheJobsDoneAndRunning) {
    std::string makefile = drive_path(write_file("build.mak",
                                                 "^vars { A = 1; }\r\n"
                                                 "^make(a, sleep 0.7\r\n, 1) { }\r\n"
                                                 "^make(b, sleep 0.2\r\n, 1) { }\r\n"
                                                 "^make(c, sleep 0.5\r\n, 1) { a; }\r\n"));
    start({"-J2", makefile});
    const std::string program = " - Talven Utility - " + makefile;
    test_type_key(frame_window, 'm', KC_CHAR | KC_ALT);
    test_process_messages();
    build_jobs = 0;  // the build took its count when it began; later tests run serially
    std::set<std::string> states;
    for (const auto& [done, running] :
         titles_while_building("^\\[([0-3])/3, ([0-2]) running\\] 0:0[0-9]", program)) {
        states.insert(done + "+" + running);
    }
    ASSERT_TRUE(session_ends());
    ASSERT_FALSE(states.empty()) << "the title never showed the jobs";
    EXPECT_TRUE(states.count("0+2")) << "a and b run side by side";
    EXPECT_TRUE(states.count("1+1")) << "b ends while a runs";
    EXPECT_TRUE(states.count("2+1")) << "c runs once a and b are done";
    EXPECT_EQ(states.count("1+2"), 0u) << "c never runs beside a";
    EXPECT_NE(pane_text(status_pane_window).find("END *****   -> exit(0)"), std::string::npos);
    EXPECT_EQ(frame_title(), "0 errors, 0 warnings" + program);
}

// While the build runs the title says which of its three rules runs and for
// how long; once it has ended, how many errors and warnings it gave.
TEST_F(TitleDuringBuild, TheTitleFollowsTheRulesAsTheyRun) {
    std::string makefile = drive_path(write_file("build.mak",
                                                 "^vars { A = 1; }\r\n"
                                                 "^make(a, sleep 0.4\r\n, 1) { }\r\n"
                                                 "^make(b, sleep 0.4\r\n, 1) { }\r\n"
                                                 "^make(c, sleep 0.4\r\n, 1) { }\r\n"));
    start({makefile});
    const std::string program = " - Talven Utility - " + makefile;
    run_command(cmd_make);
    EXPECT_EQ(frame_title(), "[0/3] 0:00" + program);
    std::set<std::string> rules, times;
    for (const auto& [rule, time] : titles_while_building("^\\[([0-3])/3\\] (0:0[0-9])", program)) {
        rules.insert(rule);
        times.insert(time);
    }
    ASSERT_TRUE(session_ends());
    EXPECT_EQ(rules, (std::set<std::string>{"0", "1", "2", "3"}));
    EXPECT_TRUE(times.count("0:00") && times.count("0:01")) << "the time goes on";
    EXPECT_EQ(frame_title(), "0 errors, 0 warnings" + program);
}

}  // namespace

namespace {

struct EndCase {
    const char* what;
    std::vector<std::string> options;
    std::string makefile;
    bool missing_processor;   // COMSPEC names no program: the build cannot start
    bool press_escape;        // ESC once the build has printed "building"
    std::string news;         // what the title says before the program's own title
    std::string failed_line;  // the line before END; empty: none
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.what;
}

class TitleAfterBuild : public MainWindowTest, public ::testing::WithParamInterface<EndCase> {};

// Alt+M builds; once the build has ended the title says how: the counts
// alone after exit(0), that it failed and with which code, that ESC stopped
// it, or that it could not start. A build whose rule failed names the rule
// in the status pane before END, serial or in jobs.
TEST_P(TitleAfterBuild, TheTitleSaysHowTheBuildEnded) {
    const EndCase& c = GetParam();
    if (c.missing_processor) {
        setenv("COMSPEC", (directory + "/missing-processor").c_str(), 1);
    }
    std::string makefile = drive_path(write_file("build.mak", c.makefile));
    std::vector<std::string> arguments = c.options;
    arguments.push_back(makefile);
    start(arguments);
    test_type_key(frame_window, 'm', KC_CHAR | KC_ALT);
    test_process_messages();
    build_jobs = 0;
    if (c.press_escape) {
        for (int i = 0;
             i < 3000 && pane_text(results_pane_window).find("\nbuilding\n") == std::string::npos;
             ++i) {
            test_process_messages();
            usleep(10000);
        }
        test_type_key(frame_window, VK_ESC, 0);
    }
    ASSERT_TRUE(session_ends());
    test_process_messages();
    unsetenv("COMSPEC");
    EXPECT_EQ(frame_title(), c.news + " - Talven Utility - " + makefile);
    std::string status = pane_text(status_pane_window);
    size_t end = status.rfind("END *****");
    if (c.missing_processor) {
        EXPECT_EQ(end, std::string::npos) << status;
        return;
    }
    ASSERT_NE(end, std::string::npos) << status;
    size_t line_start = status.rfind('\n', end - 2) + 1;
    std::string before_end = status.substr(line_start, end - line_start);
    if (c.failed_line.empty()) {
        EXPECT_EQ(status.find("Failed      ->"), std::string::npos) << status;
    } else {
        EXPECT_EQ(before_end, c.failed_line + "\n") << status;
    }
}

const std::string three_rules =
    "^vars { A = 1; }\r\n"
    "^make(a, echo a\r\n, 1) { }\r\n"
    "^make(b, echo b\r\nexit 3\r\necho after\r\n, 1) { }\r\n"
    "^make(c, echo c\r\n, 1) { b; }\r\n";

const EndCase end_cases[] = {
    {"Clean", {}, "^make(a, echo a\r\n, 1) { }\r\n", false, false, "0 errors, 0 warnings", ""},
    {"Failed",
     {},
     three_rules,
     false,
     false,
     "Build failed: exit(3), 0 errors, 0 warnings",
     "Failed      -> b"},
    {"FailedInJobs",
     {"-J2"},
     three_rules,
     false,
     false,
     "Build failed: exit(3), 0 errors, 0 warnings",
     "Failed      -> b"},
    {"FailedInAnOutBlock",
     {},
     "^make(a, echo a\r\n, 1) { }\r\n^out { exit 4; }\r\n",
     false,
     false,
     "Build failed: exit(4), 0 errors, 0 warnings",
     ""},
    {"Stopped",
     {},
     "^make(a, echo building\r\nsleep 60\r\n, 1) { }\r\n",
     false,
     true,
     "Build stopped, 0 errors, 0 warnings",
     ""},
    {"CouldNotStart",
     {},
     "^make(a, echo a\r\n, 1) { }\r\n",
     true,
     false,
     "Build could not start",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Ends, TitleAfterBuild, ::testing::ValuesIn(end_cases),
                         [](const ::testing::TestParamInfo<EndCase>& end_case) {
                             return std::string(end_case.param.what);
                         });

}  // namespace
