// The queue of text appended to fields, without Qt: line breaks, characters
// split between appends, pieces, the cut of the queued front, and actions in
// their turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pm/text_queue.h"

namespace {

// Everything queued for the field, taken in pieces of at most `most` bytes.
std::vector<std::string> take_all(HWND field, size_t most) {
    std::vector<std::string> pieces;
    std::string piece;
    while (take_queued_front(field, most, piece)) {
        pieces.push_back(piece);
    }
    return pieces;
}

TEST(PmCoreTextQueue, AppendsBecomeLinesAndWholeCharacters) {
    struct Case {
        std::vector<const char*> appends;
        std::string queued;
    };
    const Case cases[] = {
        {{"a\r\nb\rc\n"}, "a\nb\nc\n"},
        {{"a\r", "\nb"}, "a\nb"},  // a CR LF split between appends
        {{"a\r", "\r\n"}, "a\n\n"},
        {{"\xC3", "\xA9!"}, "\xC3\xA9!"},  // a character split between appends
        {{"x\xE2\x82", "\xAC"}, "x\xE2\x82\xAC"},
    };
    HWND field = 0x500;
    for (const Case& c : cases) {
        open_text_field(++field);
        for (const char* text : c.appends) {
            ASSERT_TRUE(append_mle_text(field, text));
        }
        std::string all;
        for (const std::string& piece : take_all(field, 1 << 20)) {
            all += piece;
        }
        EXPECT_EQ(all, c.queued) << c.appends[0];
        forget_field(field);
    }
    EXPECT_FALSE(append_mle_text(field, "gone"));
}

TEST(PmCoreTextQueue, PiecesEndBetweenCharacters) {
    HWND field = 0x600;
    open_text_field(field);
    append_mle_text(field,
                    "ab\xE2\x82\xAC"
                    "cd");
    // With room for 3 bytes the euro sign does not fit after "ab".
    EXPECT_EQ(take_all(field, 3), (std::vector<std::string>{"ab", "\xE2\x82\xAC", "cd"}));
}

TEST(PmCoreTextQueue, TheFrontIsCutAtItsLineBreaks) {
    HWND field = 0x700;
    open_text_field(field);
    append_mle_text(field, "one\ntwo\n");
    append_mle_text(field, "three\n");
    std::lock_guard<std::mutex> lock(text_queues().lock);
    FieldQueue& fq = text_queues().open_fields[field];
    EXPECT_EQ(fq.bytes, 14u);
    struct Case {
        size_t from;
        long long found;
    };
    for (const Case& c : {Case{0, 3}, Case{4, 7}, Case{8, 13}, Case{14, -1}}) {
        EXPECT_EQ(find_queued_break(field, fq, c.from), c.found) << c.from;
    }
    drop_queued_front(field, fq, 8);  // "one\ntwo\n" left out
    EXPECT_EQ(fq.bytes, 6u);
    EXPECT_EQ(find_queued_break(field, fq, 0), 5);
}

TEST(PmCoreTextQueue, ActionsRunInTheirTurnAndHiddenTextWaits) {
    HWND shown = 0x800, hidden = 0x801;
    open_text_field(shown);
    open_text_field(hidden);
    append_mle_text(hidden, "later");
    std::vector<std::string> order;
    post_after_queued_text([&] { order.push_back("action"); });
    append_mle_text(shown, "now");
    const std::vector<std::pair<HWND, bool>> fields = {{shown, true}, {hidden, false}};
    for (;;) {
        std::unique_lock<std::mutex> lock(text_queues().lock);
        HWND field = 0;
        Next next = find_next(fields, lock, field);
        if (next == Next::nothing) {
            break;
        }
        if (next == Next::field) {
            lock.unlock();
            std::string piece;
            ASSERT_TRUE(take_queued_front(field, 1 << 20, piece));
            order.push_back(piece);
        }
    }
    // The hidden field's text is held aside; the action and the shown text go ahead.
    EXPECT_EQ(order, (std::vector<std::string>{"action", "now"}));
    EXPECT_TRUE(has_queued(hidden));
    EXPECT_EQ(take_all(hidden, 1 << 20), (std::vector<std::string>{"later"}));
}

}  // namespace
