#include "ui/services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "language/startup_flags.h"
#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/testing/main_window_fixture.h"

namespace {

class Services : public MainWindowTest {
protected:
    // Starts the mirror on a file under the test directory and returns its
    // name; the standard output itself stays as it was.
    std::string mirror_into_log() {
        std::string log = directory + "/log.txt";
        int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(file, 0);
        int saved = dup(STDOUT_FILENO);
        dup2(file, STDOUT_FILENO);
        start_output_mirror();
        dup2(saved, STDOUT_FILENO);  // the mirror keeps its own copy
        close(saved);
        close(file);
        return log;
    }

    static std::string read_log(const std::string& log) {
        std::ifstream in(log, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Whether the log comes to hold expected (within ten seconds) while the
    // window thread waits for its messages, as it does between the user's
    // commands; the last text read is left in seen.
    static bool log_reaches(const std::string& log, const std::string& expected,
                            std::string& seen) {
        std::atomic<bool> reached{false};
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            for (int i = 0; i < 1000 && !reached; ++i) {
                reached = read_log(log) == expected;
                usleep(10000);
            }
            done = true;
            WinPostMsg(client_window, WM_NULL, MPFROMLONG(0), MPFROMLONG(0));
        });
        QMSG message = {};
        while (!done && WinGetMsg(anchor_block, &message, 0, 0, 0)) {
            WinDispatchMsg(anchor_block, &message);
        }
        watcher.join();
        seen = read_log(log);
        return reached;
    }
};

ULONG selection_end(HWND pane, ULONG which) {
    return LONGFROMMR(WinSendMsg(pane, MLM_QUERYSEL, MPFROMLONG(which), MPFROMLONG(0)));
}

TEST_F(Services, AppendLandsAtTheEndWhateverIsSelected) {
    start();
    append_output(results_pane, "first line\nsecond line\n");
    WinSendMsg(results_pane_window, MLM_SETSEL, MPFROMLONG(2), MPFROMLONG(8));
    append_output(results_pane, "third");
    EXPECT_EQ(pane_text(results_pane_window), "first line\nsecond line\nthird");
    // The selection is gone: the insertion point stands behind the new text.
    EXPECT_EQ(selection_end(results_pane_window, MLFQS_MINSEL), 28u);
    EXPECT_EQ(selection_end(results_pane_window, MLFQS_MAXSEL), 28u);
    EXPECT_EQ(pane_text(status_pane_window), "");
}

TEST_F(Services, EmptyAppendOnlyMovesTheInsertionPointToTheEnd) {
    start();
    append_output(status_pane, "abc\n");
    WinSendMsg(status_pane_window, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(1));
    append_output(status_pane, "");
    EXPECT_EQ(pane_text(status_pane_window), "abc\n");
    EXPECT_EQ(selection_end(status_pane_window, MLFQS_MINSEL), 4u);
}

TEST_F(Services, ClearPaneRemovesAllTextAndTheChangedFlag) {
    start();
    append_output(status_pane, "one\ntwo\n");
    append_output(results_pane, "kept\n");
    WinSendMsg(status_pane_window, MLM_SETCHANGED, MPFROMLONG(TRUE), MPFROMLONG(0));
    clear_pane(status_pane);
    EXPECT_EQ(pane_text(status_pane_window), "");
    EXPECT_EQ(
        LONGFROMMR(WinSendMsg(status_pane_window, MLM_QUERYCHANGED, MPFROMLONG(0), MPFROMLONG(0))),
        0u);
    EXPECT_EQ(pane_text(results_pane_window), "kept\n");
}

struct BoxCase {
    const char* what;
    void (*raise)();
    const char* caption;
    const char* text;
    bool closes;
};

const BoxCase box_cases[] = {
    {"error box", [] { show_error_box(0, "C:\\PROJ\\BUILD.MAK", 21); }, "C:\\PROJ\\BUILD.MAK",
     "Error 21 Cannot open File", false},
    {"load error", [] { show_error_box(0, "x.mak", 22); }, "x.mak", "Error 22 Cannot load File",
     false},
    {"allocate", [] { fatal_allocate_failed(); }, "FATAL Error 31", "Memory allocate Failed! Exit",
     true},
    {"commit", [] { fatal_commit_failed(); }, "FATAL Error 32", "Memory commit Failed! Exit", true},
};

TEST_F(Services, BoxesShowTheirTextAndCaptionOwnedByTheClient) {
    start();
    for (const BoxCase& c : box_cases) {
        SCOPED_TRACE(c.what);
        test_clear_message_boxes();
        c.raise();
        ASSERT_EQ(test_message_boxes().size(), 1u);
        const ShownBox& box = test_message_boxes()[0];
        EXPECT_EQ(box.owner, client_window);
        EXPECT_EQ(box.caption, c.caption);
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.style, MB_OK | MB_ERROR);
        // The fatal boxes close the program through a posted WM_CLOSE.
        QMSG message = {};
        bool close_posted = WinPeekMsg(anchor_block, &message, client_window, WM_CLOSE, WM_CLOSE,
                                       PM_REMOVE) != FALSE;
        EXPECT_EQ(close_posted, c.closes);
    }
}

TEST_F(Services, EndBusyWithoutBeginOnlyClearsTheFlags) {
    start();
    busy = 1;
    exit_check_pending = 1;
    end_busy();
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(exit_check_pending, 0);
    begin_busy();
    EXPECT_EQ(busy, 1);
    EXPECT_EQ(exit_check_pending, 0);
}

TEST_F(Services, EditCommandsActOnTheCurrentPane) {
    start();
    append_output(status_pane, "alpha text");
    append_output(results_pane, "omega text");
    for (HWND pane : {status_pane_window, results_pane_window}) {
        current_pane = pane;
        WinSendMsg(pane, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(5));
        edit_current_pane(2105);  // Clear
    }
    EXPECT_EQ(pane_text(status_pane_window), " text");
    EXPECT_EQ(pane_text(results_pane_window), " text");
    current_pane = results_pane_window;
    edit_current_pane(2101);  // Undo brings the cleared text back
    EXPECT_EQ(pane_text(results_pane_window), "omega text");
    EXPECT_EQ(pane_text(status_pane_window), " text");
}

// The mirror writes what both panes receive to the standard output that the
// process had when it started, in order and a whole line at a time: a line one
// pane writes in two parts is not cut by the other pane's lines. An unended
// line goes out as it stands once the mirror is written out, and the other
// pane's next line starts a line of its own; at the end the copy ends with a
// line end.
TEST_F(Services, MirrorCopiesPaneTextToStandardOutputInWholeLines) {
    std::string log = mirror_into_log();
    start();
    append_output(status_pane, "Opening -> x\n");
    append_output(status_pane, "Make        -> main.obj");
    append_output(results_pane, "icc /c main.c\r\n");
    append_output(status_pane, "      ...make\n");
    append_output(status_pane, "END *****   -> exit(0)");
    flush_output_mirror();
    const std::string lines =
        "Opening -> x\nicc /c main.c\r\nMake        -> main.obj      ...make\n";
    EXPECT_EQ(read_log(log), lines + "END *****   -> exit(0)");
    append_output(results_pane, "more output\n");
    finish_output_mirror();
    EXPECT_EQ(read_log(log), lines + "END *****   -> exit(0)\nmore output\n");
}

// With a display too, each line goes out once it stands in its pane while
// the window waits for the user: a Test Make's command without a line end of
// its own, and the END line a session thread writes. Clearing a pane ends
// its last line in the copy, so the next make's first line stands alone.
TEST_F(Services, EveryLineGoesOutOnceItStandsInItsPane) {
    std::string log = mirror_into_log();
    write_file("quick.mak", "^vars {\n    X = x;\n}\n^make(q1, echo one, 1) { }\n");
    start({"quick.mak"});
    const std::string test_make =
        "START ***** -> DuviReve ** Test ->MAKE NONE **\n"
        "Make        -> q1      ...make\n"
        "echo one";
    std::string expected = "Opening -> quick.mak\nGetting Vars...\n" + test_make;
    std::string seen;
    test_type_key(frame_window, 't', KC_CHAR | KC_ALT);
    EXPECT_TRUE(log_reaches(log, expected, seen)) << seen;

    std::thread([] { append_output(status_pane, "END *****   -> exit(0)"); }).join();
    expected += "\nEND *****   -> exit(0)";
    EXPECT_TRUE(log_reaches(log, expected, seen)) << seen;

    test_type_key(frame_window, 't', KC_CHAR | KC_ALT);
    expected += "\n" + test_make;
    EXPECT_TRUE(log_reaches(log, expected, seen)) << seen;
}

// Session output with NUL bytes: the pane shows the text it is given, the
// copy on standard output gets every byte, in order, also in a partial line.
TEST_F(Services, MirrorCopiesEveryByteOfSessionOutput) {
    std::string log = mirror_into_log();
    start();
    const std::string nul(1, '\0');
    const std::string first = "ab" + nul + nul + "cd\nef" + nul;
    const std::string second = nul + "gh\n";
    append_output_bytes(results_pane, "ab", first.data(), static_cast<ULONG>(first.size()));
    append_output(status_pane, "Make        -> x\n");
    append_output_bytes(results_pane, "", second.data(), static_cast<ULONG>(second.size()));
    flush_output_mirror();
    EXPECT_EQ(read_log(log), "ab" + nul + nul + "cd\nMake        -> x\nef" + nul + nul + "gh\n");
    EXPECT_EQ(pane_text(results_pane_window), "ab");
}

// Text the window thread appends goes out as soon as its event loop runs dry,
// without waiting for another message to arrive.
TEST_F(Services, MirroredTextGoesOutWhenTheEventLoopWaits) {
    std::string log = mirror_into_log();
    start();
    append_output(status_pane, "Interrupt-> user pressed ESC\n");
    bool seen = false;
    std::thread watcher([&] {
        for (int i = 0; i < 1000 && !seen; ++i) {
            seen = read_log(log) == "Interrupt-> user pressed ESC\n";
            usleep(10000);
        }
        WinPostMsg(client_window, WM_NULL, MPFROMLONG(0), MPFROMLONG(0));
    });
    QMSG message = {};
    WinGetMsg(anchor_block, &message, 0, 0, 0);
    watcher.join();
    EXPECT_TRUE(seen) << "the line reached standard output only after a later message";
}

// Mirrored text is gathered, so it must be out before a box writes to the
// standard error, as soon as a session thread appends, and when the process
// ends without another flush.
TEST_F(Services, MirroredTextIsWrittenBeforeABoxFromASessionAndAtExit) {
    struct Case {
        const char* name;
        void (*after_append)();
    };
    const Case cases[] = {
        {"error box", [] { show_error_box(0, "talven.hlp", str_cannot_find_help); }},
        {"fatal box", [] { fatal_allocate_failed(); }},
    };
    std::string log = mirror_into_log();
    start();
    std::string expected;
    for (const Case& c : cases) {
        std::string line = std::string("before the ") + c.name + "\n";
        expected += line;
        append_output(status_pane, line.c_str());
        c.after_append();
        EXPECT_EQ(read_log(log), expected) << c.name;
    }
    EXPECT_EQ(test_message_boxes().size(), 2u);

    // Text from a session thread goes out without waiting for the window.
    std::thread([] { append_output(results_pane, "from the session\n"); }).join();
    expected += "from the session\n";
    EXPECT_EQ(read_log(log), expected);

    EXPECT_EXIT(
        {
            append_output(results_pane, "last words\n");
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EQ(read_log(log), expected + "last words\n");
}

// Past its text limit a pane keeps the beginning and the end of what it was
// given, around one line counting the rest; the mirror still gets every byte.
TEST_F(Services, ALongOutputKeepsItsEndsInThePaneAndAllOfItInTheMirror) {
    std::string log = mirror_into_log();
    start();
    WinSendMsg(results_pane_window, MLM_SETTEXTLIMIT, MPFROMLONG(1000), MPFROMLONG(0));
    std::string all;
    for (int i = 0; i < 300; ++i) {
        std::string line = "line " + std::to_string(i) + "\n";
        all += line;
        append_output(results_pane, line.c_str());
    }
    flush_output_mirror();
    EXPECT_EQ(read_log(log), all);

    std::string shown = pane_text(results_pane_window);
    const std::string close = " bytes left out *****\n";
    size_t marker = shown.find("***** ");
    size_t marker_end = shown.find(close);
    ASSERT_NE(marker_end, std::string::npos) << shown;
    std::string head = shown.substr(0, marker);
    std::string tail = shown.substr(marker_end + close.size());
    EXPECT_EQ(all.substr(0, head.size()), head);
    EXPECT_EQ(all.substr(all.size() - tail.size()), tail);
    EXPECT_EQ(shown.substr(marker, marker_end - marker),
              "***** " + std::to_string(all.size() - head.size() - tail.size()));
    EXPECT_EQ(tail.substr(tail.size() - 9), "line 299\n");
}

}  // namespace
