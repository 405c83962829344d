#include "install/installation.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "install/install_ids.h"
#include "install/testing/installer_fixture.h"
#include "platform/dos/dos.h"
#include "platform/dos/testing.h"
#include "talven_version.h"

namespace {

// The text of the box with OK and Cancel. What failed stands in its caption, as the path and the
// error code, or the code alone when there is no path.
constexpr char installation_error[] =
    "Installation Error !\nOk:- Ignore error and Continue\nCancel:- Stop Install";
// The text of the box for a directory field that cannot be used. It has just an OK button, and its
// caption is the directory as typed.
constexpr char directory_error[] = "FATAL:- Cannot find or create directory.";

// What the install directory holds when the folder, read-me and documentation options are off. The
// help file talven.hlp is not among them, since it goes to the help directory.
const std::vector<std::string> program_and_help = {"cmd", "libtalven-window.so", "talven"};

// Comparing the whole list checks the number of boxes and their captions in one step. An ASSERT_EQ
// on it also makes the later index [0] valid.
std::vector<std::string> captions() {
    std::vector<std::string> out;
    for (const ShownBox& box : test_message_boxes()) {
        out.push_back(box.caption);
    }
    return out;
}

class Installation : public InstallerTest {};

TEST_F(Installation, DialogOpensWithItsDefaultsAndTypingReplacesTheInstallDirectory) {
    open_dialog();
    char title[64] = {};
    WinQueryWindowText(dialog, sizeof title, title);
    EXPECT_EQ(std::string(title), std::string("Talven - Install V") + talven_version);
    EXPECT_EQ(text_of(install_directory_field), "c:\\talven");
    EXPECT_EQ(text_of(help_directory_field), "c:\\os2\\apps\\help");
    EXPECT_EQ(text_of(status_text), "Status");
    EXPECT_TRUE(is_checked(folder_check));
    EXPECT_TRUE(is_checked(readme_check));
    EXPECT_TRUE(is_checked(documentation_check));
    EXPECT_FALSE(is_checked(uninstall_check));
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(dialog, install_directory_field));
    // The keys go to whatever has the focus, as the keyboard's do.
    for (char c : std::string("d:\\tools")) {
        test_type_key(dialog, static_cast<USHORT>(c), KC_CHAR);
    }
    EXPECT_EQ(text_of(install_directory_field), "d:\\tools");
    // Both fields take a path of full length.
    std::string longest(259, 'x');
    WinSetDlgItemText(dialog, help_directory_field, (longest + "yz").c_str());
    EXPECT_EQ(text_of(help_directory_field), longest + "y");
}

TEST_F(Installation, HelpShowsItsNineLinesAndDoneClosesIt) {
    open_dialog();
    std::vector<std::string> lines;
    std::string help_title;
    // Set up before the click on Help, because the dialog is modal and is gone again when that
    // click returns. The lambda writes to locals of this test, which outlive the dialog.
    test_on_next_dialog([&](HWND help) {
        char buffer[64] = {};
        WinQueryWindowText(help, sizeof buffer, buffer);
        help_title = buffer;
        // The dialog's controls in their order, from the first sibling of Done on.
        HWND first = WinQueryWindow(WinWindowFromID(help, DID_OK), QW_BOTTOM);
        for (HWND item = first; item; item = WinQueryWindow(item, QW_NEXT)) {
            WinQueryWindowText(item, sizeof buffer, buffer);
            lines.push_back(buffer);
        }
    });
    // Ends the modal help dialog from inside its own message loop. Without it the click on the
    // next line would have nobody to close the dialog.
    test_user_clicks_next_modal("Done");
    click(cmd_help);
    EXPECT_EQ(test_modal_stalls(), 0);
    EXPECT_EQ(help_title, "Help for install");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Please look at the read.me file in",
                         "this directory for the latest info.",
                         "Install to:-",
                         "This is the path where all the",
                         "executables, and documents are",
                         "placed.",
                         "Help File:-",
                         "Look at the HELPPATH statement in",
                         "config.sys or use the default.",
                         "Done",
                     }));
    EXPECT_TRUE(WinIsWindowVisible(dialog)) << "the main dialog stays";
}

// The sources are the files of the directory the installer started in, the
// root of the drive as well as a directory below it; a missing one is named
// by its full source path.
TEST_F(Installation, CopiesFromTheDirectoryItStartedIn) {
    struct Case {
        const char* start;
        const char* below;  // the start directory in the tree
        // The source path and the error code. A root already ends in a backslash and gets no
        // second one, giving A:\read.me, while A:\DISK1 needs one added before the name.
        const char* missing_caption;
    };
    const Case cases[] = {
        {"A:\\", "a", "A:\\read.me: 2"},
        {"A:\\DISK1", "a/DISK1", "A:\\DISK1\\read.me: 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        tree->make_dir("a/DISK1");
        // The second argument names the sources to leave out, so read.me is missing here and its
        // copy fails with code 2.
        put_sources(c.below, {"read.me"});
        start_in(c.start);
        open_dialog();
        // Turns the folder option off, so that no script session starts and tlvfold.cmd is not
        // expected among the installed files.
        click(folder_check);
        // Drops the boxes of the previous case, since captions() is compared with the one box of
        // this case.
        test_clear_message_boxes();
        test_answer_message_box(MBID_OK);
        click(cmd_install);
        ASSERT_EQ(captions(), (std::vector<std::string>{c.missing_caption}));
        EXPECT_EQ(test_message_boxes()[0].text, installation_error);
        EXPECT_EQ(test_message_boxes()[0].style, MB_OKCANCEL | MB_ERROR);
        EXPECT_EQ(text_of(status_text), "Installation Complete");
        // Seven files: read.me is missing at the source, and talven.hlp went to the help
        // directory. The copies after the failed one still took place because the box was answered
        // with OK.
        EXPECT_EQ(names_in("c/talven"),
                  (std::vector<std::string>{"cmd", "libtalven-window.so", "make.inc", "makefile",
                                            "talven", "talven.inf", "uninstal.doc"}));
        // Each source file's text names the directory it was put in, so the content proves where
        // the copy came from and not merely that a file exists.
        EXPECT_EQ(tree->read("c/talven/talven"), std::string("talven from ") + c.below);
        EXPECT_EQ(tree->read("c/os2/apps/help/talven.hlp"),
                  std::string("talven.hlp from ") + c.below);
        struct stat status;
        // The mask keeps the nine permission bits and drops the file type that st_mode also
        // carries.
        ASSERT_EQ(::stat(tree->path("c/talven/talven").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0755u) << "the program stays executable";
        WinDestroyWindow(dialog);
        dialog = 0;
        // Without this the second case could find the first one's programs. The help file is left
        // in place, so the second case also needs the copy to replace an existing file: its text
        // must change from "a" to "a/DISK1".
        std::filesystem::remove_all(tree->path("c/talven"));
        std::filesystem::remove_all(tree->path("a"));
    }
}

TEST_F(Installation, WithTheThreeOptionsUncheckedOnlyTheHelpAndTheProgramsAreCopied) {
    put_sources("a");
    start_in("A:\\");
    open_dialog();
    // The three options start checked, so one click on each turns it off.
    for (ULONG id : {folder_check, readme_check, documentation_check}) {
        click(id);
        EXPECT_FALSE(is_checked(id)) << id;
    }
    click(cmd_install);
    EXPECT_TRUE(test_message_boxes().empty());
    EXPECT_EQ(text_of(status_text), "Installation Complete");
    EXPECT_EQ(names_in("c/talven"), program_and_help);
    EXPECT_EQ(names_in("c/os2/apps/help"), (std::vector<std::string>{"talven.hlp"}));
    EXPECT_TRUE(test_started_sessions().empty());
}

// The help directory has to exist already, unlike the install directory, which is made when
// missing. The check comes before the first copy, so a refusal leaves the disk and the status text
// as they were and the user can correct the field.
TEST_F(Installation, MissingHelpDirectoryStopsBeforeAnyCopy) {
    put_sources("a");
    start_in("A:\\");
    open_dialog();
    type_into(help_directory_field, "c:\\nohelp");
    click(cmd_install);
    ASSERT_EQ(test_message_boxes().size(), 1u);
    EXPECT_EQ(test_message_boxes()[0].caption, "c:\\nohelp");
    EXPECT_EQ(test_message_boxes()[0].text, directory_error);
    EXPECT_EQ(test_message_boxes()[0].style, MB_OK | MB_ERROR);
    EXPECT_FALSE(exists("c/nohelp")) << "the help directory is never created";
    EXPECT_FALSE(exists("c/talven"));
    EXPECT_EQ(text_of(status_text), "Status");
    EXPECT_FALSE(quit_posted()) << "the dialog stays";
}

// One level is created; a directory whose parent is missing ends the program,
// with the help file already copied.
TEST_F(Installation, MissingInstallDirectoryIsCreatedOneLevelDeep) {
    struct Case {
        const char* directory;
        const char* below;
        bool created;
    };
    // c:\deeper does not exist, so c:\deeper\new would need two levels. The case that posts the
    // quit message stands last, so the check for no quit in the first case cannot meet it.
    const Case cases[] = {
        {"c:\\new", "c/new", true},
        {"c:\\deeper\\new", "c/deeper/new", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        put_sources("a");
        start_in("A:\\");
        open_dialog();
        click(folder_check);
        type_into(install_directory_field, c.directory);
        test_clear_message_boxes();
        click(cmd_install);
        EXPECT_TRUE(exists("c/os2/apps/help/talven.hlp"));
        EXPECT_EQ(exists(c.below), c.created);
        if (c.created) {
            EXPECT_TRUE(test_message_boxes().empty());
            // The eight files are the programs, the read-me and the documentation with the folder
            // option off; talven.hlp is counted in the help directory instead.
            EXPECT_EQ(names_in(c.below).size(), 8u);
            EXPECT_EQ(text_of(status_text), "Installation Complete");
            EXPECT_FALSE(quit_posted());
        } else {
            ASSERT_EQ(captions(), (std::vector<std::string>{c.directory}));
            EXPECT_EQ(test_message_boxes()[0].text, directory_error);
            EXPECT_TRUE(quit_posted()) << "the program ends";
        }
        WinDestroyWindow(dialog);
        dialog = 0;
    }
}

TEST_F(Installation, UninstallGreysOutTheInstallOptionsAndBack) {
    open_dialog();
    const ULONG options[] = {folder_check, readme_check, documentation_check};
    click(uninstall_check);
    ASSERT_TRUE(is_checked(uninstall_check));
    for (ULONG id : options) {
        EXPECT_FALSE(is_enabled(id)) << id;
    }
    // The same click is made again further down with the option enabled, and there it does remove
    // the mark. The pair shows that greying, and not a lost click, kept the mark here.
    click(folder_check);
    EXPECT_TRUE(is_checked(folder_check)) << "a greyed option takes no click";
    click(uninstall_check);
    for (ULONG id : options) {
        EXPECT_TRUE(is_enabled(id)) << id;
    }
    click(folder_check);
    EXPECT_FALSE(is_checked(folder_check));
}

// The box shows for real and is answered by a click on its Cancel button.
TEST_F(Installation, CancelInAnErrorBoxLeavesTheStatusAtTheFailingFile) {
    // make.inc is the one source left out, so the copying stops in the middle of the list.
    put_sources("a", {"make.inc"});
    start_in("A:\\");
    open_dialog();
    test_user_clicks_next_modal("Cancel");
    click(cmd_install);
    EXPECT_EQ(test_modal_stalls(), 0) << "the action goes on as soon as the box ends";
    ASSERT_EQ(captions(), (std::vector<std::string>{"A:\\make.inc: 2"}));
    EXPECT_EQ(test_message_boxes()[0].text, installation_error);
    EXPECT_EQ(test_message_boxes()[0].answer, MBID_CANCEL);
    // The status text is set to a file's name before its copy is tried, so after Cancel it still
    // names the file that failed.
    EXPECT_EQ(text_of(status_text), "make.inc");
    // This list pins the copying order: these five come before make.inc. talven.inf and
    // uninstal.doc would follow it and are absent, and the folder script is not started either.
    EXPECT_EQ(names_in("c/talven"), (std::vector<std::string>{"cmd", "libtalven-window.so",
                                                              "makefile", "read.me", "talven"}));
    EXPECT_TRUE(test_started_sessions().empty());
}

// The script in the source directory runs with the install directory as its
// one argument, also when the name holds a blank, and the installer does not
// wait for it. It runs even when its copy failed and the user went on: asked
// to replace a file it did not put there, the user said Yes, and the box
// names the target that could not be written.
TEST_F(Installation, FolderScriptRunsFromTheSourceWithTheInstallDirectory) {
    put_sources("a/DISK1");
    tree->write("a/DISK1/tlvfold.cmd", "@echo off\r\nls -d %1 > %1\\ran.txt\r\n");
    tree->write("c/My Talven/tlvfold.cmd", "kept", 0444);
    start_in("A:\\DISK1");
    open_dialog();
    type_into(install_directory_field, "c:\\My Talven");
    test_answer_message_box(MBID_YES);
    test_answer_message_box(MBID_OK);
    click(cmd_install);
    EXPECT_EQ(captions(), (std::vector<std::string>{"c:\\My Talven\\tlvfold.cmd",
                                                    "c:\\My Talven\\tlvfold.cmd: 5"}));
    EXPECT_EQ(text_of(status_text), "Installation Complete");
    ASSERT_EQ(test_started_sessions().size(), 1u);
    const StartedSession session = test_started_sessions()[0];
    EXPECT_EQ(session.title, "Talven Folder");
    EXPECT_EQ(session.arguments,
              (std::vector<std::string>{"/c", "A:\\DISK1\\tlvfold.cmd", "c:\\My Talven"}));
    EXPECT_EQ(session.related, SSF_RELATED_INDEPENDENT);
    EXPECT_EQ(session.fgbg, SSF_FGBG_FORE);
    EXPECT_EQ(session.session_type, SSF_TYPE_WINDOWABLEVIO);
    ASSERT_TRUE(session_ends(session.pid));
    EXPECT_EQ(tree->read("c/My Talven/ran.txt"), tree->path("c/My Talven") + "\n");
}

constexpr char replace_question[] =
    "This file was not put here by install !\nYes:- Replace it\nNo:- Keep it and Continue";

// A file of the user's own where a copy would go is replaced only after Yes
// to a question titled with it; No, Escape and Enter (No is the default)
// keep it, and the installation goes on with the next file. The same
// contents ask nothing. The boxes show for real and take the user's input.
TEST_F(Installation, AsksBeforeReplacingAFileItDidNotPutThere) {
    struct Case {
        const char* what;
        std::function<void()> answer;  // queues the user's input; null: no question
        const char* makefile_after;
    };
    const Case cases[] = {
        {"No", [] { test_user_clicks_next_modal("No"); }, "the user's own"},
        {"Escape", [] { test_user_keys_next_modal("", VK_ESC, 0); }, "the user's own"},
        {"Enter", [] { test_user_keys_next_modal("", VK_NEWLINE, 0); }, "the user's own"},
        {"Yes", [] { test_user_clicks_next_modal("Yes"); }, "makefile from a"},
        {"same contents", nullptr, "makefile from a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_sources("a");
        tree->write("c/talven/makefile", c.answer ? "the user's own" : "makefile from a");
        tree->write("c/talven/read.me", "read.me from a");
        start_in("A:\\");
        open_dialog();
        click(folder_check);
        test_clear_message_boxes();
        if (c.answer) {
            c.answer();
        }
        click(cmd_install);
        EXPECT_EQ(test_modal_stalls(), 0);
        if (c.answer) {
            ASSERT_EQ(captions(), (std::vector<std::string>{"c:\\talven\\makefile"}));
            EXPECT_EQ(test_message_boxes()[0].text, replace_question);
            EXPECT_EQ(test_message_boxes()[0].style, MB_YESNO | MB_QUERY | MB_DEFBUTTON2);
        } else {
            EXPECT_TRUE(test_message_boxes().empty()) << captions()[0];
        }
        EXPECT_EQ(tree->read("c/talven/makefile"), c.makefile_after);
        EXPECT_EQ(tree->read("c/talven/talven.inf"), "talven.inf from a") << "the next file";
        EXPECT_EQ(text_of(status_text), "Installation Complete");
        WinDestroyWindow(dialog);
        dialog = 0;
        std::filesystem::remove_all(tree->path("c/talven"));
    }
}

// What the installer put there it replaces without asking, until the user
// changes it: an edited copy, or another file put in its place, is the
// user's now.
TEST_F(Installation, AFileItPutThereIsReplacedWithoutAskingUntilItIsChanged) {
    put_sources("a");
    start_in("A:\\");
    open_dialog();
    click(folder_check);
    click(cmd_install);
    ASSERT_TRUE(test_message_boxes().empty()) << captions()[0];
    put_sources("a/new");
    tree->write("c/talven/make.inc", "edited by the user");
    tree->write("c/talven/read.me.new", "put in its place");
    std::filesystem::rename(tree->path("c/talven/read.me.new"), tree->path("c/talven/read.me"));
    start_in("A:\\new");
    test_answer_message_box(MBID_NO);
    test_answer_message_box(MBID_NO);
    click(cmd_install);
    EXPECT_EQ(captions(),
              (std::vector<std::string>{"c:\\talven\\read.me", "c:\\talven\\make.inc"}));
    EXPECT_EQ(tree->read("c/talven/talven"), "talven from a/new");
    EXPECT_EQ(tree->read("c/talven/makefile"), "makefile from a/new");
    EXPECT_EQ(tree->read("c/talven/make.inc"), "edited by the user");
    EXPECT_EQ(tree->read("c/talven/read.me"), "put in its place");
    EXPECT_EQ(tree->read("c/os2/apps/help/talven.hlp"), "talven.hlp from a/new");
}

// A box names the path that failed: the source when it cannot be read, the
// target when it could not be written.
TEST_F(Installation, ErrorBoxesNameThePathThatFailed) {
    put_sources("a", {"make.inc"});
    tree->write("c/talven/read.me", "read.me from a", 0444);
    start_in("A:\\");
    open_dialog();
    click(folder_check);
    for (int i = 0; i < 2; ++i) {
        test_answer_message_box(MBID_OK);
    }
    click(cmd_install);
    EXPECT_EQ(captions(), (std::vector<std::string>{"c:\\talven\\read.me: 5", "A:\\make.inc: 2"}));
    EXPECT_EQ(text_of(status_text), "Installation Complete");
}

// Without a command processor to run it the folder script cannot start: a
// box says so, titled with what did not start, and the status does not claim
// a complete installation. The box shows for real and is closed with OK.
TEST_F(Installation, AFolderScriptThatCannotStartIsReported) {
    put_sources("a");
    setenv("COMSPEC", "C:\\nocmd", 1);
    start_in("A:\\");
    open_dialog();
    test_user_clicks_next_modal("OK");
    click(cmd_install);
    unsetenv("COMSPEC");
    EXPECT_EQ(test_modal_stalls(), 0);
    ASSERT_EQ(captions(), (std::vector<std::string>{"CMD.EXE: 2"}));
    EXPECT_EQ(test_message_boxes()[0].text,
              "Cannot start tlvfold.cmd !\nThe command processor (cmd beside install, or the "
              "program COMSPEC names) did not start, so no desktop folder was made.\nThe files "
              "are installed.");
    EXPECT_EQ(test_message_boxes()[0].style, MB_OK | MB_ERROR);
    EXPECT_EQ(text_of(status_text), "Installed without the desktop folder");
    EXPECT_EQ(names_in("c/talven").size(), 9u);
}

// Steps 4 and 6 move the current directory; a second press on the same drive
// still takes its files from where the installer started.
TEST_F(Installation, SecondInstallTakesTheFilesFromTheSameSource) {
    // The source lies on the same drive as both target directories, so a change of that drive's
    // current directory would mislead a lookup by bare file name.
    put_sources("c/disk");
    start_in("C:\\disk");
    open_dialog();
    for (ULONG id : {folder_check, readme_check, documentation_check}) {
        click(id);
    }
    click(cmd_install);
    EXPECT_EQ(names_in("c/talven"), program_and_help);
    // New text in the source lets the second install be told from the first: finding "talven
    // again" means that the file was read from c/disk once more and replaced the installed one.
    tree->write("c/disk/talven", "talven again", 0755);
    click(readme_check);
    click(cmd_install);
    // The streamed captions()[0] is evaluated just when the check fails, which is when there is at
    // least one box to index.
    EXPECT_TRUE(test_message_boxes().empty()) << captions()[0];
    EXPECT_EQ(tree->read("c/talven/talven"), "talven again");
    EXPECT_EQ(tree->read("c/talven/read.me"), "read.me from c/disk");
}

// A field that names no directory is refused before anything happens: an
// empty one would copy into the current directory and delete in the drive's
// root, a longer one than a path would be cut to another name. A relative
// name is taken from the directory the installer started in, also once the
// installer has made that directory current.
TEST_F(Installation, DirectoryFieldsNameOneDirectoryEach) {
    struct Case {
        const char* why;
        ULONG field;
        std::string text;
        const char* installed_below;  // null: refused
    };
    // The long name is 3 + 257 = 260 characters, one more than a path may have. "a:sub" has a
    // drive but no leading backslash, so it is taken from the current directory of A:, the same
    // place as plain "sub".
    const Case cases[] = {
        {"empty", install_directory_field, "", nullptr},
        {"blanks", help_directory_field, "   ", nullptr},
        {"too long", install_directory_field, "c:\\" + std::string(257, 'x'), nullptr},
        {"relative", install_directory_field, "sub", "a/DISK1/sub"},
        {"drive relative", install_directory_field, "a:sub", "a/DISK1/sub"},
        {"relative help", help_directory_field, "sub", "a/DISK1/sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        put_sources("a/DISK1");
        tree->make_dir("a/DISK1/sub");
        start_in("A:\\DISK1");
        open_dialog();
        click(folder_check);
        test_clear_message_boxes();
        // Sets the text directly instead of typing it, which also allows the empty text.
        WinSetDlgItemText(dialog, c.field, c.text.c_str());
        click(cmd_install);
        if (!c.installed_below) {
            ASSERT_EQ(test_message_boxes().size(), 1u);
            EXPECT_EQ(test_message_boxes()[0].text, directory_error);
            // A caption shows at most 259 characters of the field. For the shorter texts substr
            // returns the whole.
            EXPECT_EQ(test_message_boxes()[0].caption, c.text.substr(0, 259));
            // Holds for a bad install directory too, although the help file is copied first: both
            // fields are checked before the copying begins.
            EXPECT_FALSE(exists("c/os2/apps/help/talven.hlp"));
            EXPECT_FALSE(quit_posted());
        } else {
            EXPECT_TRUE(test_message_boxes().empty()) << captions()[0];
            const std::vector<std::string> help = {"talven.hlp"};
            const std::vector<std::string> programs = {
                "cmd",    "libtalven-window.so", "make.inc",    "makefile", "read.me",
                "talven", "talven.inf",          "uninstal.doc"};
            // The directory "sub" stands in for one target at a time. In the help case it must
            // hold talven.hlp alone, while the programs go to the default c:\talven.
            EXPECT_EQ(names_in(c.installed_below),
                      c.field == help_directory_field ? help : programs);
        }
        WinDestroyWindow(dialog);
        dialog = 0;
        std::filesystem::remove_all(tree->path("a"));
        // Removes what a case may have put in the default directories, so that a later check for
        // absence sees its own case. remove_all does not fail on a path that is not there.
        std::filesystem::remove_all(tree->path("c/os2/apps/help/talven.hlp"));
        std::filesystem::remove_all(tree->path("c/talven"));
    }
}

// Outside every drive the current directory cannot be queried.
TEST_F(Installation, UnknownSourceDirectoryAsksWhetherToGoOn) {
    // There is no start_in here, so the program's directory belongs to no drive. With no path to
    // name, the caption is the bare code 3, and the status text is still the initial one because
    // no copy was begun.
    open_dialog();
    test_answer_message_box(MBID_CANCEL);
    click(cmd_install);
    ASSERT_EQ(captions(), (std::vector<std::string>{"3"}));
    EXPECT_EQ(test_message_boxes()[0].text, installation_error);
    EXPECT_EQ(text_of(status_text), "Status");
    EXPECT_FALSE(exists("c/os2/apps/help/talven.hlp"));
}

TEST_F(Installation, ExitEscapeAndTheCloseButtonEndTheProgram) {
    struct Case {
        const char* how;
        std::function<void(HWND)> act;
    };
    const Case cases[] = {
        {"Exit", [](HWND dlg) { test_click(WinWindowFromID(dlg, cmd_exit)); }},
        {"escape", [](HWND dlg) { test_press_key(dlg, VK_ESC, 0); }},
        {"close button",
         [](HWND dlg) { WinPostMsg(dlg, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), nullptr); }},
    };
    for (const Case& c : cases) {
        open_dialog();
        c.act(dialog);
        run_until_quit();
        // Each way out must post the quit message and leave the window alone, since the code after
        // the message loop destroys it.
        EXPECT_TRUE(WinIsWindow(hab, dialog))
            << c.how << ": the program destroys it after the loop";
        WinDestroyWindow(dialog);
        dialog = 0;
    }
}

}  // namespace
