#include "project/dependency_query.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "language/diagnostics.h"
#include "language/names.h"
#include "language/shell.h"
#include "make/testing/fixture.h"
#include "platform/dos/testing.h"
#include "platform/dos/testing/case_name.h"
#include "platform/pm/help.h"
#include "platform/pm/pm.h"
#include "platform/pm/testing.h"
#include "project/project_scan.h"
#include "resources/talven_ids.h"
#include "resources/talven_resources.h"

namespace {

using Paths = std::vector<std::string>;

// The values of the file entries in list order.
Paths listed_paths() {
    Paths paths;
    EntryWalk walk;
    Entry* e = nullptr;
    while (next_entry_of_kind(file_entry, walk, e)) {
        paths.emplace_back(entry_value(*e), e->value_length);
    }
    return paths;
}

const char search_makefile[] =
    "^menu(10, Options) { (11, Debug, 1); }\r\n"
    "^make(a.o, cc, 0) { a.c; common.h; }\r\n"
    "^make(b.o, cc, 0) { b.c; common.h; COMMON.H; }\r\n"
    "^make(app, ld, 0) { a.o; b.o; ^get(11, debug.lib, fast.lib); }\r\n"
    "^make(app, ld2, 0) { a.o; }\r\n"
    "^files { notes.txt; }\r\n";

struct SearchCase {
    const char* file;
    int debug;  // the state of option 11
    Paths found;
};

// A failing case names itself rather than its bytes.
void PrintTo(const SearchCase& c, std::ostream* out) {
    *out << c.file << " with option 11 at " << c.debug;
}

class SearchTest : public MakeTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchTest, ListsTheTargetOfEveryRuleThatNamesTheFile) {
    const SearchCase& c = GetParam();
    load(search_makefile);
    Entry* option = nullptr;
    ASSERT_TRUE(find_menu_record(11, option));
    set_record_state(*option, static_cast<ULONG>(c.debug));
    ULONG loaded = entry_count;
    search_dependents(c.file);
    EXPECT_EQ(stop_requested, 0) << status();
    EXPECT_EQ(list_mark.entry_count, loaded);
    EXPECT_EQ(listed_paths(), c.found) << c.file;
    std::string lines = std::string("Seeking for ") + c.file + " \n";
    for (const std::string& target : c.found) {
        lines += "Found   -> " + target + "\n";
    }
    EXPECT_EQ(status(), lines);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SearchTest,
    ::testing::Values(
        // Two rules name it; the second names it twice and is listed once.
        SearchCase{"C:\\WORK\\common.h", 1, {"C:\\WORK\\a.o", "C:\\WORK\\b.o"}},
        // Two rules with the same target both list it.
        SearchCase{"C:\\WORK\\a.o", 1, {"C:\\WORK\\app", "C:\\WORK\\app"}},
        // Only direct dependents: a.o's own dependents are not followed.
        SearchCase{"C:\\WORK\\a.c", 1, {"C:\\WORK\\a.o"}},
        SearchCase{"c:\\work\\A.C", 1, {"C:\\WORK\\a.o"}},
        // ^files takes part in no rule.
        SearchCase{"C:\\WORK\\notes.txt", 1, {}}, SearchCase{"C:\\WORK\\nothing.c", 1, {}},
        // A ^get in a dependency follows the user-menu option.
        SearchCase{"C:\\WORK\\debug.lib", 1, {"C:\\WORK\\app"}},
        SearchCase{"C:\\WORK\\debug.lib", 0, {}},
        SearchCase{"C:\\WORK\\fast.lib", 0, {"C:\\WORK\\app"}}),
    // The file's name as written and the option's state: "A_C_debug1".
    [](const ::testing::TestParamInfo<SearchCase>& param) {
        std::string file = param.param.file;
        return case_name(file.substr(file.rfind('\\') + 1)) + "_debug" +
               std::to_string(param.param.debug);
    });

// One file written many ways, in the query and in the rules: each way names
// it, so every rule is found whichever way the query writes it.
using SpellingTest = MakeTest;

TEST_F(SpellingTest, AFileIsFoundHoweverItsPathIsWritten) {
    write_file("C:\\WORK\\inc\\common.h", "", base_time);
    std::string here = host("C:\\WORK");
    std::string host_rule = "^make(d.o, cc, 0) { " + here + "/inc/common.h; }\r\n";
    load(
        "^make(a.o, cc, 0) { inc\\common.h; }\r\n"
        "^make(b.o, cc, 0) { sub\\..\\inc\\common.h; }\r\n"
        "^make(c.o, cc, 0) { .\\inc\\.\\common.h; }\r\n" +
        host_rule +
        "^make(e.o, cc, 0) { C:\\WORK\\INC\\Common.h; }\r\n"
        "^make(f.o, cc, 0) { ..\\WORK\\inc\\common.h; }\r\n"
        "^make(x.o, cc, 0) { common.h; inc\\..\\common.h; \\inc\\common.h; }\r\n");
    const std::string all =
        "C:\\WORK\\a.o\nC:\\WORK\\b.o\nC:\\WORK\\c.o\nC:\\WORK\\d.o\n"
        "C:\\WORK\\e.o\nC:\\WORK\\f.o\n";
    for (const std::string& query :
         {std::string("inc\\common.h"), std::string("inc/common.h"), std::string("./inc/common.h"),
          here + "/inc/common.h", here + "/sub/../inc/./common.h",
          std::string("sub\\..\\inc\\common.h"), std::string("C:\\WORK\\inc\\\\common.h"),
          std::string("C:/WORK/inc/common.h")}) {
        char path[path_buffer_size];
        comparable_path("C:\\WORK", query.c_str(), path);
        EXPECT_STREQ(path, "C:\\WORK\\inc\\common.h") << query;
        std::FILE* out = std::tmpfile();
        ASSERT_TRUE(print_dependents(query.c_str(), out)) << query;
        std::rewind(out);
        std::string printed;
        for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
            printed += static_cast<char>(c);
        }
        std::fclose(out);
        EXPECT_EQ(printed, all) << query;
    }
    // ".." stops at the root, and a host path that no drive maps names nothing.
    char path[path_buffer_size];
    comparable_path("C:\\WORK", "C:\\WORK\\..\\..\\x.c", path);
    EXPECT_STREQ(path, "C:\\x.c");
    comparable_path("C:\\WORK", "/nowhere/x.c", path);
    EXPECT_STREQ(path, "");
}

using SearchWalkTest = MakeTest;

TEST_F(SearchWalkTest, WorkpathFilepathAndProjectrootMoveTheSearchsBase) {
    load(
        "^projectroot(D:\\PROJ);\r\n"
        "^make(p.o, cc, 0) { p.c; }\r\n"
        "^workpath(SRC);\r\n"
        "^make(s.o, cc, 0) { s.c; }\r\n"
        "^filepath(D:\\X);\r\n"
        "^make(x.o, cc, 0) { ..\\PROJ\\SRC\\s.c; }\r\n");
    search_dependents("D:\\PROJ\\SRC\\s.c");
    EXPECT_EQ(listed_paths(), (Paths{"D:\\PROJ\\SRC\\s.o", "D:\\X\\x.o"}));
    EXPECT_EQ(status(),
              "Seeking for D:\\PROJ\\SRC\\s.c \n"
              "Project Root Path-> D:\\PROJ\n"
              "Directory   -> D:\\PROJ\\SRC\n"
              "Found   -> D:\\PROJ\\SRC\\s.o\n"
              "Directory   -> D:\\X\n"
              "Found   -> D:\\X\\x.o\n");
    EXPECT_EQ(project_root_known, 1);
}

TEST_F(SearchWalkTest, NamesThatAreNoFileNamesMatchNothingAndABadTargetStops) {
    load("^make(t.o, cc, 0) { ..; }\r\n^make(obj\\, cc, 0) { a.c; }\r\n");
    search_dependents("");
    EXPECT_EQ(stop_requested, 0);
    EXPECT_TRUE(listed_paths().empty());
    restore_mark();

    search_dependents("C:\\WORK\\a.c");
    EXPECT_EQ(stop_requested, 1);
    EXPECT_EQ(status(), "Seeking for  \nSeeking for C:\\WORK\\a.c \n" +
                            stop_line("obj\\", "File Name Error"));
    EXPECT_TRUE(listed_paths().empty());
}

TEST_F(SearchWalkTest, WithoutACurrentDirectoryNothingIsSearched) {
    load("^make(t.o, cc, 0) { a.c; }\r\n");
    ASSERT_EQ(chdir(root.c_str()), 0);
    test_set_drive_map(("C=" + root + "/c").c_str());
    test_clear_alarms();
    search_dependents("C:\\WORK\\a.c");
    EXPECT_EQ(status(), "STOP - Cannot find current Directory\n");
    EXPECT_EQ(stop_requested, 1);
    EXPECT_EQ(test_alarms(), std::vector<ULONG>{WA_ERROR});
}

// ---- The dialog, on the offscreen platform ---------------------------------

class QueryDialogTest : public MakeTest {
protected:
    void SetUp() override {
        MakeTest::SetUp();
        start_windows();
        register_talven_resources();
    }

    // Opens dialog 3600 with inside() run once it shows; ends as its user
    // ends it. The turns of the event loop that tell whether the dialog
    // kept its caller waiting have passed when it returns.
    ULONG run_dialog(std::function<void(HWND)> inside) {
        test_on_next_dialog(std::move(inside));
        ULONG result = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, query_dialog_procedure, 0,
                                 dlg_query_dependencies, nullptr);
        test_process_messages();
        return result;
    }
};

const char dialog_makefile[] =
    "^vars { CC = cc; }\r\n"
    "^make(b.o, $CC, 0) { b.c; common.h; }\r\n"
    "^make(a.o, $CC, 0) { a.c; common.h; }\r\n"
    "^make(app, ld, 0) { a.o; b.o; }\r\n";

TEST_F(QueryDialogTest, ChoosingAFileListsTheTargetsItTakesPartIn) {
    load(dialog_makefile);
    ULONG loaded = entry_count;
    char* text_before = text_end();
    test_user_clicks_next_modal("Cancel");
    ULONG result = run_dialog([&](HWND dialog) {
        EXPECT_EQ(text_of(dialog, query_file_label), "This File");
        EXPECT_EQ(items_of(dialog, query_files_box),
                  (Paths{"C:\\WORK\\a.c", "C:\\WORK\\a.o", "C:\\WORK\\app", "C:\\WORK\\b.c",
                         "C:\\WORK\\b.o", "C:\\WORK\\common.h"}));
        EXPECT_EQ(status().substr(0, 24), "Extracting ALL Files...\n");
        EXPECT_EQ(text_of(dialog, query_files_box), "") << "nothing is chosen at first";

        HWND files = WinWindowFromID(dialog, query_files_box);
        test_choose_list_item(files, 5);
        EXPECT_EQ(items_of(dialog, query_targets_box), (Paths{"C:\\WORK\\a.o", "C:\\WORK\\b.o"}))
            << "sorted, although b.o's rule comes first";
        // The keyboard moves the choice up to app.
        test_click_focus(files);
        for (int i = 0; i < 3; ++i) {
            test_type_key(files, VK_UP, 0);
        }
        EXPECT_EQ(text_of(dialog, query_files_box), "C:\\WORK\\app");
        EXPECT_TRUE(items_of(dialog, query_targets_box).empty());
        test_type_key(files, VK_UP, 0);
        EXPECT_EQ(items_of(dialog, query_targets_box), Paths{"C:\\WORK\\app"});
        // The same file again: the same answer, from a new search.
        reset_shell_record();
        test_choose_list_item(files, 1);
        test_choose_list_item(files, 1);
        EXPECT_EQ(items_of(dialog, query_targets_box), Paths{"C:\\WORK\\app"});
        EXPECT_EQ(status(),
                  "Seeking for C:\\WORK\\a.o \nFound   -> C:\\WORK\\app\n"
                  "Seeking for C:\\WORK\\a.o \nFound   -> C:\\WORK\\app\n");
        EXPECT_EQ(items_of(dialog, query_files_box).size(), 6u)
            << "the choices stay while their entries are gone";
    });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(test_modal_stalls(), 0);
    EXPECT_EQ(entry_count, loaded) << "nothing the dialog listed stays";
    EXPECT_EQ(text_end(), text_before);
}

// The label says "Wait..." for as long as the search runs; the search tells
// the status pane as it starts, so that is where the label is read.
TEST_F(QueryDialogTest, TheLabelSaysWaitWhileTheSearchRuns) {
    static HWND open_dialog = 0;
    static std::vector<std::string> label_while_seeking;
    load(dialog_makefile);
    ShellServices watching = shell();
    watching.append_output = [](PaneId pane, const char* text) {
        if (std::string(text).rfind("Seeking for", 0) == 0) {
            label_while_seeking.push_back(text_of(open_dialog, query_file_label));
        }
        (void)pane;
    };
    install_shell_services(watching);
    test_user_keys_next_modal("", VK_ESC, 0);
    run_dialog([](HWND dialog) {
        open_dialog = dialog;
        test_choose_list_item(WinWindowFromID(dialog, query_files_box), 0);
        EXPECT_EQ(text_of(dialog, query_file_label), "This File");
    });
    EXPECT_EQ(label_while_seeking, std::vector<std::string>{"Wait..."});
}

TEST_F(QueryDialogTest, CancelEscapeAndTheCloseButtonGoBackToTheMark) {
    struct Case {
        const char* how;
        std::function<void()> user;
    };
    const Case cases[] = {
        {"Cancel", [] { test_user_clicks_next_modal("Cancel"); }},
        {"ESC", [] { test_user_keys_next_modal("", VK_ESC, 0); }},
        {"close button", [] {}},
    };
    load(dialog_makefile);
    ULONG loaded = entry_count;
    char* text_before = text_end();
    for (const Case& c : cases) {
        c.user();
        bool close_button = std::string(c.how) == "close button";
        ULONG result = run_dialog([close_button](HWND dialog) {
            test_choose_list_item(WinWindowFromID(dialog, query_files_box), 0);
            if (close_button) {
                WinPostMsg(dialog, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), nullptr);
            }
        });
        EXPECT_EQ(result, 1u) << c.how;
        EXPECT_EQ(test_modal_stalls(), 0) << c.how;
        EXPECT_EQ(entry_count, loaded) << c.how;
        EXPECT_EQ(text_end(), text_before) << c.how;
    }
}

TEST_F(QueryDialogTest, HelpAsksForPanel306AndTheDialogStays) {
    load(dialog_makefile);
    test_user_keys_next_modal("", VK_ESC, 0);
    run_dialog([](HWND dialog) {
        WinSendDlgItemMsg(dialog, query_help_button, BM_CLICK, nullptr, nullptr);
        test_process_messages();
        ASSERT_EQ(shell_record().help.size(), 1u);
        const RecordedHelp& help = shell_record().help[0];
        EXPECT_EQ(help.message, HM_DISPLAY_HELP);
        EXPECT_EQ(LONGFROMMP(help.mp1), 306u);
        EXPECT_EQ(LONGFROMMP(help.mp2), HM_RESOURCEID);
        EXPECT_TRUE(WinIsWindowVisible(dialog));
    });
    EXPECT_EQ(test_modal_stalls(), 0);
}

// Enter on the focused Help asks for the panel as a click does, and Enter on
// the focused Cancel ends the dialog.
TEST_F(QueryDialogTest, EnterPressesTheFocusedButton) {
    load(dialog_makefile);
    ULONG result = run_dialog([](HWND dialog) {
        for (ULONG button : {query_help_button, static_cast<ULONG>(DID_CANCEL)}) {
            HWND focused = WinWindowFromID(dialog, button);
            test_click_focus(focused);
            test_type_key(focused, VK_NEWLINE, 0);
            test_process_messages();
            if (button == query_help_button) {
                ASSERT_EQ(shell_record().help.size(), 1u);
                EXPECT_EQ(LONGFROMMP(shell_record().help[0].mp1), 306u);
                EXPECT_TRUE(WinIsWindowVisible(dialog));
            }
        }
    });
    EXPECT_EQ(result, 1u) << "the dialog ended as Cancel ends it";
    EXPECT_EQ(test_modal_stalls(), 0);
}

TEST_F(QueryDialogTest, AScanThatStopsLeavesNothingToChoose) {
    load("^files { a.c; }\r\n^projectroot(PROJ);\r\n");
    ULONG loaded = entry_count;
    test_user_keys_next_modal("", VK_ESC, 0);
    run_dialog([](HWND dialog) {
        EXPECT_EQ(stop_requested, 1);
        EXPECT_TRUE(items_of(dialog, query_files_box).empty());
    });
    EXPECT_EQ(entry_count, loaded);
}

// The scan lists the file; by the time it is chosen the current directory
// is gone, so the search stops and finds nothing to show.
TEST_F(QueryDialogTest, ASearchThatStopsShowsNothing) {
    load(dialog_makefile);
    test_user_keys_next_modal("", VK_ESC, 0);
    run_dialog([this](HWND dialog) {
        HWND files = WinWindowFromID(dialog, query_files_box);
        test_choose_list_item(files, 5);
        ASSERT_EQ(items_of(dialog, query_targets_box).size(), 2u);
        ASSERT_EQ(chdir(root.c_str()), 0);
        test_set_drive_map(("C=" + root + "/c").c_str());
        test_choose_list_item(files, 4);
        EXPECT_EQ(stop_requested, 1);
        EXPECT_NE(status().find("STOP - Cannot find current Directory\n"), std::string::npos);
        EXPECT_TRUE(items_of(dialog, query_targets_box).empty());
        EXPECT_EQ(text_of(dialog, query_file_label), "This File");
    });
}

TEST_F(QueryDialogTest, TheDialogStandsInTheMiddleOfTheScreen) {
    load(dialog_makefile);
    test_user_keys_next_modal("", VK_ESC, 0);
    run_dialog([](HWND dialog) {
        SWP place = {};
        WinQueryWindowPos(dialog, &place);
        LONG screen_cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
        LONG screen_cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
        // The position counts the window manager's frame, the size does not.
        EXPECT_NEAR(place.x, (screen_cx - place.cx) / 2, 8);
        EXPECT_NEAR(place.y, (screen_cy - place.cy) / 2, 8);
    });
}

TEST_F(QueryDialogTest, FillRestoreListScansWithTheSelectionAndANullWindowDoesNothing) {
    load(dialog_makefile);
    ULONG loaded = entry_count;
    fill_restore_list(0, 0);
    list_file_entries(0);
    EXPECT_EQ(status(), "");
    EXPECT_EQ(entry_count, loaded);

    test_user_keys_next_modal("", VK_ESC, 0);
    run_dialog([](HWND dialog) {
        HWND files = WinWindowFromID(dialog, query_files_box);
        fill_restore_list(files, 1);
        EXPECT_EQ(items_of(dialog, query_files_box),
                  (Paths{"C:\\WORK\\a.c", "C:\\WORK\\b.c", "C:\\WORK\\common.h"}));
        EXPECT_EQ(status().substr(0, 27), "Extracting SOURCE Files...\n")
            << "the status pane was cleared first";
        fill_restore_list(files, 2);
        EXPECT_EQ(items_of(dialog, query_files_box).size(), 6u);
    });
}

}  // namespace
