/*
 * Tests the uninstall through the installer's dialog, from the click to what is left on the drives
 * and in the profile. Each test starts with two profile entries of the tool and one of another
 * program, plants files on the scratch drives, opens the dialog and presses the button with
 * Uninstall checked. The boxes shown, the status text, the remaining files and the profile then
 * tell how far the uninstall went.
 */
#include "install/uninstall.h"

#include "install/install_ids.h"
#include "install/testing/installer_fixture.h"
#include "platform/dos/testing.h"
#include "platform/pm/profile.h"

namespace {

constexpr char application[] = "Program Maintenance TALVEN";

std::string profile_text(const char* app, const char* key) {
    char buffer[64] = {};
    PrfQueryProfileString(HINI_USERPROFILE, app, key, "", buffer, sizeof buffer);
    return buffer;
}

class Uninstall : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Screen Size", "1 2"));
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "A:\\"));
        // This entry must survive, which shows that only the tool's own application is deleted
        // from the profile.
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Other Program", "Key", "kept"));
    }

    // An installation of the files named, in c\talven and the help directory.
    void installed(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            // Only talven.hlp belongs in the help directory, matching the flag in uninstall's
            // delete_list.
            tree->write((name == "talven.hlp" ? "c/os2/apps/help/" : "c/talven/") + name, name);
        }
    }

    // The same button starts an install or an uninstall, so the box has to be checked first.
    // Message boxes open during the second click, so a test must arrange their answers before
    // calling this.
    void press_uninstall() {
        click(uninstall_check);
        click(cmd_install);
    }

    std::vector<std::string> box_captions() {
        std::vector<std::string> out;
        for (const ShownBox& box : test_message_boxes()) {
            out.push_back(box.caption);
        }
        return out;
    }
};

// With Uninstall checked nothing is installed, whatever the greyed options
// show; the directories and the desktop folder stay.
TEST_F(Uninstall, RemovesTheProfileApplicationAndEveryInstalledFile) {
    installed(source_files);
    // This name is not in delete_list, so the file has to stay.
    tree->write("c/talven/mine.txt", "the user's");
    tree->write("home/.local/share/applications/talven.desktop", "entry");
    put_sources("a");
    start_in("A:\\");
    open_dialog();
    press_uninstall();
    // A box appears for each delete that fails, so none means that all ten files were found and
    // deleted.
    EXPECT_TRUE(test_message_boxes().empty());
    EXPECT_EQ(text_of(status_text), "Uninstalled");
    EXPECT_EQ(names_in("c/talven"), (std::vector<std::string>{"mine.txt"}));
    EXPECT_TRUE(names_in("c/os2/apps/help").empty());
    EXPECT_TRUE(exists("home/.local/share/applications/talven.desktop"));
    ULONG size = 0;
    EXPECT_FALSE(PrfQueryProfileSize(HINI_USERPROFILE, application, "Screen Size", &size));
    EXPECT_FALSE(PrfQueryProfileSize(HINI_USERPROFILE, application, "Backup Path", &size));
    EXPECT_EQ(profile_text("Other Program", "Key"), "kept");
    EXPECT_TRUE(test_started_sessions().empty());
}

// Four of the ten files in delete_list exist, so the other six deletes fail with error 2, file not
// found. OK makes remove_file return true, and the loop still reaches "Uninstalled". The captions
// follow the order of delete_list.
TEST_F(Uninstall, MinimalInstallationShowsOneBoxPerMissingFile) {
    installed({"talven.hlp", "talven", "libtalven-window.so", "cmd"});
    put_sources("a");
    start_in("A:\\");
    open_dialog();
    for (int i = 0; i < 6; ++i) {
        test_answer_message_box(MBID_OK);
    }
    press_uninstall();
    EXPECT_EQ(box_captions(), (std::vector<std::string>{
                                  "c:\\talven\\uninstal.doc: 2",
                                  "c:\\talven\\makefile: 2",
                                  "c:\\talven\\make.inc: 2",
                                  "c:\\talven\\read.me: 2",
                                  "c:\\talven\\tlvfold.cmd: 2",
                                  "c:\\talven\\talven.inf: 2",
                              }));
    for (const ShownBox& box : test_message_boxes()) {
        EXPECT_EQ(box.text,
                  "Installation Error !\nOk:- Ignore error and Continue\nCancel:- Stop Install");
        EXPECT_EQ(box.style, MB_OKCANCEL | MB_ERROR);
    }
    EXPECT_EQ(text_of(status_text), "Uninstalled");
    EXPECT_TRUE(names_in("c/talven").empty());
}

// The box shows for real and is answered by a click on its Cancel button.
TEST_F(Uninstall, ProfileEntriesAreGoneEvenWhenCancelledAtAFile) {
    // talven.hlp is first in delete_list and gets deleted; talven is second and missing, so its
    // box is the one cancelled.
    installed({"talven.hlp", "cmd", "read.me"});
    start_in("A:\\");
    open_dialog();
    test_user_clicks_next_modal("Cancel");
    press_uninstall();
    EXPECT_EQ(test_modal_stalls(), 0);
    EXPECT_EQ(box_captions(), (std::vector<std::string>{"c:\\talven\\talven: 2"}));
    EXPECT_EQ(test_message_boxes()[0].answer, MBID_CANCEL);
    // remove_file shows the name before it deletes, and Cancel returns before "Uninstalled" can
    // replace it.
    EXPECT_EQ(text_of(status_text), "talven");
    ULONG size = 0;
    EXPECT_FALSE(PrfQueryProfileSize(HINI_USERPROFILE, application, "Screen Size", &size));
    EXPECT_FALSE(exists("c/os2/apps/help/talven.hlp"));
    // Both come after talven in delete_list, so the uninstall never reached them.
    EXPECT_EQ(names_in("c/talven"), (std::vector<std::string>{"cmd", "read.me"}));
}

// An empty directory field is refused before the uninstall starts: the files
// would be looked for in the root of the current drive.
TEST_F(Uninstall, EmptyInstallDirectoryDeletesNothing) {
    // The root of A: is the tree's directory a, and both names are in delete_list: an uninstall
    // that ran with no directory would delete these very files.
    tree->write("a/makefile", "the user's own");
    tree->write("a/talven", "another program");
    start_in("A:\\");
    open_dialog();
    WinSetDlgItemText(dialog, install_directory_field, "");
    press_uninstall();
    // An ASSERT, because the next line reads the first box and must not run without one.
    ASSERT_EQ(test_message_boxes().size(), 1u);
    EXPECT_EQ(test_message_boxes()[0].text, "FATAL:- Cannot find or create directory.");
    EXPECT_EQ(names_in("a"), (std::vector<std::string>{"makefile", "talven"}));
    // Removing the profile entries is the first step of uninstall, so their survival shows that it
    // was never entered.
    EXPECT_EQ(profile_text(application, "Screen Size"), "1 2");
}

}  // namespace
