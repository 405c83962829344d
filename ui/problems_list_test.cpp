#include "ui/problems_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "make/make_driver.h"
#include "platform/pm/controls.h"
#include "platform/pm/profile.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/build_messages.h"
#include "ui/editor.h"
#include "ui/main_window.h"
#include "ui/services.h"
#include "ui/testing/main_window_fixture.h"

namespace {

namespace fs = std::filesystem;

struct LineCase {
    const char* line;
    bool problem;
    bool error;
    const char* file;
    ULONG line_number;
    ULONG column;
    const char* message;
};

const LineCase line_cases[] = {
    {"a.c:3:5: error: 'x' undeclared", true, true, "a.c", 3, 5, "'x' undeclared"},
    {"src/b.c:7: warning: unused variable 'y'", true, false, "src/b.c", 7, 0,
     "unused variable 'y'"},
    {"d.c(12,4): error C2065: 'z': undeclared", true, true, "d.c", 12, 4,
     "error C2065: 'z': undeclared"},
    {"main.c:1:10: fatal error: no.h: No such file", true, true, "main.c", 1, 10,
     "no.h: No such file"},
    {"  In file included from x.h:2: warning: deep", true, false, "x.h", 2, 0, "deep"},
    {"make: *** [all] Error 2", true, true, "", 0, 0, "make: *** [all] Error 2"},
    {"a.c:2:1: note: declared here", false, false, "", 0, 0, ""},
    {"plain output", false, false, "", 0, 0, ""},
};

// Each error and warning line of the output is a problem with its place and
// its message without the severity; other lines are none.
TEST(ProblemOfLine, ErrorsAndWarningsBecomeProblemsWithTheirPlaces) {
    for (const LineCase& c : line_cases) {
        SCOPED_TRACE(c.line);
        Problem p;
        ASSERT_EQ(problem_of_line(c.line, static_cast<ULONG>(std::strlen(c.line)), p), c.problem);
        if (!c.problem) {
            continue;
        }
        EXPECT_EQ(p.error, c.error);
        EXPECT_EQ(p.file, c.file);
        EXPECT_EQ(p.line, c.line_number);
        EXPECT_EQ(p.column, c.column);
        EXPECT_EQ(p.message, c.message);
    }
}

TEST(ProblemOfLine, RowsLineUpUnderTheHeader) {
    Problem p;
    p.file = "a.c";
    p.line = 3;
    p.column = 5;
    p.message = "'x' undeclared";
    EXPECT_EQ(problems_header(6), "File    Line  Col Severity Message");
    EXPECT_EQ(problem_row(p, 6), "a.c        3    5 error    'x' undeclared");
    p.error = false;
    p.file = "";
    p.line = p.column = 0;
    EXPECT_EQ(problem_row(p, 6), "                  warning  'x' undeclared");
}

// A main window whose editor writes the file, line and column it is given to
// editor.sh.log.
class ProblemsList : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        std::string script = write_file(
            "editor.sh", "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" >> \"$0.log\"\n");
        chmod(script.c_str(), 0755);
        log = script + ".log";
        editor = script + " %f %l %c";
        fs::create_directories(directory + "/src");
        write_file("src/a.c", "int x;\n");
        write_file("src/b.c", "int y;\n");
    }

    // The editor's lines once it has written count of them (at most five seconds).
    std::vector<std::string> opened(size_t count) const {
        std::vector<std::string> lines;
        for (int i = 0; i < 500 && lines.size() < count; ++i) {
            lines.clear();
            std::ifstream in(log);
            for (std::string line; std::getline(in, line);) {
                lines.push_back(line);
            }
            usleep(10000);
        }
        return lines;
    }

    // Options > Problems List through the keyboard: up past Parallel jobs
    // and Editor.
    static void choose_problems_list() { choose_from_end_of_pulldown(menu_options, 3); }

    static std::string profile_value() {
        char text[16] = {};
        PrfQueryProfileString(HINI_USERPROFILE, "Program Maintenance TALVEN", "Problems List",
                              "absent", text, sizeof text);
        return text;
    }

    static std::string filter_text(bool errors) {
        char text[40] = {};
        WinQueryWindowText(problems_filter_window(errors), sizeof text, text);
        return text;
    }

    std::string log;
    std::string editor;
};

const char* const build_output =
    "[C:\\src]cc -c a.c b.c\n"
    "a.c:3:5: error: 'x' undeclared\n"
    "a.c:2:1: note: declared here\n"
    "b.c:7: warning: unused variable 'y'\n"
    "make: *** [all] Error 2\n";

const char* const all_rows =
    "File  Line  Col Severity Message\n"
    "a.c      3    5 error    'x' undeclared\n"
    "b.c      7      warning  unused variable 'y'\n"
    "                error    make: *** [all] Error 2";

// Options > Problems List shows the list of the results pane's errors and
// warnings and keeps that in the profile; the filters count each kind and
// hide it; a double click on a row or Enter on it opens its place as the
// results pane's line does, and the rows take the pane's colours.
TEST_F(ProblemsList, ListsTheBuildsProblemsAndOpensThePlaceOfARow) {
    start();
    set_editor_command(editor);
    append_output(results_pane, build_output);
    test_process_messages();
    EXPECT_FALSE(WinIsWindowVisible(problems_list_window()));

    choose_problems_list();
    ASSERT_TRUE(WinIsWindowVisible(problems_list_window()));
    EXPECT_EQ(profile_value(), "1");
    HWND rows = problems_rows_window();
    EXPECT_EQ(pane_text(rows), all_rows);
    EXPECT_EQ(filter_text(true), "Errors (2)");
    EXPECT_EQ(filter_text(false), "Warnings (1)");
    EXPECT_EQ(LONGFROMMR(WinSendMsg(rows, MLM_FINDMARKEDLINE, MPFROMLONG(static_cast<ULONG>(-1)),
                                    MPFROM2SHORT(FALSE, 1u << warning_line))),
              2u);
    // The panes give the list the right of the client.
    SWP list = {}, results = {};
    WinQueryWindowPos(problems_list_window(), &list);
    WinQueryWindowPos(results_pane_window, &results);
    EXPECT_LE(results.x + results.cx, list.x);
    EXPECT_GT(list.cx, 0);

    test_click(problems_filter_window(false));
    test_process_messages();
    EXPECT_EQ(pane_text(rows),
              "File  Line  Col Severity Message\n"
              "a.c      3    5 error    'x' undeclared\n"
              "                error    make: *** [all] Error 2");
    test_click(problems_filter_window(false));
    test_click(problems_filter_window(true));
    test_process_messages();
    EXPECT_EQ(pane_text(rows),
              "File  Line  Col Severity Message\n"
              "b.c      7      warning  unused variable 'y'");
    test_click(problems_filter_window(true));
    test_process_messages();
    EXPECT_EQ(pane_text(rows), all_rows);

    test_double_click_line(rows, 1);
    test_process_messages();
    EXPECT_EQ(opened(1), (std::vector<std::string>{directory + "/src/a.c|3|5"}));
    ULONG selected = LONGFROMMR(
        WinSendMsg(results_pane_window, MLM_QUERYSEL, MPFROMLONG(MLFQS_MINSEL), nullptr));
    EXPECT_EQ(LONGFROMMR(
                  WinSendMsg(results_pane_window, MLM_LINEFROMCHAR, MPFROMLONG(selected), nullptr)),
              1u)
        << "the results pane's line is selected";

    // The cursor stands on the row double-clicked; the next row is the warning.
    test_click_focus(rows);
    test_type_key(rows, VK_DOWN, 0);
    test_type_key(rows, VK_NEWLINE, 0);
    test_process_messages();
    EXPECT_EQ(opened(2),
              (std::vector<std::string>{directory + "/src/a.c|3|5", directory + "/src/b.c|7|1"}));

    choose_problems_list();
    EXPECT_FALSE(WinIsWindowVisible(problems_list_window()));
    EXPECT_EQ(profile_value(), "0");
    WinQueryWindowPos(results_pane_window, &results);
    EXPECT_EQ(results.cx, client_cx) << "the panes take the whole width again";
}

// A list the profile keeps shown shows at start, and a build's problems
// come into it when the build ends.
TEST_F(ProblemsList, AShownListShowsAtStartAndTakesEachBuildsProblems) {
    write_file("user.ini", "[Program Maintenance TALVEN]\nProblems List=\"1\"\n");
    write_file("errs.sh", "echo 'src/a.c:3:5: error: bad'\necho 'src/b.c:1: warning: odd'\n");
    start({drive_path(write_file("build.mak", "^make(out.txt, sh errs.sh\r\n, 1) { }\r\n"))});
    ASSERT_TRUE(WinIsWindowVisible(problems_list_window()));
    EXPECT_EQ(filter_text(true), "Errors (0)");
    test_type_key(frame_window, 'm', KC_CHAR | KC_ALT);  // Project > Make
    // The session starts on its own thread: its END line says it has run.
    for (int i = 0;
         i < 6000 && pane_text(status_pane_window).find("END *****") == std::string::npos; ++i) {
        test_process_messages();
        usleep(10000);
    }
    ASSERT_TRUE(session_ends()) << pane_text(status_pane_window);
    EXPECT_EQ(pane_text(problems_rows_window()),
              "File     Line  Col Severity Message\n"
              "src/a.c     3    5 error    bad\n"
              "src/b.c     1      warning  odd");
    EXPECT_EQ(filter_text(true), "Errors (1)");
    EXPECT_EQ(filter_text(false), "Warnings (1)");
}

}  // namespace
