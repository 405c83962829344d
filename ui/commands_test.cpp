#include "ui/commands.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "make/command_lines.h"
#include "platform/dos/testing.h"
#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/help.h"
#include "platform/pm/profile.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/command_line.h"
#include "ui/parallel_jobs.h"
#include "ui/services.h"
#include "ui/testing/main_window_fixture.h"

namespace {

using Commands = MainWindowTest;

// These ids are expected to share one state, enabled or disabled together. An id added here is
// checked with an empty work area and with a loaded one. cmd_explain is not in the list, so its
// state is not checked here.
const USHORT project_items[] = {cmd_backup,    cmd_restore, cmd_dependencies,
                                cmd_test_make, cmd_make,    cmd_make_all};

// Checks the Project items and Open Append after opening their pull-downs;
// Open, the Options items and Product Information stay enabled regardless.
void expect_loaded_items(HWND frame, HWND menu, bool enabled) {
    // Items get their state when WM_INITMENU arrives, so each pull-down has to be opened before
    // its own items are read. Without that the checks would see whatever state an earlier opening
    // left.
    test_open_pulldown(frame, menu_project);
    for (USHORT id : project_items) {
        EXPECT_EQ(test_menu_item_enabled(menu, id), enabled) << id;
    }
    test_open_pulldown(frame, menu_file);
    EXPECT_TRUE(test_menu_item_enabled(menu, cmd_open));
    EXPECT_EQ(test_menu_item_enabled(menu, cmd_open_append), enabled);
    test_open_pulldown(frame, menu_options);
    EXPECT_TRUE(test_menu_item_enabled(menu, cmd_save_screensize));
    test_open_pulldown(frame, menu_help);
    EXPECT_TRUE(test_menu_item_enabled(menu, cmd_product_information));
}

TEST_F(Commands, WithoutAMakefileProjectItemsAndAppendAreDisabled) {
    start();
    expect_loaded_items(frame_window, menu_bar, false);
}

struct LoadedCase {
    const char* what;
    const char* makefile;
    bool items_enabled;
};

// A failing case names itself rather than its bytes.
void PrintTo(const LoadedCase& c, std::ostream* out) {
    *out << c.what;
}

class CommandsWithMakefile : public MainWindowTest,
                             public ::testing::WithParamInterface<LoadedCase> {};

TEST_P(CommandsWithMakefile, ProjectItemsFollowTheLoadedMakefile) {
    start({drive_path(write_file("build.mak", GetParam().makefile))});
    expect_loaded_items(frame_window, menu_bar, GetParam().items_enabled);
    test_open_pulldown(frame_window, menu_menus);
    EXPECT_EQ(test_menu_item_enabled(menu_bar, menu_menus), GetParam().items_enabled);
}

INSTANTIATE_TEST_SUITE_P(Makefiles, CommandsWithMakefile,
                         ::testing::Values(
                             // Rules alone create no entry in the work area, and
                             // can still be made.
                             LoadedCase{"RulesOnly", "^make(a.o, cc -c a.c\r\n, 0) { a.c; }\r\n",
                                        true},
                             LoadedCase{"Definitions", "^vars { CC = cc; }\r\n", true},
                             LoadedCase{"Nothing", "commentary only\r\n", true}),
                         [](const ::testing::TestParamInfo<LoadedCase>& param) {
                             return std::string(param.param.what);
                         });

// A makefile of rules alone is made with the keys: Alt+M builds its rule.
TEST_F(Commands, AMakefileOfRulesAloneIsMadeWithAltM) {
    start(
        {drive_path(write_file("build.mak", "^make(out.txt, echo made>out.txt\r\n, 1) { }\r\n"))});
    test_type_key(frame_window, 'm', KC_CHAR | KC_ALT);
    test_process_messages();
    ASSERT_TRUE(session_ends());
    std::string status = pane_text(status_pane_window);
    EXPECT_NE(status.find("Make        -> out.txt      ...make\n"), std::string::npos) << status;
    EXPECT_NE(status.find("END *****   -> exit(0)"), std::string::npos) << status;
    EXPECT_TRUE(std::filesystem::exists(directory + "/out.txt"));
}

// A file that could not be opened leaves no makefile loaded: the Open
// emptied the image, so there is nothing to make.
TEST_F(Commands, AnOpenThatFailedLeavesTheItemsDisabled) {
    start({drive_path(write_file("build.mak", "^vars { CC = cc; }\r\n"))});
    test_answer_file_dialog("C:\\missing.mak");
    run_command(cmd_open);
    ASSERT_EQ(test_message_boxes().size(), 1u);
    EXPECT_EQ(test_message_boxes()[0].text, "Error 21 Cannot open File");
    expect_loaded_items(frame_window, menu_bar, false);
}

TEST_F(Commands, CutCopyAndClearNeedASelectionOfOneCharacterOrMore) {
    start();
    append_output(status_pane, "some text");
    // Anchor and cursor are offsets into the nine characters of "some text": 3..3 selects nothing,
    // 3..4 selects one character and 0..9 the whole text.
    struct SelectionCase {
        ULONG anchor, cursor;
        bool enabled;
    } cases[] = {{3, 3, false}, {3, 4, true}, {0, 9, true}};
    for (const SelectionCase& c : cases) {
        // The selection is set before the pull-down opens, since the opening is the moment at
        // which the items' state is worked out.
        WinSendMsg(status_pane_window, MLM_SETSEL, MPFROMLONG(c.anchor), MPFROMLONG(c.cursor));
        test_open_pulldown(frame_window, menu_edit);
        for (USHORT id : {cmd_cut, cmd_copy, cmd_clear}) {
            EXPECT_EQ(test_menu_item_enabled(menu_bar, id), c.enabled)
                << id << " with selection " << c.anchor << ".." << c.cursor;
        }
    }
}

// Alt+D and Alt+d, typed into the main window, open the dependency query on
// the loaded makefile; its Help shows panel 306 and ESC ends it.
TEST_F(Commands, AltDOpensTheDependencyQuery) {
    // Both rules list a.h, so choosing it in the query must give a.o and b.o, while a.c or b.c
    // would give one target each.
    start({drive_path(write_file("build.mak",
                                 "^vars { CC = cc; }\r\n"
                                 "^make(a.o, $CC a.c\r\n, 0) { a.c; a.h; }\r\n"
                                 "^make(b.o, $CC b.c\r\n, 0) { b.c; a.h; }\r\n"))});
    std::string a_h = drive_path(directory + "/a.h");
    for (USHORT letter : {'D', 'd'}) {
        std::vector<std::string> targets;
        // The callback runs while the query dialog is open and fills targets by reference, so it
        // is registered before the key that opens the dialog. It chooses a.h in the files list
        // first and reads the targets list only afterwards, because the expected targets are those
        // of the chosen file.
        test_on_next_dialog([&](HWND dialog) {
            HWND files = WinWindowFromID(dialog, query_files_box);
            SHORT count = SHORT1FROMMR(WinSendMsg(files, LM_QUERYITEMCOUNT, nullptr, nullptr));
            for (SHORT i = 0; i < count; ++i) {
                char text[260] = {};
                WinSendMsg(files, LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<USHORT>(i), 260),
                           MPFROMP(text));
                if (a_h == text) {
                    test_choose_list_item(files, i);
                }
            }
            HWND found = WinWindowFromID(dialog, query_targets_box);
            count = SHORT1FROMMR(WinSendMsg(found, LM_QUERYITEMCOUNT, nullptr, nullptr));
            for (SHORT i = 0; i < count; ++i) {
                char text[260] = {};
                WinSendMsg(found, LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<USHORT>(i), 260),
                           MPFROMP(text));
                targets.push_back(text);
            }
            // The messages are processed here so that the help panel is shown while the dialog is
            // still open.
            WinSendDlgItemMsg(dialog, query_help_button, BM_CLICK, nullptr, nullptr);
            test_process_messages();
        });
        // ESC is queued before the dialog exists. The dialog is modal, so the lines after the key
        // press are reached only once something ends it.
        test_user_keys_next_modal("", VK_ESC, 0);
        // Back from the help window to the main window, as the user clicks.
        test_click_focus(status_pane_window);
        test_type_key(frame_window, letter, KC_CHAR | KC_ALT);
        test_process_messages();
        EXPECT_EQ(targets, (std::vector<std::string>{drive_path(directory + "/a.o"),
                                                     drive_path(directory + "/b.o")}))
            << static_cast<char>(letter);
        // ASSERT rather than EXPECT, because back() on an empty list is undefined behaviour.
        ASSERT_FALSE(test_help_shown().empty());
        EXPECT_EQ(test_help_shown().back().panel, panel_dependencies);
        EXPECT_EQ(test_help_shown().back().title, "Dependencies");
    }
    EXPECT_EQ(test_modal_stalls(), 0);
    EXPECT_NE(pane_text(status_pane_window).find("Seeking for " + a_h + " \n"), std::string::npos);
}

// Alt and a pull-down's underlined letter opens that pull-down; no letter is
// one an accelerator takes, so Alt+O still opens a makefile and Alt+M makes.
TEST_F(Commands, PullDownLettersOpenTheirMenusAndTheAcceleratorsStay) {
    start({drive_path(write_file("build.mak",
                                 "^menu(1, Debug) { (11, Symbols, 0); }\r\n"
                                 "^make(out.txt, echo made\r\n, 1) { }\r\n"))});
    const std::string accelerator_letters = "ABDLMORT";
    struct Case {
        USHORT pulldown;
        std::string first_item;  // as the open pull-down shows it, "&" before the letter
    };
    const Case cases[] = {
        {menu_file, "&Open...\tAlt+O"},      {menu_edit, "&Undo\tAlt+Backspace"},
        {menu_project, "&Backup...\tAlt+B"}, {menu_menus, "Debug"},
        {menu_options, "Save &Screensize"},  {menu_help, "&Help index"},
    };
    for (const Case& c : cases) {
        std::string title = test_menu_item_text(menu_bar, c.pulldown);
        size_t tilde = title.find('~');
        ASSERT_NE(tilde, std::string::npos) << title;
        char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(title[tilde + 1])));
        EXPECT_EQ(accelerator_letters.find(static_cast<char>(std::toupper(letter))),
                  std::string::npos)
            << title << ": an accelerator takes the letter";
        test_click_focus(status_pane_window);
        test_type_key(frame_window, letter, KC_CHAR | KC_ALT);
        test_process_messages();
        std::vector<std::string> items = test_open_pulldown_items();
        ASSERT_FALSE(items.empty()) << title << ": Alt+" << letter << " opened nothing";
        EXPECT_EQ(items.front(), c.first_item) << title;
        test_type_key(frame_window, VK_ESC, 0);
        test_type_key(frame_window, VK_ESC, 0);
        test_process_messages();
        EXPECT_FALSE(test_popup_open()) << title;
    }
    EXPECT_TRUE(test_file_dialog_titles().empty());
    test_click_focus(status_pane_window);
    test_type_key(frame_window, 'o', KC_CHAR | KC_ALT);
    test_process_messages();
    EXPECT_EQ(test_file_dialog_titles(), (std::vector<std::string>{"Open File"}));
    test_type_key(frame_window, 'm', KC_CHAR | KC_ALT);
    test_process_messages();
    ASSERT_TRUE(session_ends());
    test_process_messages();
    EXPECT_NE(pane_text(status_pane_window).find("END *****"), std::string::npos)
        << pane_text(status_pane_window);
}

TEST_F(Commands, KeysHelpIsPanel601) {
    start();
    EXPECT_EQ(
        LONGFROMMR(WinSendMsg(client_window, HM_QUERY_KEYS_HELP, MPFROMLONG(0), MPFROMLONG(0))),
        601u);
}

// Project > Explain decisions switches the explanation on and off, and its
// pull-down shows it checked while it is on.
TEST_F(Commands, ExplainDecisionsSwitchesTheReasonsLines) {
    // The 1 after the command text marks the rule as forced, which gives a known reason line for
    // out.txt without depending on file times.
    std::string makefile = drive_path(
        write_file("build.mak", "^vars { A = 1; }\r\n^make(out.txt, echo made\r\n, 1) { }\r\n"));
    start({makefile});
    // TRUE in the query extends the search to submenus; the item sits in a pull-down and not on
    // the bar itself. The mask leaves only the check mark of the returned attributes.
    auto checked = [] {
        test_open_pulldown(frame_window, menu_project);
        return (SHORT1FROMMR(WinSendMsg(menu_bar, MM_QUERYITEMATTR, MPFROM2SHORT(cmd_explain, TRUE),
                                        MPFROMSHORT(MIA_CHECKED))) &
                MIA_CHECKED) != 0;
    };
    const std::string reason =
        "Make        -> out.txt      ...make\n      ...because the rule is forced\n";
    for (bool on : {true, false}) {
        // Cursor up in a freshly opened pull-down wraps round to the last item. Explain decisions
        // must therefore stay last in Project, or these keys choose something else.
        test_click_menu_bar(frame_window, menu_project);
        test_type_key(client_window, VK_UP, 0);  // the last item
        test_type_key(client_window, VK_NEWLINE, 0);
        test_process_messages();
        EXPECT_EQ(checked(), on);
        run_command(cmd_test_make);
        // The second pass expects the reason to be absent from the whole pane, so it also relies
        // on a new test make replacing the output of the previous one.
        EXPECT_EQ(pane_text(status_pane_window).find(reason) != std::string::npos, on)
            << pane_text(status_pane_window);
    }
}

// Options > Parallel jobs, chosen with the keyboard, turns parallel builds
// on at one job per core and off again, shows it checked while on and keeps
// it in the profile; -J on the command line wins over the profile.
TEST_F(Commands, ParallelJobsSwitchesTheJobsAndKeepsThemInTheProfile) {
    start({drive_path(write_file("build.mak", "^make(out.txt, echo made\r\n, 1) { }\r\n"))});
    // The count is a global, so it is put to a known value after start(). From zero, the first
    // choice of the item switches parallel jobs on and the second switches them off.
    build_jobs = 0;
    auto checked = [] {
        test_open_pulldown(frame_window, menu_options);
        return (SHORT1FROMMR(WinSendMsg(menu_bar, MM_QUERYITEMATTR,
                                        MPFROM2SHORT(cmd_parallel_jobs, TRUE),
                                        MPFROMSHORT(MIA_CHECKED))) &
                MIA_CHECKED) != 0;
    };
    // The default "absent" tells a missing key from an empty value; switching off is expected to
    // remove the key, not to store a zero.
    auto profile_value = [] {
        char text[16] = {};
        PrfQueryProfileString(HINI_USERPROFILE, "Program Maintenance TALVEN", "Parallel Jobs",
                              "absent", text, sizeof text);
        return std::string(text);
    };
    EXPECT_EQ(test_menu_item_text(menu_bar, cmd_parallel_jobs), "~Parallel jobs");
    for (bool on : {true, false}) {
        test_click_menu_bar(frame_window, menu_options);
        test_type_key(client_window, VK_UP, 0);  // the last item
        test_type_key(client_window, VK_NEWLINE, 0);
        test_process_messages();
        EXPECT_EQ(checked(), on);
        EXPECT_EQ(build_jobs, on ? core_count() : 0u);
        EXPECT_EQ(profile_value(), on ? std::to_string(core_count()) : "absent");
    }

    // The arguments are writable arrays because a string literal does not convert to the char*
    // elements used here.
    char program[] = "talven", two[] = "-J2";
    char* with_jobs[] = {program, two};
    char* without[] = {program};
    // The 6 stays in the profile for both calls: without -J it is taken, and with -J2 the result
    // is 2.
    PrfWriteProfileString(HINI_USERPROFILE, "Program Maintenance TALVEN", "Parallel Jobs", "6");
    load_jobs_setting(parse_command_line(1, without));
    EXPECT_EQ(build_jobs, 6u);
    load_jobs_setting(parse_command_line(2, with_jobs));
    EXPECT_EQ(build_jobs, 2u);
    // A zero, a word, a number too large and an empty value all give zero. The count is still 2
    // when the loop begins, so the first pass shows that a refused value resets the count and does
    // not just leave it alone.
    for (const char* wrong : {"0", "x", "1000", ""}) {
        PrfWriteProfileString(HINI_USERPROFILE, "Program Maintenance TALVEN", "Parallel Jobs",
                              wrong);
        load_jobs_setting(parse_command_line(1, without));
        EXPECT_EQ(build_jobs, 0u) << "profile value '" << wrong << "'";
    }
    // Keeps the global from reaching tests that run later in the same process.
    build_jobs = 0;
}

// The load limit comes from the profile's "Load Limit" unless -l gives one;
// -l alone is none, whatever the profile holds.
TEST_F(Commands, TheLoadLimitComesFromTheProfileUnlessTheCommandLineSetsIt) {
    char program[] = "talven", eight[] = "-l8", none[] = "-l";
    char* without[] = {program};
    char* with_eight[] = {program, eight};
    char* with_none[] = {program, none};
    struct Case {
        const char* profile;  // null: no such key
        char** argv;
        int argc;
        ULONG limit;
    };
    const Case cases[] = {
        {"6", without, 1, 6},        {"6", with_eight, 2, 8}, {"6", with_none, 2, 0},
        {nullptr, without, 1, 0},    {"0", without, 1, 0},    {"x", without, 1, 0},
        {nullptr, with_eight, 2, 8},
    };
    for (const Case& c : cases) {
        PrfWriteProfileString(HINI_USERPROFILE, "Program Maintenance TALVEN", "Load Limit",
                              c.profile);
        load_jobs_setting(parse_command_line(c.argc, c.argv));
        EXPECT_EQ(build_load_limit, c.limit)
            << (c.profile ? c.profile : "absent") << " with " << c.argv[c.argc - 1];
    }
    build_load_limit = 0;
}

// The profile's "Job Server" as "fifo" serves a build's slots through the
// FIFO's path; anything else, or nothing, through an inherited descriptor,
// the form the make of Debian 12 reads.
TEST_F(Commands, TheJobServersFormComesFromTheProfile) {
    char program[] = "talven";
    char* without[] = {program};
    struct Case {
        const char* profile;  // null: no such key
        bool descriptors;
    };
    const Case cases[] = {{"fifo", false}, {nullptr, true}, {"pipe", true}, {"FIFO x", true}};
    for (const Case& c : cases) {
        PrfWriteProfileString(HINI_USERPROFILE, "Program Maintenance TALVEN", "Job Server",
                              c.profile);
        load_jobs_setting(parse_command_line(1, without));
        EXPECT_EQ(job_server_descriptors, c.descriptors) << (c.profile ? c.profile : "absent");
    }
    job_server_descriptors = true;
}

}  // namespace

// Alt+B backs the project up to drive A and Alt+R brings a file back, each
// through its dialog as a user fills it in.
TEST_F(Commands, AltBAndAltRBackUpAndRestoreThroughTheirDialogs) {
    // Drive A becomes a directory inside the one that drive C stands for, so the copy can be read
    // straight from the host's file system.
    std::filesystem::create_directories(directory + "/backup");
    test_set_drive_map(("A=" + directory + "/backup;C=" + directory).c_str());
    std::string file = write_file("a.c", "version 1");
    // A definition, so that the Project items are enabled.
    start({drive_path(write_file("build.mak", "^vars { CC = cc; }\r\n^files { a.c; }\r\n"))});

    // The steps run in the order listed, each naming a button by its text, and must be queued
    // before Alt+B opens the dialog.
    test_user_steps_next_modal({{"Test", "", 0, 0}, {"Backup", "", 0, 0}});
    test_type_key(frame_window, 'b', KC_CHAR | KC_ALT);
    test_process_messages();
    std::string status = pane_text(status_pane_window);
    // rfind with position 0 can match only at the start, so this checks that the pane begins with
    // the text.
    EXPECT_EQ(status.rfind("START ***** -> BACKUP ** Copy -> Source **", 0), 0u) << status;
    EXPECT_NE(status.find("End -> Backup finished:- A: has "), std::string::npos) << status;
    std::ifstream copy(directory + "/backup/a.c");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "version 1");

    // The temporary stream closes at the end of the statement, so "version 2" is on disk before
    // the restore. Reading "version 1" afterwards then proves that the file was replaced.
    std::ofstream(file) << "version 2";
    test_user_steps_next_modal(
        {{"Test", "", 0, 0}, {"All project files", "", 0, 0}, {"Restore", "", 0, 0}});
    test_type_key(frame_window, 'r', KC_CHAR | KC_ALT);
    test_process_messages();
    std::ifstream restored(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(restored), {}), "version 1");
    status = pane_text(status_pane_window);
    EXPECT_NE(status.find("End -> Restore finished"), std::string::npos) << status;
    EXPECT_EQ(test_modal_stalls(), 0);
}
