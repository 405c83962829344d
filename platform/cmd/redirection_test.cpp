/*
 * Checks the parser on text alone, without opening a file. Accepted lines are compared by their
 * remaining text and by their redirections, which shown turns into short strings so that a whole
 * list can be compared at once; refused lines are checked only for the false result.
 */
#include "platform/cmd/redirection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One redirection as text: "1>f", "2>>f", "1>&2".
std::string shown(const Redirection& r) {
    // The stream number is written even where the line left it out, so "> f" reads "1>f"; a quoted
    // target appears without its quotes.
    std::string text = std::to_string(r.stream) + (r.append ? ">>" : ">");
    return text + (r.to_stream != 0 ? "&" + std::to_string(r.to_stream) : r.target);
}

TEST(Redirections, AreTakenOutOfTheText) {
    struct Case {
        const char* text;
        const char* remaining;
        std::vector<std::string> redirections;
    };
    const Case cases[] = {
        {" x >> f", " x", {"1>>f"}},
        {" x > f", " x", {"1>f"}},
        {" x>f", " x", {"1>f"}},
        {" a > f b", " a b", {"1>f"}},
        {" x 1> out 2> err", " x", {"1>out", "2>err"}},
        {" x 2>> err", " x", {"2>>err"}},
        {" warning >&2", " warning", {"1>&2"}},
        {" x 1>&2 2>&1", " x", {"1>&2", "2>&1"}},
        {" x > \"C:\\My Dir\\log.txt\"", " x", {"1>C:\\My Dir\\log.txt"}},
        {" x > nul", " x", {"1>nul"}},
        // a digit inside a word is text; quotes and the caret keep '>' as text
        {" file2> f", " file2", {"1>f"}},
        {" \"a > b\" > f", " \"a > b\"", {"1>f"}},
        {" a ^> b ^^", " a > b ^", {}},
        {" plain text", " plain text", {}},
        {"", "", {}},
    };
    // Both outputs are new for each case, because take_redirections adds to the vector it is
    // given.
    for (const Case& c : cases) {
        std::string remaining;
        std::vector<Redirection> redirections;
        EXPECT_TRUE(take_redirections(c.text, remaining, redirections)) << c.text;
        EXPECT_EQ(remaining, c.remaining) << c.text;
        std::vector<std::string> got;
        for (const Redirection& r : redirections) {
            got.push_back(shown(r));
        }
        EXPECT_EQ(got, c.redirections) << c.text;
    }
}

// The name may be missing because the text ends, because only blanks follow, or because the quotes
// hold nothing.
TEST(Redirections, WithoutAFileAreRefused) {
    for (const char* text : {" x >", " x >> ", " x 2>", " x > \"\""}) {
        std::string remaining;
        std::vector<Redirection> redirections;
        EXPECT_FALSE(take_redirections(text, remaining, redirections)) << text;
    }
}

}  // namespace
