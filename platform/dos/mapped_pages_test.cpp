#include "platform/dos/mapped_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

bool all_zero(const char* p, std::size_t bytes) {
    return std::all_of(p, p + bytes, [](char c) { return c == 0; });
}

TEST(MappedPages, FreshPagesAreZeroedAndWritable) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    auto* p = static_cast<char*>(fresh_pages(3 * page));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(all_zero(p, 3 * page));
    std::memset(p, 'x', 3 * page);
    EXPECT_EQ(p[3 * page - 1], 'x');
    give_back_pages(p, 3 * page);
}

// Room far larger than a table uses: only what is written takes memory, and
// released pages stay usable, reading as zeros, while the others keep theirs.
TEST(MappedPages, ReservedRoomIsUsableWhereWrittenAndReleasedPagesReadAsZeros) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t room = std::size_t{1} << 28;  // 256 MiB of addresses
    auto* p = static_cast<char*>(reserved_pages(room));
    ASSERT_NE(p, nullptr);
    p[0] = 'a';
    p[page] = 'b';
    p[room - 1] = 'z';
    release_pages(p, page);
    EXPECT_TRUE(all_zero(p, page)) << "a released page kept its bytes";
    EXPECT_EQ(p[page], 'b') << "a page after the released one lost its bytes";
    p[0] = 'c';
    EXPECT_EQ(p[0], 'c');
    EXPECT_EQ(p[room - 1], 'z');
    give_back_pages(p, room);
}

TEST(MappedPages, ARefusedMappingIsNull) {
    const std::size_t impossible = std::size_t{1} << 62;
    EXPECT_EQ(fresh_pages(impossible), nullptr);
    EXPECT_EQ(reserved_pages(impossible), nullptr);
    give_back_pages(nullptr, 4096);  // nothing to give back: nothing happens
}

}  // namespace
