#include "project/project_scan.h"

#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "language/diagnostics.h"
#include "language/names.h"
#include "language/shell.h"
#include "language/startup_flags.h"
#include "make/make_driver.h"
#include "make/testing/fixture.h"
#include "platform/dos/testing.h"
#include "platform/pm/testing.h"
#include "project/dependency_query.h"

namespace {

class ScanTest : public MakeTest {
protected:
    void SetUp() override {
        MakeTest::SetUp();
        // Some tests call scan_project_files without scan(), so the selection starts as ALL
        // instead of what the last test left.
        include_targets = 1;
        // Tests compare the whole list of alarms, so one left over from earlier would make them
        // fail.
        test_clear_alarms();
    }

    // Loads the makefile and scans it with the selection given.
    void scan(std::string_view makefile, int all) {
        // scan_project_files takes no arguments: it works on the loaded text and reads the
        // selection from the global, so both must be in place before the call.
        load(makefile);
        include_targets = all;
        scan_project_files();
    }
};

// The paths of the file entries in list order.
std::vector<std::string> listed_paths() {
    std::vector<std::string> paths;
    EntryWalk walk;
    Entry* e = nullptr;
    while (next_entry_of_kind(file_entry, walk, e)) {
        // The value is copied by its stored length, so the result does not depend on a terminator
        // after it.
        paths.emplace_back(entry_value(*e), e->value_length);
    }
    return paths;
}

// Gives the first file entry with this path, in any case of letters, or null when none is listed.
// Index 0 asks for the first match.
const Entry* listed_entry(const char* path) {
    Entry* e = nullptr;
    return find_entry_by_path(file_entry, path, e, 0) ? e : nullptr;
}

// The stamp a file last written at t carries: FDATE above FTIME, local time.
FileStamp stamp_of(std::time_t t) {
    std::tm local = {};
    localtime_r(&t, &local);
    // FDATE counts years from 1980 and months from 1, while tm counts from 1900 and 0. FTIME holds
    // seconds in steps of two, so an odd second is rounded down. Example: 15 March 1995, 14:30:10
    // gives 15 << 9 | 3 << 5 | 15 = 0x1E6F and 14 << 11 | 30 << 5 | 5 = 0x73C5, together
    // 0x1E6F73C5.
    ULONG date =
        static_cast<ULONG>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    ULONG time = static_cast<ULONG>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    return date << 16 | time;
}

using Paths = std::vector<std::string>;

// A makefile with the paths expected when include_targets is 1 (all) and when it is 0 (source),
// both in list order.
struct SelectionCase {
    const char* name;
    const char* makefile;
    Paths all;
    Paths source;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in a failure
// message instead of the raw bytes of the struct.
void PrintTo(const SelectionCase& c, std::ostream* out) {
    *out << c.name;
}

class SelectionTest : public ScanTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, ListsEachFileOnceAndSourceLeavesOutTargetsMetSoFar) {
    const SelectionCase& c = GetParam();
    for (int all : {1, 0}) {
        scan(c.makefile, all);
        EXPECT_EQ(stop_requested, 0) << status();
        EXPECT_EQ(listed_paths(), all ? c.all : c.source) << (all ? "ALL" : "SOURCE");
        restore_mark();
    }
}

// The first spelling met is the one kept: Main.C stands for C:\WORK\MAIN.c and main.c too. In
// ExpandedNames the menu sets option 11 to 1, so ^get yields debug.lib and plain.lib is never
// listed. The last case shows that variables, ^out and ^workpath add no entries by themselves.
INSTANTIATE_TEST_SUITE_P(
    Makefiles, SelectionTest,
    ::testing::Values(
        SelectionCase{"LibraryBuiltThenUsed",
                      "^make(lib.a, ar, 0) { a.o; }\r\n"
                      "^make(app, ld, 0) { lib.a; main.c; }\r\n",
                      {"C:\\WORK\\lib.a", "C:\\WORK\\a.o", "C:\\WORK\\app", "C:\\WORK\\main.c"},
                      {"C:\\WORK\\a.o", "C:\\WORK\\main.c"}},
        SelectionCase{"LibraryUsedThenBuilt",
                      "^make(app, ld, 0) { lib.a; main.c; }\r\n"
                      "^make(lib.a, ar, 0) { a.o; }\r\n",
                      {"C:\\WORK\\app", "C:\\WORK\\lib.a", "C:\\WORK\\main.c", "C:\\WORK\\a.o"},
                      {"C:\\WORK\\lib.a", "C:\\WORK\\main.c", "C:\\WORK\\a.o"}},
        SelectionCase{"OwnTargetAsDependency",
                      "^make(x.o, cc, 0) { x.o; x.c; }\r\n",
                      {"C:\\WORK\\x.o", "C:\\WORK\\x.c"},
                      {"C:\\WORK\\x.c"}},
        SelectionCase{"OneFileInThreeSpellings",
                      "^make(a.o, cc, 0) { Main.C; }\r\n"
                      "^make(b.o, cc, 0) { C:\\WORK\\MAIN.c; b.c; }\r\n"
                      "^files { main.c; .\\b.c; notes.txt; }\r\n",
                      {"C:\\WORK\\a.o", "C:\\WORK\\Main.C", "C:\\WORK\\b.o", "C:\\WORK\\b.c",
                       "C:\\WORK\\notes.txt"},
                      {"C:\\WORK\\Main.C", "C:\\WORK\\b.c", "C:\\WORK\\notes.txt"}},
        SelectionCase{"FilesEntryBuiltEarlier",
                      "^make(gen.h, gen, 0) { gen.in; }\r\n"
                      "^files { GEN.H; read.me; }\r\n",
                      {"C:\\WORK\\gen.h", "C:\\WORK\\gen.in", "C:\\WORK\\read.me"},
                      {"C:\\WORK\\gen.in", "C:\\WORK\\read.me"}},
        SelectionCase{"ExpandedNames",
                      "^vars { SRC = src\\main.c; }\r\n"
                      "^menu(10, Options) { (11, Debug, 1); }\r\n"
                      "^make(\"app.exe\", ld, 0) { $SRC; ^get(11, debug.lib, plain.lib); }\r\n",
                      {"C:\\WORK\\app.exe", "C:\\WORK\\src\\main.c", "C:\\WORK\\debug.lib"},
                      {"C:\\WORK\\src\\main.c", "C:\\WORK\\debug.lib"}},
        SelectionCase{"NoRulesNoFiles",
                      "^vars { CC = cc; }\r\n^out { echo; }\r\n^workpath(D:\\X);\r\n",
                      {},
                      {}}),
    [](const ::testing::TestParamInfo<SelectionCase>& param) {
        // GoogleTest appends this to the test's name, so case names must be unique and hold only
        // letters, digits or underscores.
        return std::string(param.param.name);
    });

// Each relative directory is resolved against the base in force: SRC below the root D:\PROJ gives
// D:\PROJ\SRC, and ..\DOC from there gives D:\PROJ\DOC.
TEST_F(ScanTest, StatusLinesTellEachStepOfTheWalk) {
    scan(
        "^projectroot(D:\\PROJ);\r\n"
        "^workpath(SRC);\r\n"
        "^make(a.o, cc, 0) { a.c; }\r\n"
        "^filepath(..\\DOC);\r\n"
        "^files { read.me; }\r\n",
        1);
    // A make line names its target, while the line for ^files names nothing; its files show up
    // only in the list.
    EXPECT_EQ(status(),
              "Extracting ALL Files...\n"
              "Project Root Path-> D:\\PROJ\n"
              "Directory   -> D:\\PROJ\\SRC\n"
              "Found Make  -> D:\\PROJ\\SRC\\a.o\n"
              "Directory   -> D:\\PROJ\\DOC\n"
              "Found Files ->\n");
    EXPECT_EQ(listed_paths(),
              (Paths{"D:\\PROJ\\SRC\\a.o", "D:\\PROJ\\SRC\\a.c", "D:\\PROJ\\DOC\\read.me"}));
    EXPECT_EQ(project_root_known, 1);
    EXPECT_STREQ(project_root, "D:\\PROJ");
    EXPECT_STREQ(base_path, "D:\\PROJ\\DOC") << "the scan's base stays until the next one";

    restore_mark();
    // The makefile is still loaded, so a second scan needs no load, but the status text must be
    // emptied for the comparison below to start at its first line.
    reset_shell_record();
    include_targets = 0;
    scan_project_files();
    // The heading is 27 characters long with its line end; the rest of the text was checked above.
    EXPECT_EQ(status().substr(0, 27), "Extracting SOURCE Files...\n");
}

TEST_F(ScanTest, EachFileCarriesItsStampAndAMissingOneZero) {
    const std::time_t written = base_time + 86400;
    write_file("C:\\WORK\\a.c", "int a;", written);
    scan("^make(a.o, cc, 0) { a.c; b.c; }\r\n", 1);
    // Stops the test here if the file is not listed, since the next line dereferences the result.
    ASSERT_NE(listed_entry("C:\\WORK\\a.c"), nullptr);
    EXPECT_EQ(listed_entry("C:\\WORK\\a.c")->stamp, stamp_of(written));
    EXPECT_EQ(listed_entry("C:\\WORK\\b.c")->stamp, 0u) << "a file that is not there is listed";
    EXPECT_EQ(listed_entry("C:\\WORK\\a.o")->stamp, 0u);
    // The name is the extension, as the make's file entries have it.
    const Entry& e = *listed_entry("C:\\WORK\\a.c");
    EXPECT_EQ(std::string(entry_name(e), e.name_length), ".c");
}

// The make ignores ^filepath and ^projectroot: the same rule names another
// file in each walk.
TEST_F(ScanTest, FilepathAndProjectrootMoveTheScansBaseButNotTheMakes) {
    write_file("C:\\WORK\\a.c", "", base_time);
    // The target is ten seconds newer than its source, which is what lets the make below call it
    // up to date. Both files exist only in C:\WORK, so the make would not find them under D:\SRC.
    write_file("C:\\WORK\\a.o", "", base_time + 10);
    const char* makefiles[] = {
        "^filepath(D:\\SRC);\r\n^make(a.o, cc a.c\r\n, 0) { a.c; }\r\n",
        "^projectroot(D:\\SRC);\r\n^make(a.o, cc a.c\r\n, 0) { a.c; }\r\n",
    };
    for (const char* makefile : makefiles) {
        scan(makefile, 1);
        EXPECT_EQ(listed_paths(), (Paths{"D:\\SRC\\a.o", "D:\\SRC\\a.c"})) << makefile;
        restore_mark();

        reset_shell_record();
        test_make = 1;
        // Runs over the makefile that scan() loaded, after the scan's entries were dropped. The
        // scan left D:\SRC in base_path, so finding C:\WORK there afterwards shows that the make
        // sets its own base.
        run_make();
        EXPECT_EQ(stop_requested, 0) << status();
        EXPECT_NE(status().find("...is up to date"), std::string::npos) << status();
        EXPECT_STREQ(base_path, "C:\\WORK") << makefile;
    }
}

TEST_F(ScanTest, ADirectoryThatIsNoFileNameEmptiesTheBase) {
    write_file("C:\\a.c", "", base_time);
    for (const char* section : {"^workpath(..);", "^filepath(..);"}) {
        scan(std::string(section) + "\r\n^files { a.c; }\r\n", 1);
        // The comparison is exact in both rounds with no reset between them, so the status text
        // has to start afresh with each scan().
        EXPECT_EQ(status(), "Extracting ALL Files...\nDirectory   -> \nFound Files ->\n");
        // An empty base followed by the separator and the name gives \a.c, which the current drive
        // C: resolves to the file written above.
        EXPECT_EQ(listed_paths(), (Paths{"\\a.c"})) << "the root of the current drive";
        EXPECT_EQ(listed_entry("\\a.c")->stamp, stamp_of(base_time));
        restore_mark();
    }
}

TEST_F(ScanTest, ProjectrootTakesOnlyADrivePath) {
    struct Case {
        const char* root;
        bool full;
    };
    // A root needs a drive letter, a colon and something after them. C:PROJ passes without a
    // backslash and is stored just as written, while C: alone and paths without a drive are
    // refused.
    const Case cases[] = {
        {"C:PROJ", true}, {"D:\\PROJ", true}, {"\\PROJ", false}, {"PROJ", false}, {"C:", false},
    };
    for (const Case& c : cases) {
        scan("^projectroot(" + std::string(c.root) + ");\r\n^files { a.c; }\r\n", 1);
        std::string text = std::string(c.root) + " must be a full path description";
        if (c.full) {
            EXPECT_EQ(stop_requested, 0) << c.root;
            EXPECT_EQ(project_root_known, 1) << c.root;
            EXPECT_STREQ(project_root, c.root);
            EXPECT_EQ(status(), "Extracting ALL Files...\nProject Root Path-> " +
                                    std::string(c.root) + "\nFound Files ->\n");
        } else {
            EXPECT_EQ(stop_requested, 1) << c.root;
            EXPECT_EQ(project_root_known, 0) << c.root;
            // The message stands in the status text twice, once by itself and once within the STOP
            // line.
            EXPECT_EQ(status(),
                      "Extracting ALL Files...\n" + text + stop_line("projectroot", text));
            EXPECT_TRUE(listed_paths().empty()) << "the walk ended at the root";
        }
        restore_mark();
    }
}

TEST_F(ScanTest, ARootTooLongForItsBufferIsNoFullPath) {
    // The root is 303 characters long and starts with a drive, so only its length can make it
    // fail.
    std::string long_root = "D:\\" + std::string(300, 'r');
    scan("^projectroot(" + long_root + ");\r\n", 1);
    EXPECT_EQ(stop_requested, 1);
    EXPECT_EQ(project_root_known, 0);
    EXPECT_NE(status().find("STOP - projectroot-> D:\\rrr"), std::string::npos) << status();
}

// A STOP ends the walk; what was listed stays after the mark for the caller
// to drop, and the STOP line names the text that was no file name.
TEST_F(ScanTest, AStopKeepsThePartialListAndNamesTheBadName) {
    write_file("C:\\WORK\\a.c", "", base_time);
    struct Case {
        const char* makefile;
        std::string stop;
        Paths listed;
    };
    // In the first case the names before the bad one are kept and c.c after it is never reached.
    // In the second the target itself is bad, so its rule adds nothing, not even b.c.
    const Case cases[] = {
        {"^make(a.o, cc, 0) { a.c; }\r\n^make(b.o, cc, 0) { b.c; ..; c.c; }\r\n",
         stop_line("..", "File Name Error"),
         {"C:\\WORK\\a.o", "C:\\WORK\\a.c", "C:\\WORK\\b.o", "C:\\WORK\\b.c"}},
        {"^files { a.c; }\r\n^make(obj\\, cc, 0) { b.c; }\r\n",
         stop_line("obj\\", "File Name Error"),
         {"C:\\WORK\\a.c"}},
        {"^files { a.c; $NOPE; }\r\n",
         stop_line("Variable not found", "NOPE; }\xAF\x19\x1A"),
         {"C:\\WORK\\a.c"}},
    };
    for (const Case& c : cases) {
        scan(c.makefile, 1);
        EXPECT_EQ(stop_requested, 1) << c.makefile;
        EXPECT_NE(status().find(c.stop), std::string::npos) << status();
        EXPECT_EQ(listed_paths(), c.listed) << c.makefile;
        EXPECT_EQ(listed_entry("C:\\WORK\\a.c")->stamp, stamp_of(base_time))
            << "the listed files have their stamps";
        // One STOP raises exactly one alarm. The record is cleared after the check so that the
        // next case also finds just its own.
        EXPECT_EQ(test_alarms(), std::vector<ULONG>{WA_ERROR});
        test_clear_alarms();
        restore_mark();
    }
}

// Where the walk stood when the last STOP was raised.
const char* stop_position = nullptr;
void note_stop_position(const char*, const char*, const char*) {
    stop_position = walk_position;
}

// A STOP about a name of a rule (a dependency or a target that is no file
// name) stands at the text where the name is written, not at the rule's
// '^', so that the window opens the makefile at the name's line.
TEST_F(ScanTest, AStopAboutANameStandsWhereTheNameIsWritten) {
    struct Case {
        const char* makefile;
        bool search;  // the dependency search, else the scan
        std::string written;
    };
    const Case cases[] = {
        {"^make(a.o,\r\n  cc\r\n, 0) {\r\n  a.c;\r\n  ..;\r\n}\r\n", false, "..;"},
        {"^make(\r\n  obj\\,\r\n  cc\r\n, 0) { b.c; }\r\n", false, "obj\\,"},
        {"^make(\r\n  obj\\,\r\n  cc\r\n, 0) { a.c; }\r\n", true, "obj\\,"},
    };
    set_stop_listener(note_stop_position);
    for (const Case& c : cases) {
        stop_position = nullptr;
        load(c.makefile);
        if (c.search) {
            search_dependents("C:\\WORK\\a.c");
        } else {
            scan_project_files();
        }
        EXPECT_EQ(stop_requested, 1) << status();
        ASSERT_NE(stop_position, nullptr) << c.makefile;
        EXPECT_EQ(std::string(stop_position, c.written.size()), c.written) << c.makefile;
        restore_mark();
    }
    set_stop_listener(nullptr);
}

TEST_F(ScanTest, WithoutACurrentDirectoryNothingIsScanned) {
    load("^files { a.c; }\r\n");
    ASSERT_EQ(chdir(root.c_str()), 0);
    // Drive C: now covers only the directory c below root, while the process stands in root
    // itself, so no drive path can name the current directory.
    test_set_drive_map(("C=" + root + "/c").c_str());
    scan_project_files();
    // The Extracting heading is absent because the scan stops before it begins the walk.
    EXPECT_EQ(status(), "STOP - Cannot find current Directory\n");
    EXPECT_EQ(stop_requested, 1);
    EXPECT_EQ(test_alarms(), std::vector<ULONG>{WA_ERROR});
    EXPECT_TRUE(listed_paths().empty());
}

TEST_F(ScanTest, TheListFollowsTheMarkAndGoesWithIt) {
    load("^vars { CC = cc; }\r\n^make(a.o, $CC, 0) { a.c; }\r\n");
    ULONG loaded = entry_count;
    scan_project_files();
    // The scan sets the mark at the end of what the load left, so restore_mark cuts off the list
    // and nothing before it.
    EXPECT_EQ(list_mark.entry_count, loaded);
    EXPECT_GT(entry_count, loaded);
    restore_mark();
    EXPECT_EQ(entry_count, loaded);
    Entry* variable = nullptr;
    EXPECT_TRUE(find_entry(variable_entry, "CC", variable, 0)) << "definitions stay";
}

// A directory with a blank in its name is common on this system; every path
// below it must stay whole, and each file once.
TEST_F(ScanTest, APathWithABlankStaysWhole) {
    write_file("C:\\MY PROJ\\a.c", "", base_time);
    scan("^workpath(C:\\MY PROJ);\r\n^make(a.o, cc, 0) { a.c; b.c; }\r\n^files { a.c; }\r\n", 1);
    EXPECT_EQ(listed_paths(), (Paths{"C:\\MY PROJ\\a.o", "C:\\MY PROJ\\a.c", "C:\\MY PROJ\\b.c"}));
    EXPECT_EQ(listed_entry("C:\\MY PROJ\\a.c")->stamp, stamp_of(base_time));
    restore_mark();
    // Here a.o appears under ^files after its own rule. It is left out only if the target's path
    // was kept whole, blank included, for the comparison.
    scan("^workpath(C:\\MY PROJ);\r\n^make(a.o, cc, 0) { a.c; }\r\n^files { a.o; }\r\n", 0);
    EXPECT_EQ(listed_paths(), (Paths{"C:\\MY PROJ\\a.c"})) << "the target is known whole";
}

TEST_F(ScanTest, FindEntryByPathMatchesWholePathsInAnyCase) {
    // Loading alone creates no file entries for ^files, so the two added below are the first and
    // second matches.
    load("^files { a.c; A.C; ab.c; }\r\n");
    Entry* first = add_path_entry(file_entry, "C:\\W\\a.c");
    Entry* second = add_path_entry(file_entry, "c:\\w\\A.C");
    add_path_entry(target_entry, "C:\\W\\x.o");
    Entry* found = nullptr;
    EXPECT_TRUE(find_entry_by_path(file_entry, "C:\\w\\A.c", found, 0));
    EXPECT_EQ(found, first);
    // The last argument is how many matches to skip: 0 finds the first, 1 the second, and 2 fails
    // because there are only two.
    EXPECT_TRUE(find_entry_by_path(file_entry, "C:\\W\\a.c", found, 1));
    EXPECT_EQ(found, second);
    EXPECT_FALSE(find_entry_by_path(file_entry, "C:\\W\\a.c", found, 2));
    // One character more or one less must not match, so the lengths have to agree and a common
    // beginning is not enough.
    EXPECT_FALSE(find_entry_by_path(file_entry, "C:\\W\\a.cc", found, 0));
    EXPECT_FALSE(find_entry_by_path(file_entry, "C:\\W\\a", found, 0));
    EXPECT_FALSE(find_entry_by_path(file_entry, "C:\\W\\x.o", found, 0)) << "another kind";
    EXPECT_TRUE(find_entry_by_path(target_entry, "c:\\w\\X.O", found, 0));
}

// The walk gives what counting from the start gives, one step at a time.
TEST_F(ScanTest, TheWalkKeepsTheAnswersOfCountingFromTheStart) {
    // Starts at a value other than 0 so that the check shows the call wrote to it.
    ULONG index = 5;
    Entry* e = nullptr;
    EXPECT_FALSE(nth_entry_of_kind(file_entry, e, index));
    EXPECT_EQ(index, 0u) << "an empty work area";

    load("^vars { A = 1; }\r\n");
    for (const char* path : {"C:\\1", "C:\\2", "C:\\3"}) {
        // Target entries stand before, between and after the file entries, so both ways of
        // stepping must skip the other kind.
        add_path_entry(target_entry, "C:\\T");
        add_path_entry(file_entry, path);
    }
    add_path_entry(target_entry, "C:\\T");
    EntryWalk walk;
    for (ULONG n = 0; n < 4; ++n) {
        // The index is overwritten by each call, so it is set again from n. The walk is declared
        // outside the loop because it carries its position from one step to the next.
        index = n;
        Entry* counted = nullptr;
        bool found = nth_entry_of_kind(file_entry, counted, index);
        EXPECT_EQ(index, entry_count) << "the index comes back as the entry count";
        Entry* walked = nullptr;
        EXPECT_EQ(next_entry_of_kind(file_entry, walk, walked), found) << n;
        // There are three file entries, so n = 3 is the step past the end, where both must report
        // failure.
        EXPECT_EQ(found, n < 3) << n;
        if (found) {
            EXPECT_EQ(walked, counted) << n;
        }
    }
}

}  // namespace
