#include "language/byte_scan.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Every start and hit position across three 16-byte blocks, with a decoy hit
// just before the start that must not be seen.
TEST(ByteScan, FindsTheFirstHitAtOrAfterTheStartInAnyBlock) {
    alignas(16) char text[96];
    for (int start = 0; start < 40; ++start) {
        for (int hit = start; hit < 64; ++hit) {
            std::memset(text, 'x', sizeof text);
            text[80] = '\x1A';
            if (start > 0) {
                text[start - 1] = ';';
            }
            text[hit] = '}';
            const char* found = find_any<'}', ';', '\x1A'>(text + start);
            ASSERT_EQ(found - text, hit) << "start " << start;
        }
    }
}

TEST(ByteScan, StopsAtTheEndMarkWhenNothingElseMatches) {
    alignas(16) char text[48];
    std::memset(text, 'x', sizeof text);
    text[37] = '\x1A';
    text[38] = '\0';
    EXPECT_EQ((find_any<'^', '\x1A'>(text + 3) - text), 37);
    EXPECT_EQ((find_any<'^', '\x1A', '\0'>(text + 38) - text), 38);
}

TEST(ByteScan, BlockMaskLeavesOutBytesBeforeFrom) {
    alignas(16) char text[16];
    std::memset(text, ';', sizeof text);
    EXPECT_EQ(block_mask<';'>(text), 0xFFFFu);
    EXPECT_EQ(block_mask<';'>(text, 5), 0xFFE0u);
}

}  // namespace
