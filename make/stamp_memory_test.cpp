#include "make/stamp_memory.h"

#include <ctime>

#include "make/file_lookup.h"
#include "make/testing/fixture.h"

namespace {

using StampMemoryTest = MakeTest;

constexpr std::time_t t0 = base_time;

TEST_F(StampMemoryTest, TheStampMemoryAnswersEachPatternOnceUntilItIsBegunAgain) {
    write_file("C:\\WORK\\a.c", "abc", t0);
    begin_stamp_memory();
    ASSERT_TRUE(find_file("C:\\WORK\\a.c"));
    EXPECT_FALSE(find_file("C:\\WORK\\b.c"));
    FileStamp first = find_result.stamp;

    // Changes on the disk stay unseen while the memory holds the answers.
    write_file("C:\\WORK\\a.c", "abcdef", t0 + 4);
    write_file("C:\\WORK\\b.c", "", t0);
    find_result = {99, 99};
    EXPECT_FALSE(find_file("C:\\WORK\\b.c"));
    EXPECT_EQ(find_result.size, 99u) << "a remembered miss filled the find result";
    ASSERT_TRUE(find_file("C:\\WORK\\a.c"));
    EXPECT_EQ(find_result.stamp, first);
    EXPECT_EQ(find_result.size, 3u);
    // Another spelling of the name is another search.
    ASSERT_TRUE(find_file("C:\\WORK\\A.C"));
    EXPECT_GT(find_result.stamp, first);

    // A new make starts with nothing remembered.
    begin_stamp_memory();
    ASSERT_TRUE(find_file("C:\\WORK\\a.c"));
    EXPECT_GT(find_result.stamp, first);
    EXPECT_EQ(find_result.size, 6u);
    EXPECT_TRUE(find_file("C:\\WORK\\b.c"));

    // Without the memory every call asks the disk.
    end_stamp_memory();
    write_file("C:\\WORK\\a.c", "a", t0 + 8);
    ASSERT_TRUE(find_file("C:\\WORK\\a.c"));
    EXPECT_EQ(find_result.size, 1u);
}

}  // namespace
