/*
 * Drives stop_check, force_stop and run_pass and compares the status text, the alarms and the
 * shared counters they leave. Outside run_pass these tests hold no abort point, so a STOP returns
 * nonzero and the test goes on; inside it the STOP throws. Since stop_requested stays set after a
 * STOP, a test that wants another line must clear it first.
 */
#include "language/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/testing/fixture.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"

namespace {

using Diagnostics = LanguageTest;

TEST_F(Diagnostics, OrdinaryCharactersPassUnlessAStopIsRequested) {
    test_clear_alarms();
    EXPECT_EQ(stop_check('a', "Message", "context"), 0);
    EXPECT_EQ(status(), "");
    stop_requested = 1;  // as the Esc key sets it
    EXPECT_NE(stop_check('a', "Message", "context"), 0);
    EXPECT_NE(stop_check(end_mark, "Message", "context"), 0);
    EXPECT_EQ(status(), "") << "a stop already requested shows no line";
    EXPECT_TRUE(test_alarms().empty());
}

TEST_F(Diagnostics, StopLineCutsMessageAndContextAndFlattensLineBreaks) {
    struct Case {
        std::string message;
        std::string context;
        std::string shown_message;
        std::string shown_context;
    };
    const std::string long_context(100, 'c');
    // The second case passes both limits: 40 characters of message are cut to 32, and 100 of
    // context to the 79 that fit an 80-byte buffer with its NUL. In the third, carriage return and
    // line feed each get a mark of their own.
    const Case cases[] = {
        {"Error in Vars", "^vars { A = 1", "Error in Vars", "^vars { A = 1"},
        {std::string(40, 'm'), long_context, std::string(32, 'm'), std::string(79, 'c')},
        {"Quote String Error", "\"a\tb\r\nc", "Quote String Error",
         "\"a b\xAF\x19"
         "c"},
    };
    for (const Case& c : cases) {
        reset_shell_record();
        // Otherwise the STOP of the case before would still be in force and report_stop would
        // return before writing a line.
        stop_requested = 0;
        EXPECT_NE(stop_check(end_mark, c.message.c_str(), c.context.c_str()), 0);
        EXPECT_EQ(status(), stop_line(c.shown_message, c.shown_context));
    }
}

TEST_F(Diagnostics, OnlyTheFirstStopOfAPassShowsALineAndSoundsTheAlarm) {
    test_clear_alarms();
    EXPECT_NE(force_stop("First", "one"), 0);
    EXPECT_NE(force_stop("Second", "two"), 0);
    EXPECT_EQ(status(), stop_line("First", "one"));
    EXPECT_EQ(stop_requested, 1);
    EXPECT_EQ(test_alarms(), std::vector<ULONG>{WA_ERROR});
}

TEST_F(Diagnostics, StopInsideAPassResumesAfterTheWalk) {
    int reached = 0;
    bool completed = run_pass([&] {
        reached = 1;
        stop_check(end_mark, "Function Layout Error", "^make(a");
        reached = 2;
    });
    // run_pass catches the PassAbort and turns it into false; the unwinding destroys its
    // AbortPoint, which brings abort_points back to 0.
    EXPECT_FALSE(completed);
    EXPECT_EQ(reached, 1) << "nothing of the pass runs after the STOP";
    EXPECT_EQ(stop_requested, 1);
    EXPECT_EQ(abort_points, 0);
    EXPECT_EQ(status(), stop_line("Function Layout Error", "^make(a"));
    // stop_requested is still 1 here, but only a thrown PassAbort makes run_pass return false.
    EXPECT_TRUE(run_pass([] {})) << "a pass that meets no STOP completes";
}

}  // namespace
