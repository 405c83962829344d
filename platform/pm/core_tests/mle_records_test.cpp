// Multi-line entry fields as records, without Qt: their text comes from the
// queue of appends, is counted in the units the shown field counts in, is
// cleared through a selection, and is cut at the limit; the queue's step and
// the actions behind the text reach the window thread through its queue.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/pm/event_loop.h"
#include "platform/pm/text_queue.h"
#include "platform/pm/window_record.h"

namespace {

HWND new_field() {
    start_window_thread();
    WinCreateMsgQueue(0, 0);
    return WinCreateWindow(HWND_DESKTOP, WC_MLE, "", 0, 0, 0, 100, 100, 0, HWND_TOP, 1, nullptr,
                           nullptr);
}

ULONG text_length(HWND field) {
    return LONGFROMMR(WinSendMsg(field, MLM_QUERYTEXTLENGTH, nullptr, nullptr));
}

TEST(PmCoreFieldRecords, TextIsCountedAsTheShownFieldCountsIt) {
    struct Case {
        std::vector<const char*> appends;
        ULONG length;
    };
    const Case cases[] = {
        {{"abc\r\n"}, 4},            // CR LF is one line break
        {{"a\r", "\nb"}, 3},         // also split between appends
        {{"\xC3\xA9t\xC3\xA9"}, 3},  // two-byte characters are one unit
        {{"\xE2\x82", "\xAC"}, 1},   // a character split between appends
        {{"\xF0\x9F\x98\x80"}, 2},   // past U+FFFF: two units
        {{"\xE9t\xE9"}, 3},          // a byte of no sequence: one unit
        {{"\xC0\xAF"}, 2},           // an overlong form is two bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appends[0]);
        HWND field = new_field();
        ASSERT_NE(field, 0u);
        for (const char* text : c.appends) {
            ASSERT_TRUE(append_mle_text(field, text));
        }
        ULONG length = text_length(field);
        EXPECT_EQ(length, c.length);
        // Clearing the pane: everything selected, then cleared.
        WinSendMsg(field, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(length));
        EXPECT_EQ(LONGFROMMR(WinSendMsg(field, MLM_QUERYSEL, MPFROMLONG(MLFQS_MAXSEL), nullptr)),
                  length);
        EXPECT_EQ(LONGFROMMR(WinSendMsg(field, MLM_CLEAR, nullptr, nullptr)), length);
        EXPECT_EQ(text_length(field), 0u);
        WinDestroyWindow(field);
        EXPECT_FALSE(append_mle_text(field, "gone")) << "a destroyed field takes no text";
    }
}

TEST(PmCoreFieldRecords, FlagsAndOffsetsAnswerLikeTheShownField) {
    HWND field = new_field();
    append_mle_text(field, "hello");
    WinSendMsg(field, MLM_SETSEL, MPFROMLONG(-1), MPFROMLONG(99));  // both past the end
    EXPECT_EQ(LONGFROMMR(WinSendMsg(field, MLM_QUERYSEL, MPFROMLONG(MLFQS_ANCHORSEL), nullptr)),
              5u);
    WinSendMsg(field, MLM_SETSEL, MPFROMLONG(4), MPFROMLONG(1));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(field, MLM_QUERYSEL, MPFROMLONG(MLFQS_MINSEL), nullptr)), 1u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(field, MLM_QUERYSEL, MPFROMLONG(MLFQS_CURSORSEL), nullptr)),
              1u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(field, MLM_CLEAR, nullptr, nullptr)), 3u);
    EXPECT_EQ(text_length(field), 2u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(field, MLM_SETCHANGED, MPFROMLONG(TRUE), nullptr)), 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(field, MLM_QUERYCHANGED, nullptr, nullptr)), 1u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(field, MLM_SETREADONLY, MPFROMLONG(TRUE), nullptr)), 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(field, MLM_SETREADONLY, MPFROMLONG(FALSE), nullptr)), 1u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(field, MLM_SETMARKCOLOR, MPFROMLONG(1), MPFROMLONG(4))), 1u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(field, MLM_SETMARKCOLOR, MPFROMLONG(0), MPFROMLONG(4))), 0u);
    EXPECT_TRUE(set_mle_line_classifier(field, nullptr, nullptr));
    EXPECT_FALSE(set_mle_line_classifier(0x7777, nullptr, nullptr));
}

// Past the limit the field keeps the first quarter up to a line start, a
// marker line saying how many bytes it left out, and the last half from a
// line start: with a limit of 40 and twenty lines of 8 bytes, "line 00\n",
// the 31 bytes of "***** 136 bytes left out *****\n" and "line 18\nline 19\n".
TEST(PmCoreFieldRecords, PastTheLimitTheMiddleIsLeftOut) {
    HWND field = new_field();
    EXPECT_EQ(LONGFROMMR(WinSendMsg(field, MLM_SETTEXTLIMIT, MPFROMLONG(40), nullptr)), 16u << 20);
    std::string lines;
    for (int i = 0; i < 20; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "line %02d\n", i);
        lines += line;
    }
    append_mle_text(field, lines.c_str());
    EXPECT_EQ(text_length(field), 8u + 31u + 16u);
    // The marker stays: more text cuts again behind it.
    append_mle_text(field, "line 20\nline 21\n");
    EXPECT_EQ(text_length(field),
              8u + std::string("***** 152 bytes left out *****\n").size() + 16u);
}

// Without an event loop, text appended and an action posted from another
// thread reach the window thread through its queue, the action after the text.
TEST(PmCoreFieldRecords, AnActionBehindTheTextRunsOnTheWindowThread) {
    HWND field = new_field();
    HMQ queue = WinCreateMsgQueue(0, 0);
    std::thread::id ran_on;
    ULONG length_then = 0;
    std::thread other([&] {
        append_mle_text(field, "from another thread\n");
        post_after_queued_text([&] {
            ran_on = std::this_thread::get_id();
            length_then = text_length(field);
            WinPostQueueMsg(queue, WM_QUIT, nullptr, nullptr);
        });
    });
    QMSG msg;
    while (WinGetMsg(0, &msg, 0, 0, 0)) {
        WinDispatchMsg(0, &msg);
    }
    other.join();
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_EQ(length_then, 20u);
}

}  // namespace
