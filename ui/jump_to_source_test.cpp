#include "ui/jump_to_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/testing/case_name.h"
#include "platform/pm/controls.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/commands.h"
#include "ui/editor.h"
#include "ui/services.h"
#include "ui/testing/main_window_fixture.h"

namespace {

namespace fs = std::filesystem;

// A main window whose editor is a script that writes the file, line and
// column it is given as one line of editor.log.
class JumpToSource : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        std::string script =
            write_file("editor.sh",
                       "#!/bin/sh\n"
                       "printf '%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" >> \"$0.log\"\n");
        chmod(script.c_str(), 0755);
        log = script + ".log";
        editor = script + " %f %l %c";
    }

    // The lines the editor has written, once it has written count of them
    // (at most five seconds).
    std::vector<std::string> opened(size_t count) const {
        std::vector<std::string> lines;
        for (int i = 0; i < 500; ++i) {
            lines.clear();
            std::ifstream in(log);
            for (std::string line; std::getline(in, line);) {
                lines.push_back(line);
            }
            if (lines.size() >= count) {
                break;
            }
            usleep(10000);
        }
        return lines;
    }

    // Double-clicks the first STOP line of the status pane; the pane's text.
    std::string double_click_the_stop() {
        std::string status = pane_text(status_pane_window);
        size_t stop = status.find("STOP - ");
        EXPECT_NE(stop, std::string::npos) << status;
        if (stop != std::string::npos) {
            LONG line = static_cast<LONG>(std::count(status.begin(), status.begin() + stop, '\n'));
            test_double_click_line(status_pane_window, line);
            test_process_messages();
        }
        return status;
    }

    // Presses F4 with each step's flags; the line selected must be the
    // step's, and the results pane must have the keyboard.
    struct F4Step {
        USHORT flags;
        ULONG line;
    };
    void expect_f4_stops(const std::vector<F4Step>& steps) {
        for (const F4Step& step : steps) {
            test_type_key(client_window, VK_F4, step.flags);
            test_process_messages();
            ULONG at = LONGFROMMR(
                WinSendMsg(results_pane_window, MLM_QUERYSEL, MPFROMLONG(MLFQS_MINSEL), nullptr));
            EXPECT_EQ(LONGFROMMR(WinSendMsg(results_pane_window, MLM_LINEFROMCHAR, MPFROMLONG(at),
                                            nullptr)),
                      step.line)
                << step.flags;
            EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), results_pane_window);
        }
    }

    std::string log;
    std::string editor;
};

struct JumpCase {
    const char* line;
    const char* opens;  // "file|line|column" below the test's directory; null: nothing
};

// Each diagnostic as a build prints it, after the echoed command that says
// which directory it ran in (none for the first lines: the current one).
const JumpCase jump_cases[] = {
    {"top.c:1: note: before any command", "/top.c|1|1"},
    {"[C:\\src]cc -c a.c", nullptr},
    {"a.c:3:5: error: 'x' undeclared", "/src/a.c|3|5"},
    {"In file included from inc/b.h:2:", "/src/inc/b.h|2|1"},
    {"plain output names no place", nullptr},
    {"[C:\\other]cl d.c", nullptr},
    {"d.c(7,2): warning C4101: 'z': unreferenced", "/other/d.c|7|2"},
    {"D.C(8): error C2065: the name in another case", "/other/d.c|8|1"},
    {"C:\\src\\a.c:9: note: a drive path", "/src/a.c|9|1"},
};

// Double clicks on the lines of the results pane, as the user makes them.
TEST_F(JumpToSource, ADoubleClickOpensTheFileAtItsLineAndColumn) {
    for (const char* file : {"top.c", "src/a.c", "src/inc/b.h", "other/d.c"}) {
        fs::create_directories(fs::path(directory + "/" + file).parent_path());
        write_file(file, "int x;\n");
    }
    start();
    set_editor_command(editor);
    std::string text;
    for (const JumpCase& c : jump_cases) {
        text += std::string(c.line) + "\n";
    }
    append_output(results_pane, text.c_str());
    test_process_messages();
    std::vector<std::string> expected;
    for (LONG line = 0; line < static_cast<LONG>(std::size(jump_cases)); ++line) {
        test_double_click_line(results_pane_window, line);
        test_process_messages();
        if (jump_cases[line].opens) {
            expected.push_back(directory + jump_cases[line].opens);
            // Each editor runs on its own: its line is waited for before the
            // next click, so that the log keeps the order of the clicks.
            EXPECT_EQ(opened(expected.size()).size(), expected.size()) << jump_cases[line].line;
            // The line opened is selected whole.
            ULONG start = LONGFROMMR(
                WinSendMsg(results_pane_window, MLM_CHARFROMLINE, MPFROMLONG(line), nullptr));
            EXPECT_EQ(LONGFROMMR(WinSendMsg(results_pane_window, MLM_QUERYSEL,
                                            MPFROMLONG(MLFQS_MINSEL), nullptr)),
                      start)
                << jump_cases[line].line;
        }
    }
    EXPECT_EQ(opened(expected.size()), expected);
    EXPECT_TRUE(test_message_boxes().empty());
    EXPECT_EQ(pane_text(results_pane_window), text) << "the pane's text stays";
}

// F4 and Shift+F4 select the diagnostics in turn, round the ends; Enter on
// the selected one opens it.
TEST_F(JumpToSource, F4GoesFromDiagnosticToDiagnosticAndEnterOpensIt) {
    write_file("a.c", "int x;\n");
    start();
    set_editor_command(editor);
    append_output(results_pane,
                  "[C:\\]cc -c a.c\n"
                  "a.c: In function 'f':\n"
                  "a.c:2:1: error: first\n"
                  "    2 | code\n"
                  "a.c:4:7: warning: second\n"
                  "done\n");
    test_process_messages();
    test_click_focus(status_pane_window);
    expect_f4_stops({{0, 2}, {0, 4}, {0, 2}, {KC_SHIFT, 4}, {KC_SHIFT, 2}});
    test_type_key(results_pane_window, VK_NEWLINE, 0);
    test_process_messages();
    EXPECT_EQ(opened(1), std::vector<std::string>{directory + "/a.c|2|1"});
    EXPECT_NE(pane_text(results_pane_window).find("a.c:2:1: error: first\n"), std::string::npos)
        << "Enter on the selected line typed nothing";
}

// F4 and Shift+F4 pass over the error and warning lines whose place Enter
// could not open (make's own failure, a blank, quotes, "$" or ";" in the
// name, a file that is not there) and stop only at the ones it opens.
TEST_F(JumpToSource, F4StopsOnlyWhereAPlaceOpens) {
    write_file("a.c", "int x;\n");
    start();
    set_editor_command(editor);
    append_output(results_pane,
                  "[C:\\]cc -c a.c\n"
                  "make: *** [all] Error 2\n"
                  "my file.c:3:1: error: a blank in the name\n"
                  "\"a.c\":2: error: quotes round the name\n"
                  "$A.c:2: error: a dollar in the name\n"
                  "a.c;b.c:4: error: a semicolon in the name\n"
                  "a.c:2:1: error: first\n"
                  "error: no place at all\n"
                  "gone.c:1:1: warning: a file that is not there\n"
                  "a.c:4:7: warning: second\n"
                  "done\n");
    test_process_messages();
    test_click_focus(status_pane_window);
    expect_f4_stops({{0, 6}, {0, 9}, {0, 6}, {KC_SHIFT, 9}, {KC_SHIFT, 6}});
}

// Enter never edits the results pane: neither on a line selected whole that
// leads nowhere nor with the cursor inside a line; the text stays as the
// build wrote it.
TEST_F(JumpToSource, EnterNeverEditsTheResultsPane) {
    start();
    const std::string text = "make: *** [all] Error 2\nplain output\n";
    append_output(results_pane, text.c_str());
    test_process_messages();
    test_click_focus(results_pane_window);
    test_type_key(results_pane_window, VK_HOME, KC_CTRL);
    test_type_key(results_pane_window, VK_END, KC_SHIFT);
    ASSERT_EQ(LONGFROMMR(
                  WinSendMsg(results_pane_window, MLM_QUERYSEL, MPFROMLONG(MLFQS_MAXSEL), nullptr)),
              23u)
        << "the first line is selected whole";
    for (USHORT key : {VK_NEWLINE, VK_ENTER}) {
        test_type_key(results_pane_window, key, 0);
        EXPECT_EQ(pane_text(results_pane_window), text) << "on the selected line";
    }
    test_type_key(results_pane_window, VK_DOWN, 0);
    test_type_key(results_pane_window, VK_RIGHT, 0);
    for (USHORT key : {VK_NEWLINE, VK_ENTER}) {
        test_type_key(results_pane_window, key, 0);
        EXPECT_EQ(pane_text(results_pane_window), text) << "with the cursor in a line";
    }
    EXPECT_TRUE(test_message_boxes().empty());
}

TEST_F(JumpToSource, AFileThatIsNotThereIsReported) {
    start();
    set_editor_command(editor);
    append_output(results_pane, "[C:\\]cc -c gone.c\ngone.c:1:1: error: where\n");
    test_process_messages();
    test_double_click_line(results_pane_window, 1);
    test_process_messages();
    ASSERT_EQ(test_message_boxes().size(), 1u);
    EXPECT_EQ(test_message_boxes()[0].text, "Error 24 Cannot find File\nC:\\gone.c");
    EXPECT_EQ(test_message_boxes()[0].caption, "gone.c");
    EXPECT_TRUE(opened(0).empty());
}

struct StopCase {
    const char* what;
    const char* include;  // the -I file; null: none
    bool append;          // bad.mak appended with Open Append
    const char* opens;
};

// A rule whose target names a variable that is nowhere: the test make stops
// there. Its text lies in the makefile, the include file or a file appended
// to it; a double click on the STOP line opens that file at that line.
const char bad_rule[] = "^make($MISSING, cc -c a.c\r\n, 0) { }\r\n";

const StopCase stop_cases[] = {
    {"in the makefile", nullptr, false, "/build.mak|3|"},
    {"in the include file", "inc.mak", false, "/inc.mak|2|"},
    {"in an appended file", nullptr, true, "/bad.mak|2|"},
};

// A failing case names itself rather than its bytes.
void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.what;
}

class StopPlace : public JumpToSource, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopPlace, ADoubleClickOnTheStopOpensTheFileThatHoldsIt) {
    const StopCase& c = GetParam();
    bool in_makefile = !c.include && !c.append;
    write_file("inc.mak", std::string("^vars { A = 1; }\r\n") + (c.include ? bad_rule : ""));
    write_file("build.mak",
               std::string("^vars { C = 1; }\r\n\r\n") + (in_makefile ? bad_rule : ""));
    write_file("bad.mak", std::string("commentary\r\n") + bad_rule);
    std::vector<std::string> arguments;
    if (c.include) {
        arguments.push_back(std::string("-I") + c.include);
    }
    arguments.push_back("build.mak");
    start(arguments);
    set_editor_command(editor);
    if (c.append) {
        test_answer_file_dialog(drive_path(directory + "/bad.mak"));
        run_command(cmd_open_append);
    }
    run_command(cmd_test_make);
    test_process_messages();
    std::string status = double_click_the_stop();
    std::vector<std::string> lines = opened(1);
    ASSERT_EQ(lines.size(), 1u) << status;
    EXPECT_EQ(lines[0].substr(0, lines[0].rfind('|') + 1), directory + c.opens) << status;
}

// A STOP about a name that the make has expanded and resolved (a dependency
// that is not there, a target too long for a file name) names a copy of the
// text: the double click opens the makefile at the line where the name is
// written, not where its rule starts.
TEST_F(JumpToSource, ADoubleClickOnAStopOfARuleOpensTheLineOfTheName) {
    struct Case {
        const char* what;
        std::string rule;
        const char* opens;  // "|line|" in build.mak
    };
    const Case cases[] = {
        {"a dependency that is not there",
         "^make(app,\r\n  cc -o app a.c\r\n, 0) {\r\n  a.c;\r\n  missing.c;\r\n}\r\n", "|6|"},
        {"a target that is no file name",
         "^make(\r\n  " + std::string(300, 'x') + ",\r\n  cc\r\n, 0) { a.c; }\r\n", "|3|"},
    };
    write_file("a.c", "int x;\n");
    start();
    set_editor_command(editor);
    size_t opened_count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string makefile = write_file("build.mak", "^vars { C = 1; }\r\n" + c.rule);
        test_answer_file_dialog(drive_path(makefile));
        run_command(cmd_open);
        run_command(cmd_test_make);
        test_process_messages();
        std::string status = double_click_the_stop();
        std::vector<std::string> lines = opened(++opened_count);
        ASSERT_EQ(lines.size(), opened_count) << status;
        EXPECT_EQ(lines.back().substr(0, lines.back().rfind('|') + 1), makefile + c.opens)
            << status;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, StopPlace, ::testing::ValuesIn(stop_cases),
                         [](const ::testing::TestParamInfo<StopCase>& param) {
                             return case_name(param.param.what);
                         });

}  // namespace
