#include "install/uninstall.h"

#include <algorithm>
#include <functional>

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

// Every file of a full installation, in the order the uninstall deletes them.
const std::vector<std::string> delete_order = {
    "c:\\os2\\apps\\help\\talven.hlp",
    "c:\\talven\\talven",
    "c:\\talven\\libtalven-window.so",
    "c:\\talven\\cmd",
    "c:\\talven\\uninstal.doc",
    "c:\\talven\\makefile",
    "c:\\talven\\make.inc",
    "c:\\talven\\read.me",
    "c:\\talven\\tlvfold.cmd",
    "c:\\talven\\talven.inf",
};

// The uninstall's question when the paths are there, those of marked as not
// put there by install.
std::string question_listing(const std::vector<std::string>& paths,
                             const std::vector<std::string>& marked = {}) {
    std::string text =
        "Uninstall deletes the settings \"Program Maintenance TALVEN\" of your profile and "
        "these files:\n";
    for (const std::string& path : paths) {
        bool mark = std::find(marked.begin(), marked.end(), path) != marked.end();
        text += "\n" + path + (mark ? "   <- not put there by install, or changed since" : "");
    }
    return text + "\n\nYes:- Delete them\nNo:- Keep everything";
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

    // An installation of the files named, in c\talven and the help directory,
    // from the sources that put_sources("a") makes.
    void installed(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            tree->write((name == "talven.hlp" ? "c/os2/apps/help/" : "c/talven/") + name,
                        name + " from a");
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
// show; the directories and the desktop folder stay. The one question lists
// what will go, and Yes lets it go.
TEST_F(Uninstall, RemovesTheProfileApplicationAndEveryInstalledFile) {
    installed(source_files);
    tree->write("c/talven/mine.txt", "the user's");
    tree->write("c/talven/makefile", "the user's own");
    tree->write("home/.local/share/applications/talven.desktop", "entry");
    put_sources("a");
    start_in("A:\\");
    open_dialog();
    test_user_clicks_next_modal("Yes");
    press_uninstall();
    EXPECT_EQ(test_modal_stalls(), 0);
    ASSERT_EQ(box_captions(), (std::vector<std::string>{"Uninstall"}));
    EXPECT_EQ(test_message_boxes()[0].text,
              question_listing(delete_order, {"c:\\talven\\makefile"}));
    EXPECT_EQ(test_message_boxes()[0].style, MB_YESNO | MB_QUERY | MB_DEFBUTTON2);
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

TEST_F(Uninstall, MinimalInstallationShowsOneBoxPerMissingFile) {
    installed({"talven.hlp", "talven", "libtalven-window.so", "cmd"});
    put_sources("a");
    start_in("A:\\");
    open_dialog();
    test_answer_message_box(MBID_YES);
    for (int i = 0; i < 6; ++i) {
        test_answer_message_box(MBID_OK);
    }
    press_uninstall();
    ASSERT_FALSE(test_message_boxes().empty());
    EXPECT_EQ(test_message_boxes()[0].text,
              question_listing({"c:\\os2\\apps\\help\\talven.hlp", "c:\\talven\\talven",
                                "c:\\talven\\libtalven-window.so", "c:\\talven\\cmd"}));
    EXPECT_EQ(box_captions(), (std::vector<std::string>{
                                  "Uninstall",
                                  "c:\\talven\\uninstal.doc: 2",
                                  "c:\\talven\\makefile: 2",
                                  "c:\\talven\\make.inc: 2",
                                  "c:\\talven\\read.me: 2",
                                  "c:\\talven\\tlvfold.cmd: 2",
                                  "c:\\talven\\talven.inf: 2",
                              }));
    for (size_t i = 1; i < test_message_boxes().size(); ++i) {
        const ShownBox& box = test_message_boxes()[i];
        EXPECT_EQ(box.text,
                  "Installation Error !\nOk:- Ignore error and Continue\nCancel:- Stop Install");
        EXPECT_EQ(box.style, MB_OKCANCEL | MB_ERROR);
    }
    EXPECT_EQ(text_of(status_text), "Uninstalled");
    EXPECT_TRUE(names_in("c/talven").empty());
}

// The boxes show for real and are answered by clicks on Yes and Cancel.
TEST_F(Uninstall, ProfileEntriesAreGoneEvenWhenCancelledAtAFile) {
    installed({"talven.hlp", "talven", "read.me"});
    start_in("A:\\");
    open_dialog();
    test_user_clicks_next_modal("Yes");
    test_user_clicks_next_modal("Cancel");
    press_uninstall();
    EXPECT_EQ(test_modal_stalls(), 0);
    EXPECT_EQ(box_captions(),
              (std::vector<std::string>{"Uninstall", "c:\\talven\\libtalven-window.so: 2"}));
    EXPECT_EQ(test_message_boxes()[1].answer, MBID_CANCEL);
    EXPECT_EQ(text_of(status_text), "libtalven-window.so");
    ULONG size = 0;
    EXPECT_FALSE(PrfQueryProfileSize(HINI_USERPROFILE, application, "Screen Size", &size));
    EXPECT_FALSE(exists("c/os2/apps/help/talven.hlp"));
    EXPECT_EQ(names_in("c/talven"), (std::vector<std::string>{"read.me"}));
}

// A directory without the program talven holds no installation: nothing is
// deleted there, the profile keeps its entries, and a box says why.
TEST_F(Uninstall, DeletesNothingWhereTalvenIsNotInstalled) {
    tree->write("c/project/makefile", "the user's own");
    tree->write("c/project/read.me", "the user's notes");
    tree->write("c/project/make.inc", "the user's rules");
    tree->make_dir("c/project/talven");
    installed({"talven.hlp"});
    start_in("A:\\");
    open_dialog();
    type_into(install_directory_field, "c:\\project");
    test_user_clicks_next_modal("OK");
    press_uninstall();
    EXPECT_EQ(test_modal_stalls(), 0);
    ASSERT_EQ(box_captions(), (std::vector<std::string>{"c:\\project"}));
    EXPECT_EQ(test_message_boxes()[0].text,
              "No installation here !\nThe program talven is not in this directory, so nothing "
              "was deleted.");
    EXPECT_EQ(test_message_boxes()[0].style, MB_OK | MB_ERROR);
    EXPECT_EQ(names_in("c/project"),
              (std::vector<std::string>{"make.inc", "makefile", "read.me", "talven"}));
    EXPECT_TRUE(exists("c/os2/apps/help/talven.hlp"));
    EXPECT_EQ(profile_text(application, "Screen Size"), "1 2");
    EXPECT_EQ(text_of(status_text), "Status");
}

// No to the question (a click, Escape, or Enter on the default) keeps every
// file and the profile's entries.
TEST_F(Uninstall, NoToTheQuestionKeepsEverything) {
    const std::function<void()> answers[] = {
        [] { test_user_clicks_next_modal("No"); },
        [] { test_user_keys_next_modal("", VK_ESC, 0); },
        [] { test_user_keys_next_modal("", VK_NEWLINE, 0); },
    };
    installed({"talven.hlp", "talven", "cmd", "makefile"});
    start_in("A:\\");
    open_dialog();
    click(uninstall_check);
    for (const auto& answer : answers) {
        test_clear_message_boxes();
        answer();
        click(cmd_install);
        EXPECT_EQ(test_modal_stalls(), 0);
        ASSERT_EQ(box_captions(), (std::vector<std::string>{"Uninstall"}));
        EXPECT_EQ(test_message_boxes()[0].answer, MBID_NO);
        EXPECT_EQ(names_in("c/talven"), (std::vector<std::string>{"cmd", "makefile", "talven"}));
        EXPECT_TRUE(exists("c/os2/apps/help/talven.hlp"));
        EXPECT_EQ(profile_text(application, "Screen Size"), "1 2");
        EXPECT_EQ(text_of(status_text), "Status");
    }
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
