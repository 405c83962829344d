#include "ui/compile_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "make/make_driver.h"
#include "make/session_runner.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/commands.h"
#include "ui/services.h"
#include "ui/testing/main_window_fixture.h"

namespace {

using WriteCompileCommands = MainWindowTest;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The user opens Project with a click and takes the item by its mnemonic.
void choose_write_compile_commands() {
    test_click_menu_bar(frame_window, menu_project);
    test_type_key(client_window, 'c', KC_CHAR);
    test_process_messages();
}

// The rule's compile goes into compile_commands.json beside the makefile,
// which lies elsewhere than the directory the command runs in; nothing is
// built, and a second write replaces the file and keeps its permissions.
TEST_F(WriteCompileCommands, TheItemWritesTheFileBesideTheMakefileAndBuildsNothing) {
    std::filesystem::create_directories(directory + "/proj/src");
    write_file("proj/src/main.c", "int main(void) { return 0; }\n");
    std::string makefile =
        write_file("proj/build.mak",
                   "^vars { CC = cc; }\r\n^actions { compile = $CC -Wall -c $*.c; }\r\n"
                   "^workpath(" +
                       drive_path(directory + "/proj/src") +
                       ");\r\n^make(main.o, $compile\r\n, 0) { main.c; }\r\n");
    start({drive_path(makefile)});
    const std::string src = directory + "/proj/src";
    const std::string written = directory + "/proj/compile_commands.json";
    const std::string expected = "[\n  {\n    \"directory\": \"" + src + "\",\n    \"file\": \"" +
                                 src +
                                 "/main.c\",\n    \"arguments\": [\"cc\", \"-Wall\", \"-c\", " +
                                 "\"main.c\"],\n    \"output\": \"" + src + "/main.o\"\n  }\n]\n";

    choose_write_compile_commands();
    EXPECT_EQ(read_text(written), expected);
    std::string status = pane_text(status_pane_window);
    EXPECT_NE(status.find("Compdb      -> 1 compile command written to " + written + "\n"),
              std::string::npos)
        << status;
    EXPECT_FALSE(session_thread_active());
    EXPECT_FALSE(std::filesystem::exists(src + "/main.o"));
    EXPECT_TRUE(test_message_boxes().empty());

    std::ofstream(written) << "old";
    chmod(written.c_str(), 0640);
    choose_write_compile_commands();
    EXPECT_EQ(read_text(written), expected);
    struct stat status_of_file;
    ASSERT_EQ(stat(written.c_str(), &status_of_file), 0);
    EXPECT_EQ(status_of_file.st_mode & 07777, 0640u);
}

// What cannot be written gets the box titled with its path, and what stands
// there stays; a STOP in the walk writes nothing.
TEST_F(WriteCompileCommands, AFileThatCannotBeWrittenOrAStopLeavesWhatWasThere) {
    std::string makefile = write_file("build.mak", "^make(a.o, cc -c a.c\r\n, 1) { }\r\n");
    std::filesystem::create_directory(directory + "/compile_commands.json");
    start({drive_path(makefile)});
    choose_write_compile_commands();
    ASSERT_EQ(test_message_boxes().size(), 1u);
    EXPECT_EQ(test_message_boxes()[0].text, "Error 23 Cannot save File");
    EXPECT_EQ(test_message_boxes()[0].caption, directory + "/compile_commands.json");
    EXPECT_TRUE(std::filesystem::is_directory(directory + "/compile_commands.json"));

    std::filesystem::remove(directory + "/compile_commands.json");
    std::ofstream(directory + "/compile_commands.json") << "kept";
    write_file("stop.mak", "^make(a.o, $none\r\n, 1) { }\r\n");
    test_answer_file_dialog(drive_path(directory + "/stop.mak"));
    run_command(cmd_open);
    choose_write_compile_commands();
    EXPECT_EQ(read_text(directory + "/compile_commands.json"), "kept");
    std::string status = pane_text(status_pane_window);
    EXPECT_NE(status.find("STOP - Variable not found"), std::string::npos) << status;
    EXPECT_EQ(status.find("Compdb      ->"), std::string::npos) << status;
}

// Without a makefile, and while a build runs, the item is not available; a
// write asked for all the same is refused with the lockout STOP and leaves
// the build's panes as they were.
TEST_F(WriteCompileCommands, TheItemWaitsForAMakefileAndForTheBuildToEnd) {
    start_long_build();
    ASSERT_TRUE(session_thread_active());
    test_open_pulldown(frame_window, menu_project);
    EXPECT_FALSE(test_menu_item_enabled(menu_bar, cmd_write_compile_commands));
    std::string results = pane_text(results_pane_window);
    run_command(cmd_write_compile_commands);
    EXPECT_EQ(pane_text(results_pane_window), results);
    std::string status = pane_text(status_pane_window);
    EXPECT_NE(
        status.find("STOP - MakeFilename-> Mutual Exclusion lockout, Please try later rq = 1\n"),
        std::string::npos)
        << status;
    EXPECT_FALSE(std::filesystem::exists(directory + "/compile_commands.json"));
    stop_build_session();
    ASSERT_TRUE(session_ends());
    test_open_pulldown(frame_window, menu_project);
    EXPECT_TRUE(test_menu_item_enabled(menu_bar, cmd_write_compile_commands));
}

TEST_F(WriteCompileCommands, WithoutAMakefileTheItemIsNotAvailable) {
    start();
    test_open_pulldown(frame_window, menu_project);
    EXPECT_FALSE(test_menu_item_enabled(menu_bar, cmd_write_compile_commands));
}

}  // namespace
