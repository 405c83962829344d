#include "make/shown_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the pane shows of the pieces, read one after another from one stream.
std::string shown_of(const std::vector<std::string>& pieces) {
    ShownOutput stream;
    std::string shown;
    for (const std::string& piece : pieces) {
        std::string out(shown_bytes_per_byte * piece.size(), '\0');
        ULONG n =
            shown_output_text(stream, piece.data(), static_cast<ULONG>(piece.size()), out.data());
        shown += out.substr(0, n);
    }
    return shown;
}

const std::string nul(1, '\0');
const std::string mark = "\xEF\xBF\xBD";  // U+FFFD

struct ShownCase {
    const char* what;
    std::vector<std::string> pieces;
    std::string shown;
};

TEST(ShownOutput, NulBytesShowAsAMarkAndEscapeSequencesAreLeftOut) {
    const std::string runaway = "\x1B]" + std::string(5000, 'x');
    const ShownCase cases[] = {
        {"plain text and UTF-8", {"caf\xC3\xA9 a.c:1: ok\r\n"}, "caf\xC3\xA9 a.c:1: ok\r\n"},
        {"a NUL keeps what follows",
         {"ab" + nul + "cd\n" + nul + nul},
         "ab" + mark + "cd\n" + mark + mark},
        {"a coloured compiler error",
         {"\x1B[01m\x1B[Kmain.c:3:5:\x1B[m\x1B[K \x1B[01;31m\x1B[Kerror: \x1B[m\x1B[K'x'\n"},
         "main.c:3:5: error: 'x'\n"},
        {"a sequence cut between reads", {"ab\x1B", "[0", "1;31mcd\x1B[", "m\n"}, "abcd\n"},
        {"a link, ended by ESC \\",
         {"\x1B]8;;file:///a.c\x1B\\a.c\x1B]8;;\x1B", "\\:1: warning: w\n"},
         "a.c:1: warning: w\n"},
        {"a title, ended by BEL",
         {"\x1B]0;building\x07"
          "done\n"},
         "done\n"},
        {"two-byte and charset sequences",
         {"\x1B"
          "7a\x1B(Bb\x1B"
          "8\n"},
         "ab\n"},
        {"a broken sequence keeps the line end", {"x\x1B[12\nnext\n"}, "x\nnext\n"},
        {"a broken string keeps the line end", {"x\x1B]title\r\nnext"}, "x\r\nnext"},
        {"a NUL ends a sequence and shows", {"\x1B[1" + nul + "m"}, mark + "m"},
        {"an ESC starts a new sequence", {"\x1B[1\x1B[31mred"}, "red"},
        {"a runaway string shows again", {runaway}, std::string(5000 - 4096, 'x')},
    };
    for (const ShownCase& c : cases) {
        EXPECT_EQ(shown_of(c.pieces), c.shown) << c.what;
    }
}

}  // namespace
