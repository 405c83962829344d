#include "ui/loading.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "language/shell.h"
#include "language/startup_flags.h"
#include "language/text_store.h"
#include "platform/dos/files.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/commands.h"
#include "ui/services.h"
#include "ui/startup.h"
#include "ui/testing/main_window_fixture.h"

namespace {

using Loading = MainWindowTest;

const std::string eof(1, end_mark);

// The three cases take different ways through read_into_image. An empty file has nothing to read,
// so the mark itself is stored and the size becomes 1. "abc\r\n" is 5 bytes and gets a mark,
// giving 6. "abc" with its own mark stays at 4, since the last byte is already the mark.
TEST_F(Loading, ImageEndsWithOneEndMarkAndANul) {
    struct ImageCase {
        const char* what;
        std::string text;
        std::string image;
    } cases[] = {
        {"empty file", "", eof},
        {"plain text", "abc\r\n", "abc\r\n" + eof},
        {"text with its own end mark", "abc" + eof, "abc" + eof},
    };
    start();
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.what);
        clear_buffer(makefile_image);
        std::string name = write_file("case.mak", c.text);
        ASSERT_TRUE(load_one_file(client_window, name.c_str()));
        EXPECT_EQ(image_text(), c.image);
        // The NUL lies at index size, just behind the counted text, so image_text() alone would
        // not show it.
        EXPECT_EQ(makefile_image.base[makefile_image.size], '\0');
    }
}

// The include file is closed with an end mark of its own when it is read. That mark is dropped
// before the makefile is read, so the expected text has a single one, at the very end.
TEST_F(Loading, IncludeFileComesDirectlyBeforeTheMakefile) {
    // Names are given as drive paths: a host path such as /tmp/... would read
    // as the option /t.
    std::string include = drive_path(write_file("inc.mak", "^vars { A = 1; }\r\n"));
    std::string makefile = drive_path(write_file("build.mak", "commentary\r\n"));
    start({"-I" + include, makefile});
    EXPECT_EQ(image_text(), "^vars { A = 1; }\r\ncommentary\r\n" + eof);
    EXPECT_EQ(pane_text(status_pane_window),
              "Include -> " + include + "\nOpening -> " + makefile + "\nGetting Vars...\n");
    EXPECT_EQ(frame_title(), "Talven Utility - " + makefile);
    EXPECT_TRUE(test_message_boxes().empty());
}

TEST_F(Loading, MakefileThatCannotBeOpenedIsReportedAndNotProcessed) {
    std::string missing = "C:\\missing.mak";
    start({"-r", missing});
    ASSERT_EQ(test_message_boxes().size(), 1u);
    EXPECT_EQ(test_message_boxes()[0].caption, missing);
    EXPECT_EQ(test_message_boxes()[0].text, "Error 21 Cannot open File");
    // load_at_start clears this flag when the open fails, and sets the title only after a
    // successful open, so the title checked below has no file name.
    EXPECT_EQ(makefile_named, 0);
    EXPECT_EQ(pane_text(status_pane_window), "");
    EXPECT_EQ(frame_title(), "Talven Utility");
    // No make ran, so the request to make after loading is still there.
    EXPECT_EQ(make_after_load, 1);
}

// The append path never sets the title, and it takes the old end mark away before reading, so
// "second" follows "first" directly.
TEST_F(Loading, AppendAddsTheFileBehindAndKeepsTheTitle) {
    std::string makefile = drive_path(write_file("build.mak", "first\r\n"));
    std::string appended = write_file("a.mak", "second\r\n");
    start({makefile});
    test_answer_file_dialog(drive_path(appended));
    run_command(cmd_open_append);
    EXPECT_EQ(image_text(), "first\r\nsecond\r\n" + eof);
    EXPECT_NE(pane_text(status_pane_window).find("Appending -> " + drive_path(appended) + "\n"),
              std::string::npos);
    EXPECT_EQ(frame_title(), "Talven Utility - " + makefile);
    ASSERT_FALSE(test_file_dialog_titles().empty());
    EXPECT_EQ(test_file_dialog_titles().back(), "Append File");
}

TEST_F(Loading, OpenReplacesTheImageAndCancelChangesNothing) {
    std::string makefile = drive_path(write_file("build.mak", "first\r\n"));
    std::string other = write_file("other.mak", "other\r\n");
    start({makefile});
    // This extra line tells the two outcomes apart: a cancelled dialog must leave it, while a real
    // open clears the pane before writing its own line.
    append_output(status_pane, "kept\n");
    std::string status_before = pane_text(status_pane_window);

    test_answer_file_dialog("");
    run_command(cmd_open);
    EXPECT_EQ(image_text(), "first\r\n" + eof);
    EXPECT_EQ(pane_text(status_pane_window), status_before);
    EXPECT_EQ(frame_title(), "Talven Utility - " + makefile);

    test_answer_file_dialog(drive_path(other));
    run_command(cmd_open);
    EXPECT_EQ(image_text(), "other\r\n" + eof);
    EXPECT_EQ(pane_text(status_pane_window), "Opening -> " + drive_path(other) + "\n");
    EXPECT_EQ(frame_title(), "Talven Utility - " + drive_path(other));
    EXPECT_EQ(test_file_dialog_titles().back(), "Open File");
}

// A makefile that is a pipe (talven <(make-it)) has no size: it is read to
// its end, so its rules are there, not an empty image.
TEST_F(Loading, AMakefileThatIsAPipeIsReadToItsEnd) {
    std::string fifo = directory + "/piped.mak";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string text = "^vars { A = 1; }\r\n" + std::string(200000, 'x') + "\r\n";
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        out << text;
    });
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    start({drive_path(fifo)});
    writer.join();
    EXPECT_EQ(image_text(), text + eof);
    EXPECT_EQ(makefile_named, 1);
    // The ending signals reached the thread only while it waited.
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_EQ(sigismember(&after, signal_number), sigismember(&before, signal_number))
            << signal_number;
    }
}

// A file size near 4 GiB must not wrap the room check round to a small
// figure and let the read run past the committed pages.
TEST_F(Loading, FileLargerThanTheCommittedImageIsALoadError) {
    std::string name = write_file("big.mak", "x");
    start();
    clear_buffer(makefile_image);
    // Opening and reading are called separately here so that pending can be changed between them;
    // load_one_file would also grow the buffer.
    ASSERT_TRUE(open_makefile_file(client_window, name.c_str()));
    // With an empty image the room needed is 0 + 4294967295 + 2 = 4294967297 bytes. Counted in 32
    // bits that would be 1, and the check would pass.
    makefile_image.pending = 0xFFFFFFFFu;
    test_clear_message_boxes();
    EXPECT_FALSE(read_into_image(client_window, name.c_str()));
    ASSERT_EQ(test_message_boxes().size(), 1u);
    EXPECT_EQ(test_message_boxes()[0].text, "Error 22 Cannot load File");
    EXPECT_EQ(test_message_boxes()[0].caption, name);
    // A failed load must leave the size as it was, so that no unread bytes count as text.
    EXPECT_EQ(makefile_image.size, 0u);
    // read_into_image leaves the handle open; in a normal load read_opened_file closes it.
    DosClose(makefile_image.handle);
}

// The boxes and the file dialog show for real here, and a user ends them with
// a key: the program must go on at once, without waiting for another message.
TEST_F(Loading, AMissingMakefileBoxEndedByTheUserLetsTheWindowOpen) {
    test_user_keys_next_modal("", VK_NEWLINE, 0);
    start({"C:\\missing.mak"});
    EXPECT_EQ(test_modal_stalls(), 0) << "start-up waited for a message after the box";
    ASSERT_EQ(test_message_boxes().size(), 1u);
    EXPECT_EQ(test_message_boxes()[0].text, "Error 21 Cannot open File");
    EXPECT_TRUE(WinIsWindowVisible(frame_window));
    EXPECT_EQ(frame_title(), "Talven Utility");
}

TEST_F(Loading, OpenAndAppendLoadAsSoonAsTheUserEndsTheFileDialog) {
    struct Case {
        USHORT command;
        const char* typed;
        std::string image;
        std::string status_line;
    };
    std::string makefile = drive_path(write_file("build.mak", "first\r\n"));
    write_file("other.mak", "other\r\n");
    write_file("more.mak", "more\r\n");
    // The order matters: both cases work on one image, and the append expects the "other" text
    // that the open before it left.
    const Case cases[] = {
        {cmd_open, "other.mak", "other\r\n" + eof,
         "Opening -> " + drive_path(directory) + "\\other.mak\n"},
        {cmd_open_append, "more.mak", "other\r\nmore\r\n" + eof,
         "Appending -> " + drive_path(directory) + "\\more.mak\n"},
    };
    start({makefile});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        test_user_keys_next_modal(c.typed, VK_NEWLINE, 0);
        run_command(c.command);
        EXPECT_EQ(test_modal_stalls(), 0) << "the load waited for a message after the dialog";
        EXPECT_EQ(image_text(), c.image);
        EXPECT_NE(pane_text(status_pane_window).find(c.status_line), std::string::npos)
            << pane_text(status_pane_window);
        EXPECT_FALSE(test_popup_open()) << "the name completion stayed on the screen";
    }
}

}  // namespace

namespace {

// One load of a sequence: the makefile named at start, or one chosen with
// File > Open or Open Append.
struct LoadStep {
    USHORT command;     // 0: the start's own load; else cmd_open or cmd_open_append
    const char* file;   // under the temporary directory
    bool made;          // the Test Make asked for ran after this load
    int request_after;  // make_after_load once the load is done
};

struct MakeAfterLoadCase {
    const char* name;
    std::vector<LoadStep> steps;
};

void PrintTo(const MakeAfterLoadCase& c, std::ostream* out) {
    *out << c.name;
}

class MakeAfterLoad : public MainWindowTest,
                      public ::testing::WithParamInterface<MakeAfterLoadCase> {};

// -r asks for a make once the makefile is loaded: it runs after the first
// load that goes through without a STOP, whichever of the three loads that
// is, and only once; a load that stops, or a makefile that cannot be opened,
// leaves the request for the next load.
TEST_P(MakeAfterLoad, TheMakeAskedForRunsAfterTheFirstLoadWithoutAStop) {
    write_file("stop.mak", "^vars { A = 1;\r\n");
    write_file("end.mak", "}\r\n^make(a.o, cc -c a.c\r\n, 1) { }\r\n");
    write_file("good.mak", "^make(a.o, cc -c a.c\r\n, 1) { }\r\n");
    for (const LoadStep& step : GetParam().steps) {
        SCOPED_TRACE(std::string(step.command == 0 ? "start" : "dialog") + " " + step.file);
        if (step.command == 0) {
            start({"-r", "-t", drive_path(directory + "/" + step.file)});
        } else {
            clear_pane(results_pane);
            test_user_keys_next_modal(step.file, VK_NEWLINE, 0);
            run_command(step.command);
        }
        EXPECT_EQ(pane_text(results_pane_window), step.made ? "cc -c a.c\n" : "")
            << pane_text(status_pane_window);
        EXPECT_EQ(make_after_load, step.request_after);
    }
}

INSTANTIATE_TEST_SUITE_P(Loads, MakeAfterLoad,
                         ::testing::Values(MakeAfterLoadCase{"StartLoads",
                                                             {{0, "good.mak", true, 0},
                                                              {cmd_open, "good.mak", false, 0},
                                                              {cmd_open_append, "end.mak", false,
                                                               0}}},
                                           MakeAfterLoadCase{"StartStopsAndAppendEndsIt",
                                                             {{0, "stop.mak", false, 1},
                                                              {cmd_open_append, "end.mak", true, 0},
                                                              {cmd_open, "good.mak", false, 0}}},
                                           MakeAfterLoadCase{"StartCannotOpenAndOpenStopsFirst",
                                                             {{0, "missing.mak", false, 1},
                                                              {cmd_open, "stop.mak", false, 1},
                                                              {cmd_open, "good.mak", true, 0},
                                                              {cmd_open, "good.mak", false, 0}}}),
                         [](const ::testing::TestParamInfo<MakeAfterLoadCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace

namespace {

using OpenElsewhere = MainWindowTest;

// File > Open of a makefile in another directory, chosen in the file dialog
// with the keyboard: its relative names are taken from its own directory,
// so Alt+M finds the dependency and the command runs there; the include
// file named relatively at start is still the one found; and an Open Append
// leaves the directory where it is.
TEST_F(OpenElsewhere, OpenTakesRelativeNamesFromTheMakefilesDirectory) {
    std::filesystem::create_directory(directory + "/proj");
    write_file("inc.mak", "^vars { A = 1; }\r\n");
    write_file("proj/dep.txt", "dep\n");
    std::string makefile = drive_path(
        write_file("proj/build.mak", "^make(out.txt, cp dep.txt out.txt\r\n, 0) { dep.txt; }\r\n"));
    std::string appended = drive_path(write_file("more.mak", "commentary\r\n"));
    start({"-Iinc.mak"});

    // Into the directory, then the file, as a user goes there in the dialog.
    test_user_steps_next_modal({{"", "proj", VK_NEWLINE, 0}, {"", "build.mak", VK_NEWLINE, 0}});
    test_type_key(frame_window, 'o', KC_CHAR | KC_ALT);
    test_process_messages();
    ASSERT_EQ(pane_text(status_pane_window),
              "Include -> inc.mak\nOpening -> " + makefile + "\nGetting Vars...\n");
    test_answer_file_dialog(appended);
    run_command(cmd_open_append);
    test_click_focus(results_pane_window);
    test_type_key(frame_window, 'm', KC_CHAR | KC_ALT);
    test_process_messages();
    ASSERT_TRUE(session_ends());
    std::string status = pane_text(status_pane_window);
    EXPECT_EQ(status.find("STOP"), std::string::npos) << status;
    EXPECT_NE(status.find("END *****   -> exit(0)"), std::string::npos) << status;
    EXPECT_TRUE(std::filesystem::exists(directory + "/proj/out.txt"));

    // Opened again from the start directory, the include file is still found.
    test_answer_file_dialog(drive_path(write_file("top.mak", "commentary\r\n")));
    run_command(cmd_open);
    EXPECT_TRUE(test_message_boxes().empty());
    EXPECT_EQ(image_text(), "^vars { A = 1; }\r\ncommentary\r\n" + eof);
}

}  // namespace
