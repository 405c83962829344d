#include "language/text_store.h"

#include <gtest/gtest.h>

#include <cstring>

#include "language/startup_flags.h"
#include "language/testing/fixture.h"
#include "platform/dos/testing.h"

namespace {

using TextStore = LanguageTest;

TEST_F(TextStore, GrowCommitsOnePageMoreThanWholePagesOfExtra) {
    struct Case {
        ULONG extra;
        ULONG pages;
    };
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{4095, 1}, Case{4096, 2}, Case{8191, 2}}) {
        // Starting each case from no committed pages makes committed show this one call alone.
        decommit_buffer(work_area);
        ASSERT_TRUE(grow_buffer(c.extra, work_area));
        EXPECT_EQ(work_area.committed, c.pages * page_size) << "extra " << c.extra;
        // Every committed byte is usable.
        work_area.base[work_area.committed - 1] = 'x';
    }
}

TEST_F(TextStore, GrowAddsPagesAtTheEndWithoutMovingEarlierOnes) {
    ASSERT_TRUE(grow_buffer(0, string_table));
    char* base = string_table.base;
    base[0] = 'a';
    // 5000 bytes take 5000 / 4096 + 1 = 2 pages, which follow the one already there and make 3.
    ASSERT_TRUE(grow_buffer(5000, string_table));
    EXPECT_EQ(string_table.base, base);
    EXPECT_EQ(string_table.committed, 3 * page_size);
    EXPECT_EQ(base[0], 'a');
    EXPECT_EQ(base[page_size], 0) << "fresh pages read as zeros";
}

TEST_F(TextStore, DecommitAndClearEmptyWhatTheyOwn) {
    // With committed at 0 no system call is made and the result stays true.
    EXPECT_TRUE(decommit_buffer(work_area)) << "nothing committed: nothing to give back";
    EXPECT_EQ(work_area.committed, 0u);
    ASSERT_TRUE(grow_buffer(0, makefile_image));
    makefile_image.base[0] = 'x';
    // The handle gets a value of its own to show that neither decommit_buffer nor clear_buffer
    // touches it.
    makefile_image.handle = 7;
    makefile_image.pending = 3;
    makefile_image.size = 2;
    makefile_image.cursor = 1;
    char* base = makefile_image.base;
    EXPECT_TRUE(decommit_buffer(makefile_image));
    EXPECT_EQ(makefile_image.committed, 0u);
    clear_buffer(makefile_image);
    EXPECT_EQ(makefile_image.pending, 0u);
    EXPECT_EQ(makefile_image.size, 0u);
    EXPECT_EQ(makefile_image.cursor, 0u);
    EXPECT_EQ(makefile_image.handle, 7u);
    EXPECT_EQ(makefile_image.base, base);
    ASSERT_TRUE(grow_buffer(0, makefile_image));
    EXPECT_EQ(base[0], 0) << "pages committed again read as zeros";
}

TEST_F(TextStore, FirstAppendIntoAnEmptyStringTableCommitsAPage) {
    ASSERT_EQ(string_table.committed, 0u);
    // size is worked out from the cursor before the character is added, 0 + 2, and only then does
    // the cursor move to 1. As 2 is not below the 0 bytes committed, the first page is fetched
    // here.
    EXPECT_EQ(append_char('a', text_end()), 'a');
    EXPECT_EQ(string_table.committed, page_size);
    EXPECT_EQ(string_table.cursor, 1u);
    EXPECT_EQ(string_table.size, 2u);
    EXPECT_STREQ(string_table.base, "a");
}

TEST_F(TextStore, TextsAreKeptByTerminateAndCutBackByTruncate) {
    append_span(text_end(), "one", 3);
    terminate_text();
    char* second = text_end();
    append_span(second, "two", 3);
    EXPECT_STREQ(string_table.base, "one");
    EXPECT_STREQ(second, "two");
    ULONG size = string_table.size;
    // "one" and its NUL fill offsets 0 to 3, so second starts at 4 and second + 1 is offset 5.
    EXPECT_EQ(truncate_text(second + 1), 5u);
    EXPECT_STREQ(second, "t");
    EXPECT_EQ(string_table.size, size) << "truncate_text does not lower size";
    EXPECT_EQ(truncate_text(text_end()), 5u) << "cutting at the end keeps the cursor";
    EXPECT_EQ(*text_end(), '\0');
    append_char('x', text_end());
    EXPECT_STREQ(second, "tx") << "without terminate_text the next append continues the text";
}

TEST_F(TextStore, AppendSpanCommitsEveryPageItNeeds) {
    // The span ends at 12288 and needs 12290 bytes with the reserve for its NUL, so a single
    // grow_buffer call commits 12290 / 4096 + 1 = 4 pages.
    std::string big(3 * page_size, 'q');
    append_span(text_end(), big.data(), static_cast<ULONG>(big.size()));
    EXPECT_EQ(string_table.cursor, big.size());
    EXPECT_EQ(string_table.size, big.size() + 2);
    EXPECT_GT(string_table.committed, big.size() + 1);
    EXPECT_EQ(string_table.base[big.size()], '\0');
}

// new_entry grows when committed is not above count * 32. Entry 127 ends at 4064 and stays below
// 4096; entry 128 ends exactly at 4096, which already fetches the second page.
TEST_F(TextStore, WorkAreaGrowsAPageAtTheHundredAndTwentyEighthEntry) {
    for (ULONG i = 1; i <= 127; ++i) {
        new_entry();
    }
    EXPECT_EQ(work_area.committed, page_size) << "the 127th entry fits the first page";
    Entry* e128 = new_entry();
    EXPECT_EQ(work_area.committed, 2 * page_size);
    EXPECT_EQ(e128, entry_at(127));
    Entry* e129 = new_entry();
    EXPECT_EQ(work_area.committed, 2 * page_size);
    EXPECT_EQ(e129, entry_at(128));
    EXPECT_EQ(entry_count, 129u);
    EXPECT_EQ(work_area.size, 129u * 32);
}

TEST_F(TextStore, NewEntryIsZeroedAlsoWhenItReusesASlot) {
    Entry* e = new_entry();
    e->kind = variable_entry;
    e->name_length = 5;
    e->stamp = 9;
    // Only the count goes back; the page stays committed with the old values in it, so the zeros
    // seen below come from new_entry clearing the slot.
    entry_count = 0;
    Entry* again = new_entry();
    EXPECT_EQ(again, e);
    EXPECT_EQ(again->kind, 0u);
    EXPECT_EQ(again->name_length, 0u);
    EXPECT_EQ(again->stamp, 0u);
    EXPECT_EQ(work_area.size, 32u);
}

TEST_F(TextStore, EntryPointersRoundTripThroughArenaOffsets) {
    append_span(text_end(), "CC", 2);
    Entry* e = new_entry();
    set_entry_name(*e, string_table.base, 2);
    // The value starts one byte into the name's text, so an address in the middle of a text is
    // tried as well as the start of the buffer.
    set_entry_value(*e, string_table.base + 1, 1);
    EXPECT_EQ(entry_name(*e), string_table.base);
    EXPECT_EQ(entry_value(*e), string_table.base + 1);
}

TEST_F(TextStore, MarkFramesATemporaryList) {
    new_entry();
    append_span(text_end(), "kept", 4);
    terminate_text();
    // The mark holds one entry and cursor 5, which is "kept" and its NUL. restore_mark returns to
    // both but leaves work_area.size at the 3 entries the last new_entry recorded.
    save_mark();
    ULONG cursor = string_table.cursor;
    new_entry();
    new_entry();
    append_span(text_end(), "temporary", 9);
    restore_mark();
    EXPECT_EQ(entry_count, 1u);
    EXPECT_EQ(string_table.cursor, cursor);
    EXPECT_EQ(*text_end(), '\0');
    EXPECT_EQ(work_area.size, 3u * 32) << "setting the count back keeps the statistics value";
}

// Reserve 1 MiB per buffer: the warning threshold is then 1 MiB - 128 KiB.
class TextStoreLimits : public LanguageTest {
protected:
    void SetUp() override {
        // The limit has to be set before the base SetUp, because reserve_buffers asks for it there
        // and takes an eighth: 8 MiB becomes 1 MiB.
        test_set_max_private_memory(8u << 20);
        LanguageTest::SetUp();
        std::strcpy(makefile_name, "C:\\PROJ\\MAKEFILE");
    }
    // The next fixture's reserve_buffers sees a different size again, frees the small buffers and
    // reserves larger ones.
    void TearDown() override { test_set_max_private_memory(0x80000000u); }
    static constexpr ULONG threshold = (1u << 20) - 131072;
};

TEST_F(TextStoreLimits, PanicBoxShowsExactlyWhenTheThresholdIsReached) {
    struct Case {
        ULONG committed_before;
        bool warned;
    };
    // The call under test adds one page. The threshold is 224 pages, so 222 + 1 stays quiet, while
    // 223 + 1 reaches it exactly and warns.
    for (Case c : {Case{threshold - 2 * page_size, false}, Case{threshold - page_size, true},
                   Case{threshold, true}}) {
        decommit_buffer(work_area);
        reset_shell_record();
        if (c.committed_before > 0) {
            // An extra of n pages less one byte commits exactly n pages, because grow_buffer
            // rounds down and adds one.
            ASSERT_TRUE(grow_buffer(c.committed_before - 1, work_area));
        }
        ASSERT_EQ(work_area.committed, c.committed_before);
        // Preparing the last case reaches the threshold and shows a box of its own, which must not
        // be counted.
        reset_shell_record();
        ASSERT_TRUE(grow_buffer(0, work_area));
        if (c.warned) {
            ASSERT_EQ(shell_record().boxes.size(), 1u) << "committed " << c.committed_before;
            EXPECT_EQ(shell_record().boxes[0].id, 41u);
            EXPECT_EQ(shell_record().boxes[0].title, "C:\\PROJ\\MAKEFILE");
            EXPECT_EQ(shell_record().boxes[0].owner, 0u);
        } else {
            EXPECT_TRUE(shell_record().boxes.empty()) << "committed " << c.committed_before;
        }
    }
}

TEST_F(TextStoreLimits, FailedCommitShowsTheFatalBoxAndWritesNothing) {
    // Commits 255 of the 256 reserved pages. The next request needs 2, so it passes the warning
    // check, which shows box 41, and then fails in DosSetMem, which leads to box 32.
    ASSERT_TRUE(grow_buffer(reserve_size - page_size - 1, string_table));
    ULONG committed = string_table.committed;
    reset_shell_record();
    EXPECT_FALSE(grow_buffer(page_size, string_table)) << "two pages do not fit the one left";
    EXPECT_EQ(string_table.committed, committed) << "a failed commit keeps committed";
    ASSERT_EQ(shell_record().boxes.size(), 2u);
    EXPECT_EQ(shell_record().boxes[0].id, 41u);
    EXPECT_EQ(shell_record().boxes[1].id, 32u);
    EXPECT_EQ(stop_requested, 1) << "the running pass winds down";
}

TEST_F(TextStoreLimits, AppendsIntoAFullStringTableWriteNothing) {
    ASSERT_TRUE(grow_buffer(reserve_size - 1, string_table));
    ASSERT_EQ(string_table.committed, reserve_size);
    // make_room asks for more as soon as cursor + 2 reaches committed, so with the cursor here
    // even one character needs a page beyond the reservation. Both appends return before they
    // write or move the cursor.
    string_table.cursor = reserve_size - 2;
    append_char('z', text_end());
    EXPECT_EQ(string_table.cursor, reserve_size - 2);
    append_span(text_end(), "abc", 3);
    EXPECT_EQ(string_table.cursor, reserve_size - 2);
    EXPECT_EQ(shell_record().boxes.back().id, 32u);
}

TEST_F(TextStoreLimits, NewEntryIntoAFullWorkAreaIsNotCounted) {
    ASSERT_TRUE(grow_buffer(reserve_size - 1, work_area));
    // 32768 entries fill the 1 MiB exactly. One more cannot be committed, so new_entry hands out
    // its discarded entry and leaves the count alone.
    entry_count = reserve_size / 32;
    Entry* e = new_entry();
    e->kind = variable_entry;  // must land somewhere harmless
    EXPECT_EQ(entry_count, reserve_size / 32);
    EXPECT_EQ(shell_record().boxes.back().id, 32u);
}

}  // namespace
