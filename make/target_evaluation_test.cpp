#include "make/target_evaluation.h"

#include <string>

#include "language/diagnostics.h"
#include "language/shell.h"
#include "language/startup_flags.h"
#include "language/testing/image.h"
#include "make/make_driver.h"
#include "make/testing/fixture.h"

namespace {

// The status pane starts with this line in each run, so expected texts are this heading plus the
// case's own lines.
const std::string test_heading = "START ***** -> DuviReve ** Test ->MAKE NONE **\n";

// Every case runs as a Test Make, so the command file's text shows in the
// results pane.
class TargetTest : public MakeTest {
protected:
    // The base SetUp sets test_make to 0, so it has to run before the flag is raised.
    void SetUp() override {
        MakeTest::SetUp();
        test_make = 1;
    }
};

// main.obj is not on disk, so its rule is built. app.exe is ten seconds newer than both sources
// and is linked all the same, because main.obj was made by the rule above.
TEST_F(TargetTest, TheExampleProjectWritesEveryOutOfDateRuleInOrder) {
    write_file("C:\\PROJ\\SRC\\main.c", "", base_time);
    write_file("C:\\PROJ\\SRC\\main.h", "", base_time);
    write_file("C:\\PROJ\\SRC\\app.exe", "", base_time + 10);
    struct Case {
        int debug_state;
        const char* compile;
    };
    // With the option off the switch expands to nothing and the spaces on both sides of it stay,
    // hence the two spaces before main.c.
    const Case cases[] = {{1, "icc /c /Ss /Ti+ main.c\n"}, {0, "icc /c /Ss  main.c\n"}};
    for (const Case& c : cases) {
        load(example_makefile(c.debug_state));
        run_make();
        EXPECT_EQ(results(), std::string("@cd C:\\PROJ\\SRC\n"
                                         "echo Building...\n") +
                                 c.compile + "link386 main.obj\n")
            << "option 11 state " << c.debug_state;
        EXPECT_EQ(status(), test_heading +
                                "Directory   -> C:\\PROJ\\SRC\n"
                                "Make        -> main.obj      ...make\n"
                                "Make        -> app.exe      ...make\n");
    }
}

struct WorkPathCase {
    const char* makefile;
    const char* results;
    const char* status;  // after the heading
};

// In the case with two directories, \B has no drive and takes D: from the first, so only one drive
// line is written. The lower-case c: counts as a change because the letters are compared exactly.
// A path that ends in a backslash or is a bare drive resolves to nothing: the STOP shows it as
// written, and neither a cd nor a Directory line appears.
TEST_F(TargetTest, WorkPathWritesTheDriveLineOnlyOnADriveChange) {
    const WorkPathCase cases[] = {
        {"^workpath(SUB);", "@cd C:\\WORK\\SUB\n", "Directory   -> C:\\WORK\\SUB\n"},
        {"^workpath(D:\\SRC);", "@D:\n@cd D:\\SRC\n", "Directory   -> D:\\SRC\n"},
        {"^workpath(c:\\X);", "@c:\n@cd c:\\X\n", "Directory   -> c:\\X\n"},
        {"^workpath(D:\\A); ^workpath(\\B);", "@D:\n@cd D:\\A\n@cd D:\\B\n",
         "Directory   -> D:\\A\nDirectory   -> D:\\B\n"},
        {"^workpath(obj\\);", "", "\nSTOP - obj\\-> File Name Error\n"},
        {"^workpath(D:);", "", "\nSTOP - D:-> File Name Error\n"},
    };
    for (const WorkPathCase& c : cases) {
        load(c.makefile);
        run_make();
        EXPECT_EQ(results(), c.results) << c.makefile;
        EXPECT_EQ(status(), test_heading + c.status) << c.makefile;
    }
}

// The text is written as it stands in the block; no line end is added after it.
TEST_F(TargetTest, OutWritesOnlyTheFirstEntry) {
    load("^out { echo one; echo two; }");
    run_make();
    EXPECT_EQ(results(), "echo one");
}

struct RuleCase {
    const char* makefile;
    int make_all;
    const char* results;
    const char* completion;
};

// x.obj is ten seconds newer than both sources, so only the force flag or Make All can build it.
// An entry counts only when a semicolon ends it: {one.c} has none, and $*.c then leaves just "cc
// ". Make All acts through the dependency checks, so a rule with an empty block stays up to date
// under it, even when its target gone.obj does not exist.
TEST_F(TargetTest, BlockEntriesEndWithASemicolonAndForceBuildsAlone) {
    write_file("C:\\WORK\\x.obj", "", base_time + 10);
    write_file("C:\\WORK\\one.c", "", base_time);
    write_file("C:\\WORK\\two.c", "", base_time);
    const RuleCase cases[] = {
        {"^make(x.obj, cc $*.c, 1) {one.c; two.c}", 0, "cc one.c", "      ...make\n"},
        {"^make(x.obj, cc $*.c, 1) {one.c; two.c;}", 0, "cc one.c two.c", "      ...make\n"},
        {"^make(x.obj, cc $*.c, 1) {one.c}", 0, "cc ", "      ...make\n"},
        {"^make(x.obj, cc $*.c, 0) {one.c; two.c;}", 1, "cc one.c two.c", "      ...make\n"},
        {"^make(x.obj, cc, 1) { }", 0, "cc", "      ...make\n"},
        {"^make(x.obj, cc, 0) { }", 0, "", "      ...is up to date\n"},
        {"^make(x.obj, cc, 0) { }", 1, "", "      ...is up to date\n"},
        {"^make(gone.obj, cc, 0) { }", 1, "", "      ...is up to date\n"},
        {"^make(x.obj, cc, 0) {one.c; two.c;}", 0, "", "      ...is up to date\n"},
    };
    for (const RuleCase& c : cases) {
        load(c.makefile);
        make_all = c.make_all;
        run_make();
        // Skips the six characters of "^make(" and cuts at the first comma, which leaves the
        // target's name, such as x.obj.
        std::string target = std::string(c.makefile).substr(6);
        target.resize(target.find(','));
        EXPECT_EQ(results(), c.results) << c.makefile << ", Make All " << c.make_all;
        EXPECT_EQ(status(), test_heading + "Make        -> " + target + c.completion) << c.makefile;
    }
}

// a.obj is built from a.c; app.exe links a.obj.
struct OrderCase {
    const char* what;
    std::time_t a_c;
    std::time_t a_obj;  // 0: not there
    bool link_rule_first;
    const char* results;
};

// app.exe, at t0 + 8, is newer than every stamp used here. In the first case a.c at t0 + 4
// outdates a.obj at t0; a.obj is still older than app.exe on disk, so the link line can come only
// from a.obj's made flag. With the link rule first, that flag is not yet set when app.exe is
// judged.
TEST_F(TargetTest, AnEarlierRebuiltTargetForcesTheRulesThatUseIt) {
    const std::time_t t0 = base_time;
    const OrderCase cases[] = {
        {"rebuilt, older than app.exe", t0 + 4, t0, false, "cc\nlink\n"},
        {"rebuilt, missing", t0 + 4, 0, false, "cc\nlink\n"},
        {"up to date", t0 - 2, t0, false, ""},
        // The link rule comes first and sees only a.obj's old stamp.
        {"rules in the opposite order", t0 + 4, t0, true, "cc\n"},
    };
    // The line break belongs to the action's text, so each command built takes a line of its own
    // in the results.
    const std::string compile_rule = "^make(a.obj, cc\r\n, 0) { a.c; }\r\n";
    const std::string link_rule = "^make(app.exe, link\r\n, 0) { a.obj; }\r\n";
    for (const OrderCase& c : cases) {
        write_file("C:\\WORK\\a.c", "", c.a_c);
        write_file("C:\\WORK\\app.exe", "", t0 + 8);
        // Clears what the case before may have left; on the first pass there is nothing to remove
        // and the failure does not matter.
        std::remove(host("C:\\WORK\\a.obj").c_str());
        if (c.a_obj != 0) {
            write_file("C:\\WORK\\a.obj", "", c.a_obj);
        }
        load(c.link_rule_first ? link_rule + compile_rule : compile_rule + link_rule);
        run_make();
        EXPECT_EQ(results(), c.results) << c.what;
        // Empty results are also what a STOP would give, so the up-to-date case needs this check
        // to mean anything.
        EXPECT_EQ(stop_requested, 0) << c.what << ": " << status();
    }
}

// The second rule is forced and would write cc and a Make line of its own if the walk went on. The
// STOP names the resolved path, not missing.c as written.
TEST_F(TargetTest, AStopLeavesTheMakeLineUncompletedAndEndsTheWalk) {
    write_file("C:\\WORK\\x.obj", "", base_time);
    load("^make(x.obj, cc, 0) { missing.c; }\r\n^make(y.obj, cc, 1) { }\r\n");
    run_make();
    EXPECT_EQ(status(), test_heading + "Make        -> x.obj" +
                            stop_line("C:\\WORK\\missing.c", "File Not Found"));
    EXPECT_EQ(results(), "");
}

struct ExplainCase {
    const char* what;
    const char* makefile;
    int make_all;
    const char* status;  // after the heading
};

// With the explanation asked for, each "...make" line is followed by why;
// rules that are up to date get nothing more. a.c is newer than a.obj,
// old.c older; there is no gone.obj.
const ExplainCase explain_cases[] = {
    {"the target is missing", "^make(gone.obj, cc\r\n, 0) { old.c; }", 0,
     "Make        -> gone.obj      ...make\n      ...because the target is missing\n"},
    {"a dependency is newer", "^make(a.obj, cc\r\n, 0) { old.c; a.c; }", 0,
     "Make        -> a.obj      ...make\n      ...because a.c is newer\n"},
    {"an earlier rule built a dependency",
     "^make(a.obj, cc\r\n, 0) { a.c; }\r\n^make(app.exe, link\r\n, 0) { old.c; a.obj; }", 0,
     "Make        -> a.obj      ...make\n      ...because a.c is newer\n"
     "Make        -> app.exe      ...make\n      ...because a.obj was made by an earlier rule\n"},
    {"Make All, and a reason of its own wins over it",
     "^make(x.obj, cc\r\n, 0) { old.c; }\r\n^make(a.obj, cc\r\n, 0) { old.c; a.c; }", 1,
     "Make        -> x.obj      ...make\n      ...because Make All makes every rule\n"
     "Make        -> a.obj      ...make\n      ...because a.c is newer\n"},
    {"a forced rule", "^make(x.obj, cc\r\n, 1) { a.c; }", 0,
     "Make        -> x.obj      ...make\n      ...because the rule is forced\n"},
    {"up to date", "^make(x.obj, cc\r\n, 0) { old.c; }", 0,
     "Make        -> x.obj      ...is up to date\n"},
};

TEST_F(TargetTest, ExplainSaysWhyEachRuleIsBuilt) {
    write_file("C:\\WORK\\old.c", "", base_time);
    write_file("C:\\WORK\\x.obj", "", base_time + 4);
    write_file("C:\\WORK\\a.obj", "", base_time + 4);
    write_file("C:\\WORK\\app.exe", "", base_time + 8);
    write_file("C:\\WORK\\a.c", "", base_time + 6);
    for (const ExplainCase& c : explain_cases) {
        SCOPED_TRACE(c.what);
        load(c.makefile);
        make_all = c.make_all;
        explain_make = 1;
        run_make();
        EXPECT_EQ(status(), test_heading + c.status);
        // SetUp does not reset explain_make, so it must be back at 0 before the next test. The
        // second run needs no new load: nothing on disk has changed, and the same rules are built.
        explain_make = 0;
        clear_pane(status_pane);
        run_make();
        std::string plain = c.status;
        for (size_t at; (at = plain.find("      ...because")) != std::string::npos;) {
            // Removes the explanation with its line end, hence the + 1; what remains must match
            // the plain run exactly.
            plain.erase(at, plain.find('\n', at) + 1 - at);
        }
        EXPECT_EQ(status(), test_heading + plain) << "without the explanation";
    }
}

}  // namespace
