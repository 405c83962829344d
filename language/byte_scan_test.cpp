#include "language/byte_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Memory laid out for the scanners as the makefile image is: whole pages
// from the system, zero-filled, with an inaccessible page behind them. The
// scanners read around their text within its pages, so a test's text must
// lie in such pages rather than in an array of its own size, and a read
// past the last page faults.
class ScanPages {
public:
    explicit ScanPages(std::size_t count)
        : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))), size_(count * page_) {
        void* mapping = mmap(nullptr, size_ + page_, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping != MAP_FAILED) {
            base_ = static_cast<char*>(mapping);
            if (mprotect(base_ + size_, page_, PROT_NONE) != 0) {
                munmap(base_, size_ + page_);
                base_ = nullptr;
            }
        }
    }
    ~ScanPages() {
        if (base_) {
            munmap(base_, size_ + page_);
        }
    }
    ScanPages(const ScanPages&) = delete;
    ScanPages& operator=(const ScanPages&) = delete;

    // Page aligned; null when the pages could not be had.
    char* data() const { return base_; }
    std::size_t size() const { return size_; }
    std::size_t page() const { return page_; }

private:
    std::size_t page_;
    std::size_t size_;
    char* base_ = nullptr;
};

// Each test's text starts at the first of two such pages.
class ByteScan : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(text, nullptr); }

    ScanPages pages{2};
    char* const text = pages.data();
};

// Every start and hit position across three 16-byte blocks, with a decoy hit
// just before the start that must not be seen.
TEST_F(ByteScan, FindsTheFirstHitAtOrAfterTheStartInAnyBlock) {
    for (int start = 0; start < 40; ++start) {
        for (int hit = start; hit < 64; ++hit) {
            std::memset(text, 'x', 96);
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
TEST_F(ByteScan, FindsHitsOnBothSidesOfAPageEndWithoutReadingPastTheLast) {
    const std::size_t page = pages.page();
    std::memset(text, 'x', pages.size());
    text[2 * page - 1] = '\x1A';
    for (std::size_t start = page - 40; start < page + 8; ++start) {
        for (std::size_t hit = start; hit < page + 24; ++hit) {
            text[hit] = '"';
            const char* found = find_any<'"', '\x1A'>(text + start);
            text[hit] = 'x';
            ASSERT_EQ(found - text, static_cast<std::ptrdiff_t>(hit)) << "start " << start;
        }
    }
    for (std::size_t start = 2 * page - 40; start < 2 * page; ++start) {
        const char* found = find_any<'"', '\x1A'>(text + start);
        ASSERT_EQ(found - text, static_cast<std::ptrdiff_t>(2 * page - 1));
    }
}

// find_any_before stops at the first hit before its end and gives the end
// when there is none, for every start, hit and end over three blocks; a
// hit at or past the end is not seen, and text that ends right at the
// inaccessible page is read up to its last byte and no further.
TEST_F(ByteScan, FindsTheFirstHitBeforeTheEndAndReadsNothingPastIt) {
    for (int start = 0; start < 20; ++start) {
        for (int end = start; end < 48; ++end) {
            for (int hit = start; hit < 52; ++hit) {
                std::memset(text, 'x', 64);
                if (start > 0) {
                    text[start - 1] = ';';
                }
                text[hit] = ';';
                const char* found = find_any_before<'}', ';'>(text + start, text + end);
                ASSERT_EQ(found - text, hit < end ? hit : end)
                    << "start " << start << " end " << end << " hit " << hit;
            }
        }
    }
    char* const last = text + pages.size();
    std::memset(last - 40, 'x', 40);
    for (int start = 1; start <= 40; ++start) {
        ASSERT_EQ(find_any_before<'"'>(last - start, last), last) << start;
        last[-1] = '"';
        ASSERT_EQ(find_any_before<'"'>(last - start, last), last - 1) << start;
        last[-1] = 'x';
    }
}

// Each set gets its own mask over one window, with the bits before `from`
// clear.
TEST_F(ByteScan, WindowMasksKeepTheSetsApart) {
    char* const window = text;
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

TEST_F(ByteScan, StopsAtTheEndMarkWhenNothingElseMatches) {
    std::memset(text, 'x', 48);
    text[37] = '\x1A';
    text[38] = '\0';
    EXPECT_EQ((find_any<'^', '\x1A'>(text + 3) - text), 37);
    EXPECT_EQ((find_any<'^', '\x1A', '\0'>(text + 38) - text), 38);
}

TEST_F(ByteScan, BlockMaskLeavesOutBytesBeforeFrom) {
    std::memset(text, ';', 16);
    EXPECT_EQ(block_mask<';'>(text), 0xFFFFu);
    EXPECT_EQ(block_mask<';'>(text, 5), 0xFFE0u);
}

}  // namespace
