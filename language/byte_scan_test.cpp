#include "language/byte_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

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

// Near the end of a page find_any may not read 16 bytes from the start and
// must fall back on aligned blocks; the hit is the same either way, and
// nothing is read from the inaccessible page behind the text.
TEST(ByteScan, FindsHitsOnBothSidesOfAPageEndWithoutReadingPastTheLast) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapping =
        mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    char* pages = static_cast<char*>(mapping);
    ASSERT_EQ(mprotect(pages + 2 * page, page, PROT_NONE), 0);
    std::memset(pages, 'x', 2 * page);
    pages[2 * page - 1] = '\x1A';
    for (std::size_t start = page - 40; start < page + 8; ++start) {
        for (std::size_t hit = start; hit < page + 24; ++hit) {
            pages[hit] = '"';
            const char* found = find_any<'"', '\x1A'>(pages + start);
            pages[hit] = 'x';
            ASSERT_EQ(found - pages, static_cast<std::ptrdiff_t>(hit)) << "start " << start;
        }
    }
    for (std::size_t start = 2 * page - 40; start < 2 * page; ++start) {
        const char* found = find_any<'"', '\x1A'>(pages + start);
        ASSERT_EQ(found - pages, static_cast<std::ptrdiff_t>(2 * page - 1));
    }
    munmap(mapping, 3 * page);
}

// Each set gets its own mask over one window, with the bits before `from`
// clear.
TEST(ByteScan, WindowMasksKeepTheSetsApart) {
    alignas(64) char window[64];
    for (unsigned i = 0; i < 64; ++i) {
        window[i] = "ab{};^x"[i % 7];
    }
    for (unsigned from : {0u, 1u, 15u, 16u, 31u, 32u, 63u}) {
        std::uint64_t masks[2];
        window_masks<ByteSet<'{', ';'>, ByteSet<'}', '^'>>(window, from, masks);
        for (unsigned i = 0; i < 64; ++i) {
            bool open = i >= from && (window[i] == '{' || window[i] == ';');
            bool close = i >= from && (window[i] == '}' || window[i] == '^');
            ASSERT_EQ((masks[0] >> i) & 1, open ? 1u : 0u) << "from " << from << " bit " << i;
            ASSERT_EQ((masks[1] >> i) & 1, close ? 1u : 0u) << "from " << from << " bit " << i;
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
