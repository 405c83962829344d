#include "ui/build_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pm/controls.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/build_messages.h"
#include "ui/build_title.h"
#include "ui/commands.h"
#include "ui/services.h"
#include "ui/testing/main_window_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(BuildCounts, ErrorsAndWarningsAreCountedOncePerLine) {
    struct Case {
        // Passed on in this order, as successive pieces of one output stream.
        std::vector<const char*> appends;
        ULONG errors;
        ULONG warnings;
    } cases[] = {
        {{"a.c:1:1: error: one\r\na.c:2:1: warning: two\r\n"}, 1, 1},
        {{"a.c:1:1: err", "or: split over two appends\n", "a.c:3: warn", "ing: and again\n"}, 1, 1},
        {{"[C:\\]echo error: an echoed command\n", "plain\n", "note: a.c:4: x\n"}, 0, 0},
        {{"collect2: error: ld returned 1 exit status"}, 1, 0},
    };
    for (const Case& c : cases) {
        // The counts and the unfinished last line outlive a case, so without this a case would add
        // to the one before.
        reset_build_counts();
        for (const char* text : c.appends) {
            count_results_text(text);
        }
        // Asking for the counts includes a line still without its end, which is how the collect2
        // case comes to 1 error.
        BuildCounts counts = build_counts();
        EXPECT_EQ(counts.errors, c.errors) << c.appends[0];
        EXPECT_EQ(counts.warnings, c.warnings) << c.appends[0];
    }
    EXPECT_EQ(counts_text(1, 0), "1 error, 0 warnings");
    EXPECT_EQ(counts_text(2, 1), "2 errors, 1 warning");
}

// Output appended to the results pane as a build appends it: each line is
// classified once, when it is counted, and the pane marks and colours it by
// that kind. A line with CR LF is one line in the pane and in the count.
using ResultsLines = MainWindowTest;

TEST_F(ResultsLines, EachLineIsClassifiedOnceToCountAndToMark) {
    struct Line {
        const char* text;
        LineKind kind;
    } lines[] = {
        {"[C:\\]cc -c a.c", command_line},
        {"a.c:2:1: error: first", error_line},
        {"a.c:4:7: warning: second\r", warning_line},
        {"a.c:5:1: note: here", location_line},
        {"plain output", plain_line},
        {"collect2: error: ld returned 1 exit status", error_line},
        {"at 12:30 no place", plain_line},
    };
    start();
    ASSERT_EQ(pane_text(results_pane_window), "");
    ULONG classified_before = test_results_classifications();
    std::string first;
    std::string second;
    for (size_t i = 0; i < std::size(lines); ++i) {
        (i < 3 ? first : second) += std::string(lines[i].text) + "\n";
    }
    append_output(results_pane, first.c_str());
    append_output(results_pane, second.c_str());
    test_process_messages();

    for (size_t i = 0; i < std::size(lines); ++i) {
        EXPECT_EQ(LONGFROMMR(WinSendMsg(results_pane_window, MLM_QUERYLINEMARK,
                                        MPFROMLONG(static_cast<ULONG>(i)), nullptr)),
                  lines[i].kind)
            << lines[i].text;
    }
    BuildCounts counts = build_counts();
    EXPECT_EQ(counts.errors, 2u);
    EXPECT_EQ(counts.warnings, 1u);
    EXPECT_EQ(test_results_classifications() - classified_before, std::size(lines))
        << "a line was classified to count it and again to mark it";
}

// Lines longer than the count keeps of an unended line, each come in two
// appends: the count's copy is cut, so the pane never finds it, and the
// lines after them are still classified once each.
TEST_F(ResultsLines, LinesThePaneNeverFindsDoNotHoldTheOthersBack) {
    start();
    ULONG classified_before = test_results_classifications();
    constexpr ULONG long_lines = 10;
    std::string long_text = "x.c:1:1: warning: " + std::string(5000, 'w');
    for (ULONG i = 0; i < long_lines; ++i) {
        append_output(results_pane, long_text.substr(0, 100).c_str());
        append_output(results_pane, (long_text.substr(100) + "\n").c_str());
        test_process_messages();
    }
    ULONG classified_long = test_results_classifications() - classified_before;
    constexpr ULONG short_lines = 100;
    for (ULONG i = 0; i < short_lines; ++i) {
        append_output(results_pane, ("f.c:" + std::to_string(i + 1) + ":1: warning: w\n").c_str());
        test_process_messages();
    }
    EXPECT_EQ(build_counts().warnings, long_lines + short_lines);
    EXPECT_EQ(test_results_classifications() - classified_before - classified_long, short_lines)
        << "the lines after the long ones were classified twice";
    EXPECT_EQ(LONGFROMMR(WinSendMsg(results_pane_window, MLM_QUERYLINEMARK,
                                    MPFROMLONG(long_lines + short_lines - 1), nullptr)),
              warning_line);
}

// More lines than the pane can be handed kinds for at once, in many appends
// before the pane takes any in, of lengths that differ: every line is still
// marked by its own kind, and counted once.
TEST_F(ResultsLines, AFloodOfLinesIsMarkedAndCountedByEachLinesKind) {
    constexpr ULONG count = 5000;
    const LineKind kinds[] = {error_line, warning_line, location_line, plain_line};
    auto line_of = [](ULONG i) {
        std::string place = "f" + std::to_string(i % 97) + ".c:" + std::to_string(i) + ":1: ";
        switch (i % 4) {
            case 0:
                return place + "error: e" + std::string(i % 13, 'x');
            case 1:
                return place + "warning: w" + std::string(i % 7, 'y');
            case 2:
                return place + "note: n";
            default:
                return "plain " + std::to_string(i);
        }
    };
    start();
    ASSERT_EQ(pane_text(results_pane_window), "");
    for (ULONG i = 0; i < count; i += 10) {
        std::string text;
        for (ULONG j = i; j < i + 10; ++j) {
            text += line_of(j) + "\n";
        }
        append_output(results_pane, text.c_str());
    }
    test_process_messages();
    for (ULONG i = 0; i < count; ++i) {
        ASSERT_EQ(
            LONGFROMMR(WinSendMsg(results_pane_window, MLM_QUERYLINEMARK, MPFROMLONG(i), nullptr)),
            kinds[i % 4])
            << line_of(i);
    }
    BuildCounts counts = build_counts();
    EXPECT_EQ(counts.errors, count / 4);
    EXPECT_EQ(counts.warnings, count / 4);
}

// The example build as it stands, and with a compiler that colours its
// messages (as one does that is told its output is a terminal).
class ExampleBuild : public MainWindowTest, public ::testing::WithParamInterface<const char*> {};

ULONG marked_lines(HWND pane, ULONG mark) {
    ULONG count = 0;
    for (LONG line = -1;;) {
        line = static_cast<LONG>(
            LONGFROMMR(WinSendMsg(pane, MLM_FINDMARKEDLINE, MPFROMLONG(static_cast<ULONG>(line)),
                                  MPFROM2SHORT(FALSE, 1u << mark))));
        if (line < 0) {
            return count;
        }
        ++count;
    }
}

ULONG pixels_of(HWND pane, ULONG colour) {
    WindowImage image = test_window_image(pane);
    return static_cast<ULONG>(std::count(image.rows.begin(), image.rows.end(), colour));
}

// The example project with a mistake in greet.c: the compile fails with an
// error and warnings, which the results pane draws in red and olive and the
// title counts once the build has ended; colour sequences never show.
TEST_P(ExampleBuild, AFailingCompileIsColouredAndCounted) {
    const fs::path dist = TALVEN_SOURCE_DIR "/dist";
    fs::copy_file(dist / "makefile", directory + "/makefile");
    fs::create_directory(directory + "/example");
    for (const char* name : {"main.c", "greet.h"}) {
        fs::copy_file(dist / "example" / name, directory + "/example/" + name);
    }
    write_file("example/greet.c",
               "#include \"greet.h\"\n"
               "#include <stdio.h>\n"
               "int greet(const char *name)\n"
               "{\n"
               "    int unused;\n"
               "    return printf(\"Hello, %s.\\n\", nme);\n"
               "}\n");
    // Definitions that come first win: the include file's compiler is used.
    write_file("make.inc", std::string("^vars { CC = ") + GetParam() + "; }\n");
    start({"-Imake.inc", "makefile"});
    WinSetWindowPos(frame_window, HWND_TOP, 0, 0, 900, 700, SWP_SIZE | SWP_SHOW);
    run_command(cmd_make_all);
    ASSERT_TRUE(session_ends());
    test_process_messages();

    std::string results = pane_text(results_pane_window);
    ASSERT_NE(results.find("greet.c:6:"), std::string::npos) << results;
    EXPECT_EQ(results.find('\x1B'), std::string::npos) << results;
    ULONG errors = marked_lines(results_pane_window, error_line);
    ULONG warnings = marked_lines(results_pane_window, warning_line);
    EXPECT_GE(errors, 1u) << results;
    EXPECT_GE(warnings, 1u) << results;
    // The build ended with the compiler's code: the title says it failed, and
    // the status pane names the rule whose command failed.
    ASSERT_NE(last_exit_code, 0u);
    EXPECT_EQ(frame_title(), "Build failed: exit(" + std::to_string(last_exit_code) + "), " +
                                 counts_text(errors, warnings) + " - Talven Utility - makefile");
    std::string status = pane_text(status_pane_window);
    EXPECT_NE(status.find("\nFailed      -> greet.o\nEND *****   -> exit("), std::string::npos)
        << status;
    WinSendMsg(results_pane_window, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(0));
    test_process_messages();
    EXPECT_GT(pixels_of(results_pane_window, 0xFF0000), 0u) << "errors in red";
    EXPECT_GT(pixels_of(results_pane_window, 0x808000), 0u) << "warnings in olive";

    // A new make takes the counts out of the title until it has ended.
    run_command(cmd_test_make);
    EXPECT_EQ(frame_title(), "Talven Utility - makefile");
}

class RunningBuild : public MainWindowTest {
protected:
    // Waits (up to a minute) until the results pane holds text.
    static bool results_hold(const std::string& text) {
        for (int i = 0; i < 6000; ++i) {
            test_process_messages();
            if (pane_text(results_pane_window).find(text) != std::string::npos) {
                return true;
            }
            usleep(10000);
        }
        return false;
    }
};

// A build whose output arrives in parts, each once the test has made its
// file (or a minute has passed): the view follows the first part, stays at the error that F4 chose
// while the second arrives, and follows the third after Ctrl+End.
TEST_F(RunningBuild, TheResultsPaneFollowsTheBuildUntilTheUserLooksBack) {
    write_file("parts.sh",
               "part() {\n"
               "  n=0; while [ ! -e \"$1\" ] && [ $n -lt 6000 ]; do sleep 0.01; n=$((n+1)); done\n"
               "  i=0; while [ $i -lt 300 ]; do echo \"$1 line $i\"; i=$((i+1)); done\n"
               "  echo \"$1 done\"\n"
               "}\n"
               "echo 'parts.c:1:1: error: the first error'\n"
               "part first; part second; part third\n");
    write_file("parts.c",
               "int main(void) { return 0; }\n");  // F4 stops only at a file that is there
    write_file("first", "");
    write_file("build.mak", "^vars { A = 1; }\r\n^out {sh parts.sh\r\n; }\r\n");
    start({"build.mak"});
    WinSetWindowPos(frame_window, HWND_TOP, 0, 0, 900, 700, SWP_SIZE | SWP_SHOW);
    run_command(cmd_make);
    ASSERT_TRUE(results_hold("first done\n"));
    EXPECT_TRUE(test_view_at_end(results_pane_window)) << "a fresh view follows";

    test_type_key(client_window, VK_F4, 0);
    test_process_messages();
    EXPECT_FALSE(test_view_at_end(results_pane_window)) << "F4 shows the error";
    write_file("second", "");
    ASSERT_TRUE(results_hold("second done\n"));
    EXPECT_FALSE(test_view_at_end(results_pane_window)) << "the view stays at the error";

    test_type_key(results_pane_window, VK_END, KC_VIRTUALKEY | KC_CTRL);
    test_process_messages();
    EXPECT_TRUE(test_view_at_end(results_pane_window)) << "Ctrl+End goes to the end";
    write_file("third", "");
    ASSERT_TRUE(results_hold("third done\n"));
    EXPECT_TRUE(test_view_at_end(results_pane_window)) << "and follows again";
    EXPECT_TRUE(session_ends());
}

INSTANTIATE_TEST_SUITE_P(Compilers, ExampleBuild,
                         ::testing::Values("cc", "cc -fdiagnostics-color=always"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                             return param_info.index == 0 ? "Plain" : "Coloured";
                         });

}  // namespace
