#include "ui/save_panes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/pm/dialog.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/commands.h"
#include "ui/services.h"
#include "ui/testing/main_window_fixture.h"

namespace {

using SavePanes = MainWindowTest;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(BothPanesText, TheStatusTextEndsItsLineBeforeTheResults) {
    struct Case {
        const char* status;
        const char* results;
        const char* both;
    } cases[] = {
        {"", "out\n", "out\n"},
        {"Opening -> a.mak\n", "", "Opening -> a.mak\n"},
        {"END *****   -> exit(0)", "out\n", "END *****   -> exit(0)\nout\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(both_panes_text(c.status, c.results), c.both);
    }
}

// A file that exists is replaced whole and keeps its permissions; a name
// that cannot be written leaves nothing behind.
TEST_F(SavePanes, WritingReplacesTheFileOrLeavesItAlone) {
    std::string log = write_file("build.log", "an old log that is longer than the new one\n");
    chmod(log.c_str(), 0640);
    ASSERT_TRUE(write_replacing(drive_path(log).c_str(), "new\n"));
    EXPECT_EQ(read_file(log), "new\n");
    struct stat status;
    ASSERT_EQ(stat(log.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);

    write_file("plain.txt", "a file, not a directory");
    EXPECT_FALSE(write_replacing(drive_path(directory + "/plain.txt/x.log").c_str(), "x"));
    EXPECT_FALSE(write_replacing(drive_path(directory).c_str(), "a directory is not replaced"));
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        entries += entry.path().filename().string().find(".saving-") == std::string::npos ? 0 : 1;
    }
    EXPECT_EQ(entries, 0);
}

// Output with a character of more than one byte and a byte that is no UTF-8:
// the file holds the text as the pane shows it.
const char results_output[] = "gcc -c main.c\nmain.c:3: caf\xC3\xA9 \xE9\n";
const char shown_results[] = "gcc -c main.c\nmain.c:3: caf\xC3\xA9 \xC3\xA9\n";

// The user chooses the item from the File pull-down with the keyboard, types
// the name into the file dialog and presses Enter.
TEST_F(SavePanes, TheFileMenuSavesWhatThePanesShow) {
    start();
    append_output(status_pane, "Opening -> build.mak\nEND *****   -> exit(1)");
    append_output(results_pane, results_output);
    struct Case {
        int ups;  // from the top of the File pull-down, going up past the end (Exit)
        const char* name;
        std::string expected;
    } cases[] = {
        {3, "results.log", shown_results},
        {2, "both.log",
         std::string("Opening -> build.mak\nEND *****   -> exit(1)\n") + shown_results},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = directory + "/" + c.name;
        test_click_menu_bar(frame_window, menu_file);
        for (int i = 0; i < c.ups; ++i) {
            test_type_key(client_window, VK_UP, 0);
        }
        // The pull-down is a modal window too: the input is for the dialog
        // that choosing the item opens.
        test_user_keys_next_modal(c.name, VK_NEWLINE, 0);
        test_type_key(client_window, VK_NEWLINE, 0);
        test_process_messages();
        EXPECT_EQ(test_modal_stalls(), 0);
        EXPECT_EQ(read_file(path), c.expected);
    }
    ASSERT_EQ(test_file_dialog_titles().size(), 2u);
    EXPECT_EQ(test_file_dialog_titles()[0], "Save Results");
    EXPECT_EQ(test_file_dialog_titles()[1], "Save Both Panes");
}

TEST_F(SavePanes, AFileThatCannotBeWrittenIsReported) {
    start();
    write_file("plain.txt", "a file, not a directory");
    append_output(results_pane, "output\n");
    std::string name = drive_path(directory + "/plain.txt/out.log");
    test_answer_file_dialog(name);
    test_clear_message_boxes();
    run_command(cmd_save_results);
    ASSERT_EQ(test_message_boxes().size(), 1u);
    EXPECT_EQ(test_message_boxes()[0].text, "Error 23 Cannot save File");
    EXPECT_EQ(test_message_boxes()[0].caption, name);
    EXPECT_EQ(query_pane_text(results_pane_window), "output\n");
}

}  // namespace
