// The files that ship: the folder script run by the command processor
// against a scratch home directory, the help libraries read by the help
// manager, and the directory the build makes for the installer, installed
// from and run.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "install/install_ids.h"
#include "install/testing/installed_help.h"
#include "install/testing/installer_fixture.h"
#include "install/testing/run.h"
#include "platform/dos/testing.h"

namespace {

// The freshly built command processor and the script from the source tree, so these tests need no
// installation.
constexpr char cmd_program[] = TALVEN_BINARY_DIR "/bin/cmd";
constexpr char folder_script[] = TALVEN_SOURCE_DIR "/dist/tlvfold.cmd";

// Gives an empty text for a file that cannot be opened, which the tests below use to check that a
// file is absent. Binary mode keeps the bytes as they are, as comparing whole programs needs.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FolderScript : public ::testing::Test {
protected:
    // One directory with a program, whose name holds a blank so that quoting is put to the test,
    // and one without. The program is a stub, since the script looks for it but the tests do not
    // start it.
    void SetUp() override {
        tree.write("c/My Tools/talven", "#!/bin/sh\n", 0755);
        tree.make_dir("c/empty");
        tree.make_dir("home");
    }

    // Runs the script with C: mapped into the tree and the home directory inside it, so the
    // desktop entry lands there and not in the home of whoever runs the test. An empty data_home
    // counts as not set.
    RunResult run_script(const std::vector<std::string>& arguments,
                         const std::string& data_home = "") {
        std::vector<std::string> argv = {cmd_program, "/c", folder_script};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_program(argv, tree.path(),
                           {{"OS2DRIVES", "C=" + tree.path("c")},
                            {"HOME", tree.path("home")},
                            {"XDG_DATA_HOME", data_home}});
    }

    ScratchTree tree;
};

// The entry names the installed program by its host path, also when the
// install directory holds a blank; a second run leaves the same two files.
TEST_F(FolderScript, WritesTheDesktopEntryWithItsIconAndRunsTwiceAlike) {
    struct Case {
        const char* data_home_below;  // "" : XDG_DATA_HOME unset
        const char* expected_below;
    };
    const Case cases[] = {{"", "home/.local/share"}, {"data", "data"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected_below);
        std::string data_home = *c.data_home_below ? tree.path(c.data_home_below) : "";
        std::string data = tree.path(c.expected_below);
        std::string program_dir = tree.path("c/My Tools");
        std::string icon = data + "/icons/hicolor/scalable/apps/talven.svg";
        std::string entry = data + "/applications/talven.desktop";
        for (int round = 0; round < 2; ++round) {
            RunResult r = run_script({"C:\\My Tools"}, data_home);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "tlvfold: " + entry + " made\n");
            EXPECT_EQ(read_file(entry),
                      "[Desktop Entry]\n"
                      "Type=Application\n"
                      "Name=Talven\n"
                      "GenericName=Make utility\n"
                      "Comment=Builds the projects that Talven makefiles describe\n"
                      "TryExec=" +
                          program_dir +
                          "/talven\n"
                          "Exec=\"" +
                          program_dir +
                          "/talven\" %f\n"
                          "Path=" +
                          program_dir +
                          "\n"
                          "Icon=" +
                          icon +
                          "\n"
                          "Terminal=false\n"
                          "Categories=Development;Building;\n"
                          "Keywords=make;build;makefile;backup;\n");
            EXPECT_EQ(read_file(icon), read_file(TALVEN_SOURCE_DIR "/dist/talven.svg"));
        }
        EXPECT_EQ(read_file(data + "/applications/talven.desktop.new"), "");
        EXPECT_EQ(read_file(icon + ".new"), "");
        if (host_has("desktop-file-validate")) {
            RunResult check = run_program({"/usr/bin/desktop-file-validate", entry}, tree.path());
            EXPECT_EQ(check.status, 0) << check.out << check.err;
        }
    }
}

// Nothing in the install directory's name runs, in the script or from the
// desktop entry: the launcher gets the name quoted and escaped as desktop
// entries require, so it starts the installed talven and no other program.
TEST_F(FolderScript, AnInstallDirectoryNameIsOnlyEverAName) {
    const std::string name = "My $(touch PWN) `touch PWN` 50%";
    tree.write("c/" + name + "/talven", "#!/bin/sh\n", 0755);
    RunResult r = run_script({"C:\\" + name});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(tree.path("PWN"))) << "the name ran";
    EXPECT_FALSE(std::filesystem::exists(tree.path("c/PWN"))) << "the name ran";
    std::string program_dir = tree.path("c/" + name);
    std::string entry = read_file(tree.path("home/.local/share/applications/talven.desktop"));
    EXPECT_NE(entry.find("\nTryExec=" + program_dir + "/talven\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=\"" + tree.path("c") +
                         "/My \\\\$(touch PWN) \\\\`touch PWN\\\\` 50%%/talven\" %f\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nPath=" + program_dir + "\n"), std::string::npos) << entry;
    if (host_has("desktop-file-validate")) {
        RunResult check = run_program({"/usr/bin/desktop-file-validate",
                                       tree.path("home/.local/share/applications/talven.desktop")},
                                      tree.path());
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
}

TEST_F(FolderScript, RefusesADirectoryWithoutTheProgram) {
    // A directory that exists but lacks the program, and no argument at all, are refused alike
    // with status 1.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"C:\\empty"}, std::vector<std::string>{}}) {
        RunResult r = run_script(arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("tlvfold: no program talven in the install directory"),
                  std::string::npos)
            << r.err;
        // The refusal must come before anything is written, so no entry is there to read.
        EXPECT_EQ(read_file(tree.path("home/.local/share/applications/talven.desktop")), "");
    }
}

// Both libraries are in the help manager's format, so its window shows them.
TEST_F(WindowTest, UsersGuideAndHelpAreLibrariesTheHelpWindowShows) {
    struct Case {
        const char* library;
        const char* first_title;
        const char* index_holds;
    };
    // The third value is text that the library's index must contain, so a library that opens but
    // has no such entry is caught as well.
    const Case cases[] = {
        {TALVEN_SOURCE_DIR "/dist/talven.inf", "Talven user's guide", "Rules: ^make"},
        {TALVEN_SOURCE_DIR "/dist/talven.hlp", "Talven", "Make All"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        char title[] = "Talven Help";
        // The structure takes non-const pointers, hence a local string and array. Both last until
        // the instance is destroyed at the end of the round.
        std::string name = c.library;
        HELPINIT init = {};
        init.cb = sizeof init;
        init.pszHelpWindowTitle = title;
        init.pszHelpLibraryName = name.data();
        HWND help = WinCreateHelpInstance(hab, &init);
        ASSERT_NE(help, 0u);
        EXPECT_EQ(init.ulReturnCode, HMERR_NO_ERROR);
        // Asks for the panel by number, here 1, and the panel shown last must then bear the
        // library's first title.
        EXPECT_EQ(LONGFROMMR(WinSendMsg(help, HM_DISPLAY_HELP, MPFROMLONG(1), nullptr)),
                  HMERR_NO_ERROR);
        EXPECT_EQ(test_help_shown().back().title, c.first_title);
        WinSendMsg(help, HM_HELP_INDEX, nullptr, nullptr);
        EXPECT_NE(test_help_shown().back().text.find(c.index_holds), std::string::npos)
            << test_help_shown().back().text;
        // Ends this library's instance before the next round creates one for the other library.
        WinDestroyHelpInstance(help);
    }
}

class Disk : public InstallerTest {};

// Started in the directory the build made, with every option checked, the
// installer copies each of its files and leaves none behind; the installed
// talven then builds with the cmd installed beside it.
TEST_F(Disk, HoldsExactlyWhatAFullInstallationCopies) {
    test_set_drive_map(("A=" TALVEN_DISK_DIR ";C=" + tree->path("c")).c_str());
    start_in("A:\\");
    open_dialog();
    click(cmd_install);
    EXPECT_TRUE(test_message_boxes().empty());
    EXPECT_EQ(text_of(status_text), "Installation Complete");
    ASSERT_EQ(test_started_sessions().size(), 1u);
    ASSERT_TRUE(session_ends(test_started_sessions()[0].pid));

    std::vector<std::string> disk;
    for (const auto& file : std::filesystem::directory_iterator(TALVEN_DISK_DIR)) {
        disk.push_back(file.path().filename().string());
    }
    std::sort(disk.begin(), disk.end());
    EXPECT_EQ(disk, (std::vector<std::string>{"cmd", "libtalven-window.so", "make.inc", "makefile",
                                              "read.me", "talven", "talven.hlp", "talven.inf",
                                              "tlvfold.cmd", "uninstal.doc"}));
    std::vector<std::string> installed = names_in("c/talven");
    installed.push_back("talven.hlp");
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(installed, disk);
    for (const std::string& name : disk) {
        std::string below = name == "talven.hlp" ? "c/os2/apps/help/" : "c/talven/";
        EXPECT_TRUE(tree->read(below + name) == read_file(TALVEN_DISK_DIR "/" + name)) << name;
    }
    EXPECT_NE(tree->read("home/.local/share/applications/talven.desktop")
                  .find("Exec=\"" + tree->path("c/talven") + "/talven\" %f\n"),
              std::string::npos);

    tree->write("project/build.mak", "^out { echo built by the installed talven\r\n; }\r\n");
    RunResult r =
        run_program({tree->path("c/talven/talven"), "-X", "build.mak"}, tree->path("project"),
                    {{"DISPLAY", ""},
                     {"WAYLAND_DISPLAY", ""},
                     {"QT_QPA_PLATFORM", ""},
                     {"COMSPEC", ""},
                     {"OS2DRIVES", "C=" + tree->path("c") + ";P=" + tree->path("project")},
                     {"TMP", tree->path("project")},
                     {"XDG_RUNTIME_DIR", tree->path("project")},
                     {"HELP", ""}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nbuilt by the installed talven\n"), std::string::npos) << r.out;
    // The installer's own directories: the help library in the system's help
    // directory, the user's guide beside talven, and no HELP to name them.
    EXPECT_EQ(r.err.find("Cannot find Help"), std::string::npos) << r.err;
    EXPECT_EQ(open_installed_help(tree->path("c/talven")), "");
}

}  // namespace
