#include "platform/dos/fixed_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(FixedFields, BoundedCopiesAreCutToTheBufferAndAlwaysEnded) {
    struct Case {
        std::string_view text;
        std::size_t size;
        const char* expected;
    } cases[] = {
        {"MAIN.C", 16, "MAIN.C"},  // fits with room to spare
        {"MAIN.C", 7, "MAIN.C"},   // fits exactly with its NUL
        {"MAIN.C", 6, "MAIN."},    // one too long: cut, still ended
        {"MAIN.C", 1, ""},
        {{"AB\0CD", 5}, 16, "AB"},  // a counted text may hold a NUL
        {"", 16, ""},
    };
    for (const Case& c : cases) {
        char out[17];
        std::memset(out, 'x', sizeof out);
        copy_bounded(out, c.size, c.text);
        EXPECT_STREQ(out, c.expected) << c.text << " into " << c.size;
        EXPECT_EQ(out[c.size], 'x') << "written past the buffer of " << c.size;
    }
}

TEST(FixedFields, BoundedCopiesOfCStringsReadNoFurtherThanFits) {
    // Not terminated within the first four bytes: only three are read.
    const char unterminated[4] = {'A', 'B', 'C', 'D'};
    char out[4];
    copy_bounded(out, sizeof out, unterminated);
    EXPECT_STREQ(out, "ABC");
    char untouched = 'x';
    copy_bounded(&untouched, 0, "text");
    EXPECT_EQ(untouched, 'x') << "a buffer of no size is left alone";
    copy_bounded(nullptr, 8, "text");  // nothing to copy into: nothing happens
    char shifted[] = "..C:\\SRC";
    copy_bounded(shifted, sizeof shifted, shifted + 2);
    EXPECT_STREQ(shifted, "C:\\SRC") << "a text that overlaps its buffer moves whole";
}

TEST(FixedFields, FiguresSaturateAtThirtyTwoBits) {
    struct Case {
        std::uint64_t value;
        ULONG expected;
    } cases[] = {
        {0, 0},
        {4294967294u, 4294967294u},
        {4294967295u, 4294967295u},
        {4294967296u, 4294967295u},  // 4 GiB: would wrap to 0
        {5ull << 30, 4294967295u},   // 5 GiB: would wrap to 1 GiB
        {~std::uint64_t{0}, 4294967295u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturate(c.value), c.expected) << c.value;
    }
}

// Names compare by their ASCII letters only: the bytes of UTF-8 sequences
// keep their value (a Latin-1 fold would turn 0xC4 into 0xE4).
TEST(FixedFields, LowerAsciiFoldsTheTwentySixLettersOnly) {
    for (int byte = 0; byte < 256; ++byte) {
        char c = static_cast<char>(byte);
        bool upper = byte >= 'A' && byte <= 'Z';
        EXPECT_EQ(lower_ascii(c), upper ? static_cast<char>(byte + 32) : c) << "byte " << byte;
    }
}

}  // namespace
