#include "ui/editor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pm/profile.h"
#include "platform/pm/testing.h"
#include "resources/talven_ids.h"
#include "ui/commands.h"
#include "ui/testing/main_window_fixture.h"

namespace {

using Words = std::vector<std::string>;

struct DefaultCase {
    const char* visual;
    const char* editor;
    bool opener_found;  // xdg-open is on PATH
    const char* command;
};

// VISUAL first, then EDITOR; options they give stay, a terminal editor gets
// a terminal, and anything unknown falls back to the desktop's opener, or,
// where that is missing, to the editor named, in a terminal.
const DefaultCase default_cases[] = {
    {"vim", nullptr, true, "x-terminal-emulator -e vim \"+call cursor(%l,%c)\" %f"},
    {nullptr, "/usr/bin/nano", true, "x-terminal-emulator -e /usr/bin/nano +%l,%c %f"},
    {"code --wait", "vi", true, "code --wait --goto %f:%l:%c"},
    {"emacsclient -t", nullptr, true, "x-terminal-emulator -e emacsclient -t +%l:%c %f"},
    {"gedit", "nano", true, "gedit +%l:%c %f"},
    {"my-own-editor", "kate", true, "kate --line %l --column %c %f"},
    {"my-own-editor", nullptr, true, "xdg-open %f"},
    {"", "", true, "xdg-open %f"},
    {nullptr, nullptr, true, "xdg-open %f"},
    {"vim", nullptr, false, "x-terminal-emulator -e vim \"+call cursor(%l,%c)\" %f"},
    {"my-own-editor -q", nullptr, false, "x-terminal-emulator -e my-own-editor -q %f"},
    {"", "ed", false, "x-terminal-emulator -e ed %f"},
    {nullptr, nullptr, false, "xdg-open %f"},
};

TEST(EditorCommand, TheDefaultComesFromVisualOrEditor) {
    for (const DefaultCase& c : default_cases) {
        EXPECT_EQ(default_editor_command(c.visual, c.editor, c.opener_found), c.command)
            << (c.visual ? c.visual : "-") << " / " << (c.editor ? c.editor : "-") << " / "
            << c.opener_found;
    }
}

struct ArgumentCase {
    const char* command;
    ULONG column;
    Words words;
};

// The file /p/my file.c, line 12.
const ArgumentCase argument_cases[] = {
    {"vim \"+call cursor(%l,%c)\" %f", 5, {"vim", "+call cursor(12,5)", "/p/my file.c"}},
    {"code --goto %f:%l:%c", 0, {"code", "--goto", "/p/my file.c:12:1"}},
    {"xdg-open", 5, {"xdg-open", "/p/my file.c"}},
    {"ed '-p 100%%' +%l", 5, {"ed", "-p 100%", "+12", "/p/my file.c"}},
    {"  ", 5, {}},
};

TEST(EditorCommand, PlaceholdersTakeTheFileLineAndColumn) {
    for (const ArgumentCase& c : argument_cases) {
        EXPECT_EQ(editor_arguments(c.command, "/p/my file.c", 12, c.column), c.words) << c.command;
    }
}

using EditorSetting = MainWindowTest;

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads the profile directly, because editor_command() would store a default and so change what is
// being checked.
std::string stored_command() {
    char text[300] = {};
    PrfQueryProfileString(HINI_USERPROFILE, "Program Maintenance TALVEN", "Editor Command", "",
                          text, sizeof text);
    return text;
}

// At first use the default is found and stored; the dialog shows the
// setting, stores what the user types, and Default offers the found one.
TEST_F(EditorSetting, FoundAtFirstUseAndChangedInTheDialog) {
    // Must be set before the first editor_command(), which looks at VISUAL only while nothing is
    // stored.
    setenv("VISUAL", "gedit", 1);
    start();
    // Starting the window does not store a command; the call on the next line does.
    EXPECT_EQ(stored_command(), "");
    EXPECT_EQ(editor_command(), "gedit +%l:%c %f");
    EXPECT_EQ(stored_command(), "gedit +%l:%c %f");

    // Select the field's text and type over it, then Ok with Enter.
    test_user_steps_next_modal(
        {{"", "", 'a', KC_CHAR | KC_CTRL}, {"", "kate -l %l %f", VK_NEWLINE, 0}});
    run_command(cmd_editor);
    test_process_messages();
    EXPECT_EQ(test_modal_stalls(), 0);
    EXPECT_EQ(stored_command(), "kate -l %l %f");

    // Default puts gedit's command back into the field, and Ok then stores it over the one typed
    // before.
    test_user_steps_next_modal({{"Default", "", 0, 0}, {"Ok", "", 0, 0}});
    run_command(cmd_editor);
    test_process_messages();
    EXPECT_EQ(stored_command(), "gedit +%l:%c %f");

    // Blanks are typed on purpose: had they been stored, the setting would have been removed.
    test_user_steps_next_modal({{"", "", 'a', KC_CHAR | KC_CTRL}, {"", "  ", VK_ESC, 0}});
    run_command(cmd_editor);
    test_process_messages();
    EXPECT_EQ(stored_command(), "gedit +%l:%c %f") << "ESC keeps the setting";
    // The environment belongs to the whole process, so later tests would otherwise still find
    // gedit.
    unsetenv("VISUAL");
}

// A command written into the profile by hand, its '%' as typed, is the
// editor; storing another from the dialog leaves one line for the key.
TEST_F(EditorSetting, ACommandWrittenByHandIsUsedAndReplaced) {
    const std::string profile = directory + "/user.ini";
    std::ofstream(profile, std::ios::binary)
        << "[Program Maintenance TALVEN]\nEditor Command=\"vi +%l %f\"\n";
    start();
    EXPECT_EQ(editor_command(), "vi +%l %f");
    EXPECT_EQ(editor_arguments(editor_command(), "/p/a.c", 7, 0), Words({"vi", "+7", "/p/a.c"}));

    test_user_steps_next_modal(
        {{"", "", 'a', KC_CHAR | KC_CTRL}, {"", "kate -l %l %f", VK_NEWLINE, 0}});
    run_command(cmd_editor);
    test_process_messages();
    EXPECT_EQ(stored_command(), "kate -l %l %f");
    std::ifstream in(profile, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[Program Maintenance TALVEN]\nEditor Command=\"kate -l %25l %25f\"\n");
}

// The box says why and where to choose another editor.
TEST_F(EditorSetting, AnEditorThatCannotStartIsReported) {
    start();
    set_editor_command("/no/such/editor %f");
    test_clear_message_boxes();
    EXPECT_FALSE(start_editor(directory + "/a.c", 1, 1));
    ASSERT_EQ(test_message_boxes().size(), 1u);
    EXPECT_EQ(test_message_boxes()[0].text,
              "Error 26 Cannot start Editor\n/no/such/editor: No such file or directory\n"
              "Choose another editor with Options > Editor...");
    EXPECT_EQ(test_message_boxes()[0].caption, "/no/such/editor %f");
}

// Where xdg-open is missing the first use finds EDITOR's editor and starts
// it in the terminal emulator, which gets the file.
TEST_F(EditorSetting, WithoutTheDesktopsOpenerEditorRunsInATerminal) {
    std::string bin = directory + "/bin";
    std::string seen = directory + "/seen";
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    write_file("bin/x-terminal-emulator", "#!/bin/sh\necho \"$@\" > '" + seen + "'\n");
    ASSERT_EQ(chmod((bin + "/x-terminal-emulator").c_str(), 0755), 0);
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    unsetenv("VISUAL");
    setenv("EDITOR", "my-own-editor", 1);
    ASSERT_FALSE(program_found("xdg-open")) << "this test needs a PATH without xdg-open";
    start();
    test_clear_message_boxes();
    EXPECT_TRUE(start_editor(directory + "/a.c", 3, 1));
    EXPECT_EQ(stored_command(), "x-terminal-emulator -e my-own-editor %f");
    EXPECT_TRUE(test_message_boxes().empty());
    for (int i = 0; i < 500 && read_text(seen).empty(); ++i) {
        usleep(10000);
    }
    EXPECT_EQ(read_text(seen), "-e my-own-editor " + directory + "/a.c\n");
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("EDITOR");
}

}  // namespace
