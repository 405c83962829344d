#include "ui/graph_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pm/controls.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "ui/editor.h"
#include "ui/services.h"
#include "ui/testing/main_window_fixture.h"

namespace {

bool dot_installed() {
    return std::system("command -v dot >/dev/null 2>&1") == 0;
}

// A main window on a makefile of its own whose editor is a script that
// writes the file and line it is given to editor.log.
class GraphWindow : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        std::string script = write_file("editor.sh",
                                        "#!/bin/sh\n"
                                        "printf '%s|%s\\n' \"$1\" \"$2\" >> \"$0.log\"\n");
        chmod(script.c_str(), 0755);
        log = script + ".log";
        editor = script + " %f %l";
    }

    void TearDown() override {
        if (graph_frame() != 0) {
            WinSendMsg(graph_client(), WM_CLOSE, nullptr, nullptr);
        }
        MainWindowTest::TearDown();
    }

    // Project > Graph, chosen with the keyboard as a user would.
    static void choose_graph() {
        test_type_key(frame_window, 'p', KC_CHAR | KC_ALT);
        test_process_messages();
        test_type_key(frame_window, 'g', KC_CHAR);
        test_process_messages();
    }

    static HWND graph_control(ULONG id) { return WinWindowFromID(graph_client(), id); }

    static std::string text_of(HWND window) {
        char text[4096] = {};
        WinQueryWindowText(window, sizeof text, text);
        return text;
    }

    // Clicks (or double-clicks) node k of the picture where it shows.
    static bool click_node(LONG k, bool twice) {
        LONG x = 0, y = 0;
        if (!test_picture_element_point(graph_control(graph_picture), k, x, y)) {
            return false;
        }
        test_click_point(graph_control(graph_picture), x, y, twice);
        test_process_messages();
        return true;
    }

    std::string opened_line() const {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(log);
            std::string line;
            if (std::getline(in, line)) {
                return line;
            }
            usleep(10000);
        }
        return "";
    }

    std::string log;
    std::string editor;
};

const char small_makefile[] =
    "^make(a.o, cc -c a.c\r\n, 0) { a.c; common.h; }\r\n"
    "^make(b.o, cc -c b.c\r\n, 0) { b.c; common.h; }\r\n"
    "^make(app, cc a.o b.o\r\n, 0) { a.o; b.o; }\r\n";

// A click on a node shows its rule and chooses its file in the box; a double
// click opens the rule's line of the makefile; "+" and "-" zoom.
TEST_F(GraphWindow, AClickShowsTheRuleAndADoubleClickOpensItsPlace) {
    if (!dot_installed()) {
        GTEST_SKIP() << "Graphviz's dot is not installed";
    }
    for (const char* name : {"a.c", "b.c", "common.h"}) {
        write_file(name, "");
    }
    std::string makefile = write_file("build.mak", small_makefile);
    start({drive_path(makefile)});
    set_editor_command(editor);
    choose_graph();
    ASSERT_NE(graph_frame(), 0u);
    EXPECT_EQ(text_of(graph_frame()), "Talven Graph - 3 rules, 6 files");
    EXPECT_EQ(pane_text(results_pane_window), "") << "nothing is listed";

    HWND picture = graph_control(graph_picture);
    ASSERT_TRUE(click_node(3, false));  // b.o
    std::string dir = drive_path(directory);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(picture, PIM_QUERYSELECTION, nullptr, nullptr)), 3u);
    EXPECT_EQ(text_of(graph_control(graph_rule_text)),
              dir +
                  "\\b.o: out of date, a Test Make would make it\n"
                  "^make(b.o, cc -c b.c\n, 0) { b.c; common.h; }");
    EXPECT_EQ(text_of(graph_control(graph_files_box)), dir + "\\b.o");
    ASSERT_TRUE(click_node(1, false));  // a.c
    EXPECT_EQ(text_of(graph_control(graph_rule_text)), dir + "\\a.c: no rule makes this file");

    ASSERT_TRUE(click_node(5, true));  // app, whose rule begins on line 5
    EXPECT_EQ(opened_line(), makefile + "|5");

    EXPECT_EQ(LONGFROMMR(WinSendMsg(picture, PIM_QUERYZOOM, nullptr, nullptr)), 100u);
    test_click_focus(picture);
    test_type_key(picture, '+', KC_CHAR);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(picture, PIM_QUERYZOOM, nullptr, nullptr)), 125u);
    test_type_key(picture, '-', KC_CHAR);
    test_type_key(picture, '-', KC_CHAR);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(picture, PIM_QUERYZOOM, nullptr, nullptr)), 80u);
    EXPECT_TRUE(click_node(5, false)) << "a node is clicked where it shows at any zoom";
    EXPECT_EQ(LONGFROMMR(WinSendMsg(picture, PIM_QUERYSELECTION, nullptr, nullptr)), 5u);
}

// Of a graph too large to draw whole, the window draws the neighbourhood of
// the file chosen in the box: its dependents and its own dependencies.
TEST_F(GraphWindow, ALargeGraphShowsTheNeighbourhoodOfTheChosenFile) {
    if (!dot_installed()) {
        GTEST_SKIP() << "Graphviz's dot is not installed";
    }
    std::string text;
    for (int i = 0; i < 100; ++i) {
        std::string n = std::to_string(i);
        write_file("s" + n + ".c", "");
        text += "^make(s" + n + ".o, cc\r\n, 0) { s" + n + ".c; common.h; }\r\n";
    }
    write_file("common.h", "");
    text += "^make(app, ld\r\n, 0) { s0.o; s1.o; }\r\n";
    start({drive_path(write_file("build.mak", text))});
    choose_graph();
    ASSERT_NE(graph_frame(), 0u);
    EXPECT_EQ(text_of(graph_frame()),
              "Talven Graph - 101 rules, 202 files, around the file chosen");
    HWND picture = graph_control(graph_picture);
    LONG x = 0, y = 0;
    // The first rule's target, s0.o (node 0): its sources and app.
    EXPECT_TRUE(test_picture_element_point(picture, 0, x, y));
    EXPECT_TRUE(test_picture_element_point(picture, 1, x, y)) << "s0.c";
    EXPECT_TRUE(test_picture_element_point(picture, 201, x, y)) << "app";
    EXPECT_FALSE(test_picture_element_point(picture, 3, x, y)) << "s1.o is not s0.o's neighbour";
    // common.h, listed after every path that sorts before it.
    HWND box = graph_control(graph_files_box);
    LONG items = LONGFROMMR(WinSendMsg(box, LM_QUERYITEMCOUNT, nullptr, nullptr));
    LONG common = -1;
    for (LONG i = 0; i < items && common < 0; ++i) {
        char item[300] = {};
        WinSendMsg(box, LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<USHORT>(i), sizeof item),
                   MPFROMP(item));
        common = std::string(item).ends_with("\\common.h") ? i : -1;
    }
    ASSERT_GE(common, 0);
    test_choose_list_item(box, common);
    test_process_messages();
    EXPECT_TRUE(test_picture_element_point(picture, 3, x, y)) << "s1.o names common.h";
    EXPECT_TRUE(test_picture_element_point(picture, 2, x, y)) << "common.h itself";
    EXPECT_FALSE(test_picture_element_point(picture, 1, x, y)) << "s0.c is not common.h's";
    EXPECT_FALSE(test_picture_element_point(picture, 201, x, y)) << "app does not name common.h";
}

// A files box of more items than a signed 16-bit index reaches: a file
// listed past the 32768th is chosen as any other.
TEST_F(GraphWindow, AFileListedPastTheSignedShortRangeIsChosen) {
    if (!dot_installed()) {
        GTEST_SKIP() << "Graphviz's dot is not installed";
    }
    std::string text;
    for (int i = 0; i < 16400; ++i) {
        std::string n = std::to_string(10000 + i);
        write_file("s" + n + ".c", "");
        text += "^make(s" + n + ".o, cc\r\n, 0) { s" + n + ".c; }\r\n";
    }
    start({drive_path(write_file("build.mak", text))});
    choose_graph();
    ASSERT_NE(graph_frame(), 0u) << pane_text(status_pane_window);
    HWND box = graph_control(graph_files_box);
    ASSERT_EQ(LONGFROMMR(WinSendMsg(box, LM_QUERYITEMCOUNT, nullptr, nullptr)), 32800);
    char item[300] = {};
    WinSendMsg(box, LM_QUERYITEMTEXT, MPFROM2SHORT(32790, sizeof item), MPFROMP(item));
    ASSERT_TRUE(std::string(item).ends_with(".c")) << item;
    test_choose_list_item(box, 32790);
    test_process_messages();
    std::string rule = text_of(graph_control(graph_rule_text));
    EXPECT_EQ(rule, std::string(item) + ": no rule makes this file");
}

// ESC closes the graph wherever its focus is.
TEST_F(GraphWindow, EscapeClosesTheGraph) {
    write_file("a.c", "");
    start({drive_path(write_file("build.mak", "^make(a.o, cc\r\n, 0) { a.c; }\r\n"))});
    for (ULONG focus : {graph_picture, graph_rule_text}) {
        test_click_focus(results_pane_window);
        choose_graph();
        ASSERT_NE(graph_frame(), 0u) << "focus on control " << focus << "\n"
                                     << pane_text(status_pane_window);
        test_click_focus(graph_control(focus));
        test_type_key_held(graph_frame(), VK_ESC, 0);
        EXPECT_EQ(graph_frame(), 0u) << "focus on control " << focus;
        test_process_messages();
    }
    EXPECT_EQ(pane_text(results_pane_window), "") << "the main window took no ESC as a stop";
}

// While a build runs the graph is refused as a make is: the build changes the
// stamps it is decided from, and its log in the panes stays as it is.
TEST_F(GraphWindow, WhileABuildRunsTheGraphIsRefused) {
    start_long_build();
    std::string results = pane_text(results_pane_window);
    choose_graph();
    EXPECT_EQ(graph_frame(), 0u);
    std::string status = pane_text(status_pane_window);
    EXPECT_NE(status.find("Mutual Exclusion lockout, Please try later"), std::string::npos)
        << status;
    EXPECT_EQ(pane_text(results_pane_window).substr(0, results.size()), results);
    test_type_key(frame_window, VK_ESC, 0);
    EXPECT_TRUE(session_ends());
}

// Without dot along PATH the window says what is missing and how to get it.
TEST_F(GraphWindow, AMissingDotIsToldInABox) {
    write_file("a.c", "");
    start({drive_path(write_file("build.mak", "^make(a.o, cc\r\n, 0) { a.c; }\r\n"))});
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", directory.c_str(), 1);
    test_clear_message_boxes();
    choose_graph();
    setenv("PATH", saved.c_str(), 1);
    const std::vector<ShownBox>& boxes = test_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Talven Graph");
    EXPECT_NE(boxes[0].text.find("Graphviz's dot, which is not installed (no program dot along "
                                 "PATH). Install the graphviz package"),
              std::string::npos)
        << boxes[0].text;
}

}  // namespace
