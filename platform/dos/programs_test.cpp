#include "platform/dos/programs.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/errors.h"

namespace {

// The arguments reach the program as they are, never read by a shell; the
// input arrives whole, however large, and both outputs come back.
TEST(RunProgram, HandsTheArgumentsAsDataAndCollectsBothOutputs) {
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        std::string output;
        std::string errors;
        int exit_code;
    };
    std::string large(1 << 20, 'x');
    const Case cases[] = {
        {{"printf", "%s|", "a b", "$(echo no)", "*"}, "", "a b|$(echo no)|*|", "", 0},
        {{"cat"}, large, large, "", 0},
        {{"sh", "-c", "cat; echo oops >&2; exit 3"}, "in\n", "in\n", "oops\n", 3},
        {{"sh", "-c", "kill -TERM $$"}, "", "", "", 128 + 15},
        {{"true"}, large, "", "", 0},  // ends without reading its input
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back().substr(0, 20));
        ProgramRun run;
        ASSERT_EQ(run_program(c.arguments, c.input, run), NO_ERROR);
        EXPECT_EQ(run.output.size(), c.output.size());
        EXPECT_TRUE(run.output == c.output) << run.output.substr(0, 80);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_code, c.exit_code);
    }
}

TEST(RunProgram, AProgramThatIsNotThereIsNotFound) {
    ProgramRun run;
    EXPECT_EQ(run_program({"talven-no-such-program"}, "", run), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(run_program({}, "", run), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(run.exit_code, -1);
}

}  // namespace
