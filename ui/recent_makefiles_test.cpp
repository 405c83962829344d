#include "ui/recent_makefiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "language/text_store.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/commands.h"
#include "ui/services.h"
#include "ui/startup.h"
#include "ui/testing/main_window_fixture.h"

namespace {

using RecentMakefiles = MainWindowTest;
using Names = std::vector<std::string>;

// The newest comes first, a name already there moves up (in any case), and
// the list keeps four.
TEST_F(RecentMakefiles, TheNewestComesFirstAndFourAreKept) {
    // The steps build on each other: each one starts from the list the step before it left, so
    // their order matters. The third replaces C:\A.MAK by the new spelling C:\a.mak, and the last
    // pushes out C:\B.MAK.
    struct Step {
        const char* opened;
        Names list;
    } steps[] = {
        {"C:\\A.MAK", {"C:\\A.MAK"}},
        {"C:\\B.MAK", {"C:\\B.MAK", "C:\\A.MAK"}},
        {"C:\\a.mak", {"C:\\a.mak", "C:\\B.MAK"}},
        {"C:\\C.MAK", {"C:\\C.MAK", "C:\\a.mak", "C:\\B.MAK"}},
        {"C:\\D.MAK", {"C:\\D.MAK", "C:\\C.MAK", "C:\\a.mak", "C:\\B.MAK"}},
        {"C:\\E.MAK", {"C:\\E.MAK", "C:\\D.MAK", "C:\\C.MAK", "C:\\a.mak"}},
    };
    for (const Step& step : steps) {
        remember_makefile(step.opened);
        EXPECT_EQ(recent_makefiles(), step.list) << step.opened;
    }
}

TEST(RecentItemText, NumbersTheItemAndKeepsTildesAsThemselves) {
    EXPECT_EQ(recent_item_text(0, "C:\\PROJ\\BUILD.MAK"), "~1 C:\\PROJ\\BUILD.MAK");
    // Index 3 is shown as 4, and the two tildes of the directory become four, while the one before
    // the number stays single.
    EXPECT_EQ(recent_item_text(3, "C:\\TLVN~~\\A.MAK"), "~4 C:\\TLVN~~~~\\A.MAK");
}

// Opening from the command line and with File > Open both count; the File
// pull-down lists them, and choosing one with the keyboard opens it again.
TEST_F(RecentMakefiles, TheFilePullDownListsThemAndOpensOne) {
    std::string first = drive_path(write_file("first.mak", "^vars { A = 1; }\r\n"));
    std::string second = drive_path(write_file("second.mak", "^vars { B = 2; }\r\n"));
    start({first});
    test_answer_file_dialog(second);
    run_command(cmd_open);
    EXPECT_EQ(recent_makefiles(), (Names{second, first}));
    test_open_pulldown(frame_window, menu_file);
    EXPECT_EQ(test_menu_item_text(menu_bar, first_recent_command), "~1 " + second);
    EXPECT_EQ(test_menu_item_text(menu_bar, first_recent_command + 1), "~2 " + first);

    test_click_menu_bar(frame_window, menu_file);
    test_type_key(client_window, VK_UP, 0);  // the last item, Exit
    test_type_key(client_window, VK_UP, 0);  // the one above it: the oldest makefile
    test_type_key(client_window, VK_NEWLINE, 0);
    test_process_messages();
    EXPECT_EQ(pane_text(status_pane_window), "Opening -> " + first + "\nGetting Vars...\n");
    EXPECT_EQ(frame_title(), "Talven Utility - " + first);
    EXPECT_EQ(recent_makefiles(), (Names{first, second}));
}

// A recent makefile that has gone is reported before anything is emptied.
TEST_F(RecentMakefiles, OneThatHasGoneIsReportedAndNothingIsLost) {
    std::string kept = drive_path(write_file("kept.mak", "^vars { A = 1; }\r\n"));
    std::string gone = drive_path(write_file("gone.mak", "^vars { B = 2; }\r\n"));
    // Remembered before start opens kept, so kept takes position 0 and gone moves to position 1,
    // the command run below.
    remember_makefile(gone.c_str());
    start({kept});
    // Only the file goes; its entry stays in the profile, so the menu still offers it.
    std::filesystem::remove(directory + "/gone.mak");
    // The image and the status text are taken before the failed open and compared after it, to
    // show that neither was touched.
    std::string image = image_text();
    std::string status = pane_text(status_pane_window);
    test_clear_message_boxes();
    test_open_pulldown(frame_window, menu_file);
    run_command(first_recent_command + 1);
    ASSERT_EQ(test_message_boxes().size(), 1u);
    EXPECT_EQ(test_message_boxes()[0].text, "Error 21 Cannot open File");
    EXPECT_EQ(test_message_boxes()[0].caption, gone);
    EXPECT_EQ(image_text(), image);
    EXPECT_EQ(pane_text(status_pane_window), status);
    EXPECT_EQ(frame_title(), "Talven Utility - " + kept);
}

// A makefile dragged from the desktop onto the results pane opens; a
// directory is refused.
TEST_F(RecentMakefiles, AMakefileDroppedOnTheWindowOpens) {
    std::string host = write_file("dropped.mak", "^vars { A = 1; }\r\n");
    std::filesystem::create_directory(directory + "/folder");
    start();
    // The folder goes first, while the status pane is still empty, so any trace of an attempt to
    // open it would show.
    EXPECT_FALSE(test_drop_file(results_pane_window, directory + "/folder"));
    EXPECT_EQ(pane_text(status_pane_window), "");
    EXPECT_TRUE(test_drop_file(results_pane_window, host));
    test_process_messages();
    EXPECT_EQ(pane_text(status_pane_window),
              "Opening -> " + drive_path(host) + "\nGetting Vars...\n");
    EXPECT_EQ(frame_title(), "Talven Utility - " + drive_path(host));
    EXPECT_EQ(pane_text(results_pane_window), "");
    // The drop handed over a host path, yet the list holds the drive path, the same form the other
    // ways of opening leave. The refused folder is not in it.
    EXPECT_EQ(recent_makefiles(), (Names{drive_path(host)}));
}

TEST_F(RecentMakefiles, AnUnattendedRunKeepsNoList) {
    std::string makefile = drive_path(write_file("build.mak", "^vars { A = 1; }\r\n"));
    // Has to be set before start, because start itself opens the makefile and would add it to the
    // list.
    unattended = true;
    start({makefile});
    unattended = false;
    EXPECT_TRUE(recent_makefiles().empty());
}

}  // namespace
