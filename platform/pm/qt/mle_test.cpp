#include <malloc.h>

#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "platform/pm/qt/bridge.h"
#include "platform/pm/test_fixture.h"

// The sanitizers' allocator answers for the heap in their builds.
#if defined(__SANITIZE_ADDRESS__)
#define TALVEN_ASAN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVEN_ASAN_ALLOCATOR 1
#endif
#endif
#ifdef TALVEN_ASAN_ALLOCATOR
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

class MleTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        mle = WinCreateWindow(HWND_DESKTOP, WC_MLE, "", WS_VISIBLE | MLS_BORDER | MLS_VSCROLL, 0, 0,
                              300, 200, 0, HWND_TOP, 3300, nullptr, nullptr);
        ASSERT_NE(mle, 0u);
    }

    ULONG send(ULONG msg, ULONG mp1 = 0, ULONG mp2 = 0) {
        return LONGFROMMR(WinSendMsg(mle, msg, MPFROMLONG(mp1), MPFROMLONG(mp2)));
    }
    void insert(const char* text) { WinSendMsg(mle, MLM_INSERT, MPFROMP(text), nullptr); }
    void append(const char* text) {
        ULONG n = send(MLM_QUERYTEXTLENGTH);
        send(MLM_SETSEL, n, n);
        insert(text);
    }
    std::string text() {
        std::vector<char> buffer(4096);
        LONG n = WinQueryWindowText(mle, static_cast<LONG>(buffer.size()), buffer.data());
        return std::string(buffer.data(), static_cast<size_t>(n));
    }
    // The whole text of any length, read through the field's messages.
    std::string exported(HWND field) {
        std::string out(LONGFROMMR(WinSendMsg(field, MLM_QUERYFORMATTEXTLENGTH, nullptr, nullptr)),
                        '\0');
        MLEEXPORT all{0, static_cast<ULONG>(out.size()), out.data()};
        WinSendMsg(field, MLM_EXPORT, MPFROMP(&all), nullptr);
        out.resize(all.count);
        return out;
    }
    // What the document holds now, without taking queued text in.
    std::string shown(HWND field) {
        auto* edit = static_cast<QPlainTextEdit*>(find_window(field)->widget);
        return to_bytes(edit->toPlainText());
    }

    HWND mle = 0;
};

// Numbered lines of varying length, "0001 x\n", "0002 xx\n", ...
std::string numbered_lines(int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%04d ", i);
        out += number + std::string(static_cast<size_t>(i % 23 + 1), 'x') + "\n";
    }
    return out;
}

// A field's text past its limit: the part before the one marker line, the
// count it shows and the part after it.
struct LimitedText {
    int markers = 0;
    std::string head;
    unsigned long long left_out = 0;
    std::string tail;
};

LimitedText split_at_marker(const std::string& text) {
    LimitedText out;
    const std::string open = "***** ";
    const std::string close = " bytes left out *****\n";
    size_t at = text.find(open);
    size_t end = at == std::string::npos ? at : text.find(close, at);
    if (end == std::string::npos) {
        out.head = text;
        return out;
    }
    out.markers = 1;
    out.head = text.substr(0, at);
    out.left_out = std::stoull(text.substr(at + open.size(), end - at - open.size()));
    out.tail = text.substr(end + close.size());
    if (out.tail.find(close) != std::string::npos || out.head.find(close) != std::string::npos) {
        out.markers = 2;
    }
    return out;
}

// Text is UTF-8; a byte outside a well-formed sequence shows as its Latin-1
// character (and reads back as that character), never dropped.
TEST_F(MleTest, TextIsUtf8OtherBytesShowAsLatin1AndLineEndsBecomeOneNewline) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain\n", "plain\n"},
        {"error: \xe2\x80\x98int\xe2\x80\x99 \xf0\x9f\x94\xa8",
         "error: \xe2\x80\x98int\xe2\x80\x99 \xf0\x9f\x94\xa8"},
        {"\xe4\xf6\xff\x80\x01\x7f", "\xc3\xa4\xc3\xb6\xc3\xbf\xc2\x80\x01\x7f"},
        {"overlong \xc0\xaf surrogate \xed\xb0\x80 cut \xe2\x80",
         "overlong \xc3\x80\xc2\xaf surrogate \xc3\xad\xc2\xb0\xc2\x80 cut \xc3\xa2\xc2\x80"},
        {"dos\r\nline\r\n", "dos\nline\n"},
        {"lone\rcr", "lone\ncr"},
    };
    for (const Case& c : cases) {
        send(MLM_SETSEL, 0, send(MLM_QUERYTEXTLENGTH));
        send(MLM_CLEAR);
        insert(c.in.c_str());
        EXPECT_EQ(text(), c.out) << c.in;
        EXPECT_EQ(send(MLM_QUERYTEXTLENGTH), static_cast<ULONG>(from_bytes(c.out).size()));
    }
}

// A pipe read may end inside a character: the next append finishes it, and
// whatever else comes first shows its bytes as they are.
TEST_F(MleTest, ACharacterSplitBetweenAppendsComesOutWhole) {
    HWND other = WinCreateWindow(HWND_DESKTOP, WC_MLE, "", WS_VISIBLE, 0, 0, 100, 100, 0, HWND_TOP,
                                 3301, nullptr, nullptr);
    struct Case {
        const char* what;
        std::vector<const char*> appends;  // "|other" appends to the other field
        std::string text;
    };
    const Case cases[] = {
        {"three bytes in two", {"\xe2\x80", "\x98x"}, "\xe2\x80\x98x"},
        {"four bytes in three",
         {"a\xf0\x9f", "\x94",
          "\xa8"
          "b"},
         "a\xf0\x9f\x94\xa8"
         "b"},
        {"not continued",
         {"\xe2", "a"},
         "\xc3\xa2"
         "a"},
        {"another field comes between",
         {"x\xe2\x80", "|other", "\x98"},
         "x\xc3\xa2\xc2\x80\xc2\x98"},
        {"the text ends inside it", {"y\xc3"}, "y\xc3\x83"},
    };
    for (const Case& c : cases) {
        send(MLM_SETSEL, 0, send(MLM_QUERYTEXTLENGTH));
        send(MLM_CLEAR);
        for (const char* piece : c.appends) {
            if (std::string(piece) == "|other") {
                append_mle_text(other, "o");
            } else {
                append_mle_text(mle, piece);
            }
        }
        EXPECT_EQ(exported(mle), c.text) << c.what;
    }
    // Far more than one piece of three-byte characters goes in whole.
    std::string euros;
    for (int i = 0; i < 150000; ++i) {
        euros += "\xe2\x82\xac";
    }
    send(MLM_SETSEL, 0, send(MLM_QUERYTEXTLENGTH));
    send(MLM_CLEAR);
    append_mle_text(mle, euros.c_str());
    test_process_messages();
    EXPECT_EQ(exported(mle), euros);
}

TEST_F(MleTest, TextIsInTheFixedPitchFont) {
    auto* edit = static_cast<QPlainTextEdit*>(find_window(mle)->widget);
    QFontMetrics metrics(edit->font());
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')),
              metrics.horizontalAdvance(QLatin1Char('W')))
        << QFontInfo(edit->font()).family().toStdString();
}

// The keys that the Edit menu shows work in the field itself, through the
// window system's input; a read-only field only copies.
TEST_F(MleTest, TheEditMenusKeysWorkInTheField) {
    struct Case {
        const char* what;
        bool read_only;
        USHORT key;
        USHORT flags;
        std::string text;       // after the key
        std::string clipboard;  // pasted at the end afterwards, "" for none
    };
    const Case cases[] = {
        {"Alt+Backspace undoes", false, VK_BACKSPACE, KC_ALT, "one two", ""},
        {"Shift+Del cuts", false, VK_DELETE, KC_SHIFT, "one  three", "two"},
        {"Ctrl+Ins copies", false, VK_INSERT, KC_CTRL, "one two three", "two"},
        {"Delete clears the selection", false, VK_DELETE, 0, "one  three", ""},
        {"read-only: no undo", true, VK_BACKSPACE, KC_ALT, "one two three", ""},
        {"read-only: no cut", true, VK_DELETE, KC_SHIFT, "one two three", ""},
        {"read-only: copy", true, VK_INSERT, KC_CTRL, "one two three", "two"},
    };
    for (const Case& c : cases) {
        send(MLM_SETREADONLY, FALSE);
        send(MLM_SETSEL, 0, send(MLM_QUERYTEXTLENGTH));
        send(MLM_CLEAR);
        insert("one two");
        insert(" three");  // the one change that undo takes back
        send(MLM_SETSEL, 4, 7);
        QGuiApplication::clipboard()->clear();
        send(MLM_SETREADONLY, c.read_only ? TRUE : FALSE);
        test_type_key(mle, c.key, c.flags);
        EXPECT_EQ(text(), c.text) << c.what;
        EXPECT_EQ(to_bytes(QGuiApplication::clipboard()->text()), c.clipboard) << c.what;
    }
    send(MLM_SETREADONLY, FALSE);
    send(MLM_SETSEL, 0, 0);
    test_type_key(mle, VK_INSERT, KC_SHIFT);
    EXPECT_EQ(text(), "twoone two three") << "Shift+Ins pastes";
}

// The view follows the end of appended text only while it shows the end: a
// user who scrolled back keeps reading where they are until they scroll to
// the end again. The insertion point goes to the end either way.
TEST_F(MleTest, TheViewFollowsAppendsOnlyWhileItShowsTheEnd) {
    std::string lines = numbered_lines(300);
    append_mle_text(mle, lines.c_str());
    EXPECT_TRUE(test_view_at_end(mle));
    test_wheel(mle, 20);
    EXPECT_FALSE(test_view_at_end(mle));
    auto* edit = static_cast<QPlainTextEdit*>(find_window(mle)->widget);
    int reading = edit->verticalScrollBar()->value();
    append_mle_text(mle, lines.c_str());
    EXPECT_FALSE(test_view_at_end(mle));
    EXPECT_EQ(edit->verticalScrollBar()->value(), reading);
    EXPECT_EQ(send(MLM_QUERYSEL, MLFQS_CURSORSEL), send(MLM_QUERYTEXTLENGTH));
    test_wheel(mle, -400);
    EXPECT_TRUE(test_view_at_end(mle));
    append_mle_text(mle, lines.c_str());
    EXPECT_TRUE(test_view_at_end(mle));
}

// A pane that follows a build whose lines arrive one at a time. How close to
// the scroll bar's end the text's own scrolling to its last line lands
// depends on the font's metrics, so the pane is tried with several sizes,
// with and without word wrap.
struct FollowCase {
    int pixel_size;
    bool word_wrap;
};

class MleFollowTest : public MleTest, public ::testing::WithParamInterface<FollowCase> {
protected:
    void SetUp() override {
        MleTest::SetUp();
        ULONG style =
            WS_VISIBLE | MLS_BORDER | MLS_VSCROLL | (GetParam().word_wrap ? MLS_WORDWRAP : 0);
        field = WinCreateWindow(HWND_DESKTOP, WC_MLE, "", style, 0, 0, 300, 200, 0, HWND_TOP, 3301,
                                nullptr, nullptr);
        ASSERT_NE(field, 0u);
        edit = static_cast<QPlainTextEdit*>(find_window(field)->widget);
        QFont font = edit->font();
        font.setPixelSize(GetParam().pixel_size);
        edit->setFont(font);
    }
    // Lines from..to, each appended on its own as a build prints it; false
    // (with the line) once the view does not show the end after one.
    ::testing::AssertionResult follows_lines(int from, int to) {
        for (int i = from; i <= to; ++i) {
            std::string line =
                "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 61), 'x') + "\n";
            append_mle_text(field, line.c_str());
            if (!test_view_at_end(field)) {
                return ::testing::AssertionFailure() << "the view left the end at line " << i;
            }
        }
        return ::testing::AssertionSuccess();
    }
    int position() { return edit->verticalScrollBar()->value(); }

    HWND field = 0;
    QPlainTextEdit* edit = nullptr;
};

TEST_P(MleFollowTest, AFreshViewFollowsUntilTheUserScrollsUpAndAgainBackAtTheEnd) {
    EXPECT_TRUE(follows_lines(1, 150));
    test_wheel(field, 3);
    ASSERT_FALSE(test_view_at_end(field));
    int reading = position();
    for (int i = 0; i < 20; ++i) {
        append_mle_text(field, "more output\n");
        test_view_at_end(field);
        ASSERT_EQ(position(), reading) << "the view moved while the user read line " << i;
    }
    test_wheel(field, -400);
    EXPECT_TRUE(test_view_at_end(field));
    EXPECT_TRUE(follows_lines(151, 200));
    // The scroll bar's slider dragged back to the end follows again too.
    test_wheel(field, 3);
    ASSERT_FALSE(test_view_at_end(field));
    test_drag_scroll_bar_to_end(field);
    EXPECT_TRUE(test_view_at_end(field));
    EXPECT_TRUE(follows_lines(201, 230));
}

TEST_P(MleFollowTest, CtrlEndGoesToTheEndAndFollowsAlsoWhileReadOnly) {
    EXPECT_TRUE(follows_lines(1, 100));
    WinSendMsg(field, MLM_SETREADONLY, MPFROMLONG(TRUE), nullptr);
    test_wheel(field, 10);
    ASSERT_FALSE(test_view_at_end(field));
    test_press_key(field, VK_END, KC_VIRTUALKEY | KC_CTRL);
    EXPECT_TRUE(test_view_at_end(field));
    EXPECT_TRUE(follows_lines(101, 160));
}

// A view moved away from the end for the user (a line chosen as F4 does, a
// match found, the keys) stays where it went while output arrives, until
// Ctrl+End takes it back.
TEST_P(MleFollowTest, AViewMovedAwayForTheUserStaysThere) {
    struct Move {
        const char* what;
        std::function<void()> move;
    };
    const Move moves[] = {
        {"a line selected",
         [this] {
             ULONG at = LONGFROMMR(WinSendMsg(field, MLM_CHARFROMLINE, MPFROMLONG(9), nullptr));
             WinSendMsg(field, MLM_SETSEL, MPFROMLONG(at), MPFROMLONG(at + 5));
         }},
        {"a match found",
         [this] {
             MLE_SEARCHDATA request = {"line 12x", 0, 0, 0};
             WinSendMsg(field, MLM_SEARCH, MPFROMLONG(MLFSEARCH_SELECTMATCH), MPFROMP(&request));
         }},
        {"Ctrl+Home while read-only",
         [this] {
             WinSendMsg(field, MLM_SETREADONLY, MPFROMLONG(TRUE), nullptr);
             test_press_key(field, VK_HOME, KC_VIRTUALKEY | KC_CTRL);
         }},
        {"Page Up while read-only", [this] { test_press_key(field, VK_PAGEUP, KC_VIRTUALKEY); }},
        {"Page Up, moving the insertion point",
         [this] {
             WinSendMsg(field, MLM_SETREADONLY, MPFROMLONG(FALSE), nullptr);
             test_press_key(field, VK_PAGEUP, KC_VIRTUALKEY);
         }},
    };
    int line = 1;
    for (const Move& m : moves) {
        EXPECT_TRUE(follows_lines(line, line + 99)) << m.what;
        line += 100;
        m.move();
        ASSERT_FALSE(test_view_at_end(field)) << m.what;
        int reading = position();
        for (int i = 0; i < 20; ++i) {
            append_mle_text(field, "more output\n");
        }
        test_view_at_end(field);
        EXPECT_EQ(position(), reading) << m.what;
        test_press_key(field, VK_END, KC_VIRTUALKEY | KC_CTRL);
        ASSERT_TRUE(test_view_at_end(field)) << m.what;
    }
}

TEST_P(MleFollowTest, AResizedViewKeepsFollowing) {
    EXPECT_TRUE(follows_lines(1, 100));
    WinSetWindowPos(field, 0, 0, 0, 260, 130, SWP_SIZE);
    EXPECT_TRUE(test_view_at_end(field));
    EXPECT_TRUE(follows_lines(101, 130));
    WinSetWindowPos(field, 0, 0, 0, 340, 230, SWP_SIZE);
    EXPECT_TRUE(test_view_at_end(field));
    EXPECT_TRUE(follows_lines(131, 160));
}

INSTANTIATE_TEST_SUITE_P(FontSizes, MleFollowTest,
                         ::testing::Values(FollowCase{9, false}, FollowCase{11, false},
                                           FollowCase{13, false}, FollowCase{15, true},
                                           FollowCase{17, false}, FollowCase{19, true}),
                         [](const ::testing::TestParamInfo<FollowCase>& param_info) {
                             return std::to_string(param_info.param.pixel_size) + "px" +
                                    (param_info.param.word_wrap ? "Wrapped" : "");
                         });

TEST_F(MleTest, AppendLandsAtTheEndWhateverIsSelected) {
    append("first line\n");
    send(MLM_SETSEL, 2, 5);
    append("second\n");
    EXPECT_EQ(text(), "first line\nsecond\n");
    EXPECT_EQ(send(MLM_QUERYSEL, MLFQS_MINSEL), send(MLM_QUERYSEL, MLFQS_MAXSEL));
    EXPECT_EQ(send(MLM_QUERYSEL, MLFQS_CURSORSEL), 18u);
    append("");
    EXPECT_EQ(text(), "first line\nsecond\n");
}

TEST_F(MleTest, SelectionEndsAreReportedEachWay) {
    insert("0123456789");
    send(MLM_SETSEL, 7, 2);
    EXPECT_EQ(send(MLM_QUERYSEL, MLFQS_MINSEL), 2u);
    EXPECT_EQ(send(MLM_QUERYSEL, MLFQS_MAXSEL), 7u);
    EXPECT_EQ(send(MLM_QUERYSEL, MLFQS_ANCHORSEL), 7u);
    EXPECT_EQ(send(MLM_QUERYSEL, MLFQS_CURSORSEL), 2u);
    send(MLM_SETSEL, 4, 99);  // beyond the end: the end
    EXPECT_EQ(send(MLM_QUERYSEL, MLFQS_MAXSEL), 10u);
}

TEST_F(MleTest, ClearCanBeUndoneOnceAndResetForgetsIt) {
    insert("keep this");
    send(MLM_RESETUNDO);
    EXPECT_EQ(send(MLM_QUERYUNDO) & 0xFFFF, 0u);
    send(MLM_SETSEL, 4, 9);
    send(MLM_CLEAR);
    EXPECT_EQ(text(), "keep");
    EXPECT_NE(send(MLM_QUERYUNDO) & 0xFFFF, 0u);
    EXPECT_TRUE(send(MLM_UNDO));
    EXPECT_EQ(text(), "keep this");
    send(MLM_SETSEL, 0, 4);
    send(MLM_CLEAR);
    send(MLM_RESETUNDO);
    EXPECT_FALSE(send(MLM_UNDO));
    EXPECT_EQ(text(), " this");
}

TEST_F(MleTest, CutCopyAndPasteGoThroughTheClipboard) {
    insert("abc");
    send(MLM_SETSEL, 0, 3);
    send(MLM_COPY);
    ASSERT_TRUE(WinOpenClipbrd(hab));
    EXPECT_FALSE(WinOpenClipbrd(hab)) << "open once at a time";
    EXPECT_EQ(WinEnumClipbrdFmts(hab, 0), CF_TEXT);
    EXPECT_TRUE(WinCloseClipbrd(hab));
    send(MLM_SETSEL, 3, 3);
    send(MLM_PASTE);
    EXPECT_EQ(text(), "abcabc");
    send(MLM_SETSEL, 1, 5);
    send(MLM_CUT);
    EXPECT_EQ(text(), "ac");
    send(MLM_SETSEL, 2, 2);
    send(MLM_PASTE);
    EXPECT_EQ(text(), "acbcab");
}

TEST_F(MleTest, ReadOnlyStopsTypingButNotInsertsFromCode) {
    EXPECT_FALSE(send(MLM_SETREADONLY, TRUE));
    test_press_key(mle, 'x', KC_CHAR);
    EXPECT_EQ(text(), "");
    append("from code\n");
    EXPECT_EQ(text(), "from code\n");
    EXPECT_TRUE(send(MLM_SETREADONLY, FALSE));
    test_press_key(mle, 'x', KC_CHAR);
    EXPECT_EQ(text(), "from code\nx");
}

TEST_F(MleTest, ChangedFlagIsSetByChangesAndReset) {
    EXPECT_FALSE(send(MLM_QUERYCHANGED));
    append("text");
    EXPECT_TRUE(send(MLM_QUERYCHANGED));
    EXPECT_TRUE(send(MLM_SETCHANGED, FALSE));
    EXPECT_FALSE(send(MLM_QUERYCHANGED));
}

TEST_F(MleTest, ExportCopiesARangeOfBytes) {
    send(MLM_DISABLEREFRESH);
    append("hidden");
    send(MLM_ENABLEREFRESH);
    char buffer[8] = {};
    MLEEXPORT part{2, 3, buffer};
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_EXPORT, MPFROMP(&part), nullptr)), 3u);
    EXPECT_STREQ(buffer, "dde");
    MLEEXPORT tail{4, 10, buffer};
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_EXPORT, MPFROMP(&tail), nullptr)), 2u);
    EXPECT_EQ(tail.count, 2u);
}

TEST_F(MleTest, AppendsJoinLineEndsSplitBetweenThem) {
    struct Case {
        std::vector<const char*> appends;
        std::string text;
    };
    const Case cases[] = {
        {{"a\r", "\nb"}, "a\nb"},
        {{"a\r", "b"}, "a\nb"},
        {{"a\r\n\r\n", "\n"}, "a\n\n\n"},
        {{"x\n", "\ny\r"}, "x\n\ny\n"},
        {{"\xe4\xff", "", "\x01"}, "\xc3\xa4\xc3\xbf\x01"},
    };
    for (const Case& c : cases) {
        send(MLM_SETSEL, 0, send(MLM_QUERYTEXTLENGTH));
        send(MLM_CLEAR);
        for (const char* piece : c.appends) {
            EXPECT_TRUE(append_mle_text(mle, piece));
        }
        EXPECT_EQ(text(), c.text);
    }
}

TEST_F(MleTest, QueuedAppendEndsAtTheEndWithNothingToUndo) {
    append_mle_text(mle, "first line\n");
    send(MLM_SETSEL, 2, 5);
    send(MLM_CLEAR);
    append_mle_text(mle, "second\n");
    EXPECT_EQ(send(MLM_QUERYSEL, MLFQS_MINSEL), 15u);
    EXPECT_EQ(send(MLM_QUERYSEL, MLFQS_MAXSEL), 15u);
    EXPECT_FALSE(send(MLM_UNDO)) << "neither the append nor the clear before it is undone";
    EXPECT_EQ(text(), "fi line\nsecond\n");
    EXPECT_TRUE(send(MLM_QUERYCHANGED));

    append_mle_text(mle, "");  // still moves the insertion point to the end
    send(MLM_SETSEL, 0, 1);
    append_mle_text(mle, "");
    EXPECT_EQ(send(MLM_QUERYSEL, MLFQS_CURSORSEL), 15u);
    EXPECT_FALSE(append_mle_text(WinQueryWindow(mle, QW_PARENT), "x")) << "not a field";
}

// The event loop takes the text in by itself, and the alarm that follows it
// sounds only once both fields show what was appended before it.
TEST_F(MleTest, QueuedTextShowsInOrderBeforeWhatFollowsIt) {
    HWND other = WinCreateWindow(HWND_DESKTOP, WC_MLE, "", WS_VISIBLE, 0, 0, 300, 200, 0, HWND_TOP,
                                 3301, nullptr, nullptr);
    append_mle_text(mle, "results\n");
    append_mle_text(other, "END");
    std::string seen;
    post_after_queued_text([&] { seen = shown(mle) + "|" + shown(other); });
    EXPECT_EQ(shown(mle), "") << "nothing goes in before the event loop runs";
    test_process_messages();
    EXPECT_EQ(seen, "results\n|END");

    WinDestroyWindow(other);
    EXPECT_FALSE(append_mle_text(other, "gone"));
}

TEST_F(MleTest, AppendsFromAnotherThreadArriveWholeAndInOrder) {
    const std::string lines = numbered_lines(20000);
    std::thread writer([&] {
        for (size_t at = 0; at < lines.size(); at += 97) {
            append_mle_text(mle, lines.substr(at, 97).c_str());
        }
    });
    while (!writer.joinable() || shown(mle).size() < lines.size() / 2) {
        test_process_messages();
    }
    writer.join();
    EXPECT_EQ(exported(mle), lines);
}

// A field that does not show keeps what is appended to it queued, whether
// the field itself or the window it sits in is hidden, and takes all of it in,
// in order, once it shows.
TEST_F(MleTest, HiddenFieldKeepsItsTextQueuedUntilItShows) {
    ASSERT_TRUE(WinRegisterClass(hab, "HOLDER", WinDefWindowProc, 0, 0));
    HWND holder = WinCreateWindow(HWND_DESKTOP, "HOLDER", "", 0, 0, 0, 300, 200, 0, HWND_TOP, 1,
                                  nullptr, nullptr);
    HWND inside = WinCreateWindow(holder, WC_MLE, "", WS_VISIBLE, 0, 0, 300, 200, holder, HWND_TOP,
                                  3302, nullptr, nullptr);
    WinShowWindow(mle, FALSE);
    struct Case {
        const char* what;
        HWND field;
        HWND shown_by_showing;
    };
    const Case cases[] = {
        {"the field is hidden", mle, mle},
        {"its window is hidden", inside, holder},
    };
    const std::string lines = numbered_lines(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t at = 0; at < lines.size(); at += 500) {
            ASSERT_TRUE(append_mle_text(c.field, lines.substr(at, 500).c_str()));
            test_process_messages();
        }
        EXPECT_EQ(shown(c.field), "");
        EXPECT_FALSE(test_text_queued()) << "held text does not count as waiting";
        WinShowWindow(c.shown_by_showing, TRUE);
        EXPECT_TRUE(test_text_queued());
        test_process_messages();
        EXPECT_EQ(shown(c.field), lines);
        EXPECT_FALSE(test_text_queued());
    }
}

// Every message that reads or changes a hidden field's text sees all that was
// appended to it, and the field stays hidden.
TEST_F(MleTest, HiddenFieldAnswersWithAllItsText) {
    WinShowWindow(mle, FALSE);
    append_mle_text(mle, "one\r\n");
    test_process_messages();
    EXPECT_EQ(send(MLM_QUERYTEXTLENGTH), 4u);
    append_mle_text(mle, "two\r");
    EXPECT_EQ(exported(mle), "one\ntwo\n");
    append_mle_text(mle, "\nthree\n");
    EXPECT_EQ(text(), "one\ntwo\nthree\n") << "the CR LF split between appends is one break";
    append_mle_text(mle, "four\n");
    insert("typed");
    EXPECT_EQ(text(), "one\ntwo\nthree\nfour\ntyped") << "queued text goes in first";
    EXPECT_FALSE(WinIsWindowVisible(mle));
}

// Text held by a hidden field holds up neither another field nor the action
// queued behind it.
TEST_F(MleTest, OthersGoAheadOfAHiddenFieldsText) {
    HWND hidden = WinCreateWindow(HWND_DESKTOP, WC_MLE, "", 0, 0, 0, 300, 200, 0, HWND_TOP, 3303,
                                  nullptr, nullptr);
    append_mle_text(hidden, "held\n");
    append_mle_text(mle, "shown\n");
    append_mle_text(hidden, "held too\n");
    std::string seen;
    post_after_queued_text([&] { seen = shown(mle) + "|" + shown(hidden); });
    test_process_messages();
    EXPECT_EQ(seen, "shown\n|");
    EXPECT_EQ(shown(hidden), "");
    EXPECT_EQ(exported(hidden), "held\nheld too\n");
}

struct LimitCase {
    const char* what;
    std::string input;
    size_t piece;     // appended in pieces of this size
    bool loop_turns;  // the event loop runs after every piece
    bool hidden = false;
};

// The cut in exact bytes, for one small fixture: the records of a run that
// shows nothing (core_tests/mle_records_test.cpp) cut the same text to the
// same lengths. A limit of 40 and twenty lines of 8 bytes keep the first
// line, the marker and the last two lines; two more lines cut again behind
// the marker.
TEST_F(MleTest, PastItsLimitTheCutFallsOnLineStarts) {
    send(MLM_SETTEXTLIMIT, 40);
    std::string lines;
    for (int i = 0; i < 20; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "line %02d\n", i);
        lines += line;
    }
    append_mle_text(mle, lines.c_str());
    EXPECT_EQ(exported(mle), "line 00\n***** 136 bytes left out *****\nline 18\nline 19\n");
    EXPECT_EQ(send(MLM_QUERYTEXTLENGTH), 8u + 31u + 16u);
    append_mle_text(mle, "line 20\nline 21\n");
    EXPECT_EQ(exported(mle), "line 00\n***** 152 bytes left out *****\nline 20\nline 21\n");
}

// Past the limit the field keeps the beginning and the end, in order, with one
// line in between that counts what was left out; nothing else is lost.
TEST_F(MleTest, PastItsLimitTheFieldKeepsBeginningAndEnd) {
    constexpr ULONG limit = 1000;
    const std::string lines = numbered_lines(400);
    const std::string one_line(5000, 'z');
    const LimitCase cases[] = {
        {"all at once", lines, lines.size(), false},
        {"in pieces, the field behind", lines, 61, false},
        {"in pieces, the field keeping up", lines, 61, true},
        {"one line without a break", one_line, 700, true},
        {"hidden, in pieces", lines, 61, true, true},
        {"hidden, one line without a break", one_line, 700, true, true},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        WinShowWindow(mle, !c.hidden);
        send(MLM_SETSEL, 0, send(MLM_QUERYTEXTLENGTH));
        send(MLM_CLEAR);
        EXPECT_EQ(send(MLM_SETTEXTLIMIT, limit), c.what == cases[0].what ? 16u << 20 : limit);
        for (size_t at = 0; at < c.input.size(); at += c.piece) {
            append_mle_text(mle, c.input.substr(at, c.piece).c_str());
            if (c.loop_turns) {
                test_process_messages();
            }
            if (c.hidden) {
                // What the document does not account for is still queued.
                LimitedText in = split_at_marker(shown(mle));
                size_t appended = std::min(at + c.piece, c.input.size());
                EXPECT_LE(appended, in.head.size() + in.left_out + in.tail.size() + limit);
            }
        }
        LimitedText cut = split_at_marker(exported(mle));
        ASSERT_EQ(cut.markers, 1);
        ASSERT_FALSE(cut.head.empty());
        EXPECT_EQ(cut.head.back(), '\n') << "the marker has a line of its own";
        if (c.input == one_line) {
            cut.head.pop_back();  // the marker's own line break
            EXPECT_EQ(cut.head.size(), limit / 4);
        } else {
            EXPECT_GE(cut.head.size(), limit / 4 - 30) << "the beginning is kept";
            EXPECT_EQ(c.input[c.input.size() - cut.tail.size() - 1], '\n')
                << "the end starts with a whole line";
        }
        EXPECT_EQ(cut.head.size() + cut.left_out + cut.tail.size(), c.input.size());
        EXPECT_EQ(c.input.substr(0, cut.head.size()), cut.head);
        EXPECT_EQ(c.input.substr(c.input.size() - cut.tail.size()), cut.tail);
        EXPECT_LE(cut.head.size() + cut.tail.size(), limit);
        EXPECT_GE(cut.tail.size(), limit / 2 - 30) << "the end is kept";
    }
}

// Removing the marker line starts the count afresh; text below the limit is
// never touched.
TEST_F(MleTest, AClearedFieldCountsAfresh) {
    send(MLM_SETTEXTLIMIT, 400);
    const std::string lines = numbered_lines(100);
    append_mle_text(mle, lines.c_str());
    ASSERT_EQ(split_at_marker(exported(mle)).markers, 1);
    send(MLM_SETSEL, 0, send(MLM_QUERYTEXTLENGTH));
    send(MLM_CLEAR);
    append_mle_text(mle, lines.substr(0, 300).c_str());
    EXPECT_EQ(exported(mle), lines.substr(0, 300));
    append_mle_text(mle, lines.substr(300).c_str());
    LimitedText cut = split_at_marker(exported(mle));
    ASSERT_EQ(cut.markers, 1);
    EXPECT_EQ(cut.head.size() + cut.left_out + cut.tail.size(), lines.size());
}

// The bytes the heap has handed out and not had back, under the sanitizers'
// allocator or the C library's.
size_t heap_in_use() {
#ifdef TALVEN_ASAN_ALLOCATOR
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// The panes are cleared before every make and filled again; a field that
// stays open through many such rounds keeps its size. The text a removal
// took out goes for good once undo no longer needs it, whether the whole
// text went or the user removed most of it.
TEST_F(MleTest, AFieldClearedAndFilledAgainKeepsItsSize) {
    const std::string lines = numbered_lines(9999);
    struct Case {
        const char* what;
        bool whole;  // the whole text, as before a make, or the first two thirds
    };
    const Case cases[] = {{"whole text cleared", true}, {"most of the text removed", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND field = WinCreateWindow(HWND_DESKTOP, WC_MLE, "", WS_VISIBLE | MLS_VSCROLL, 0, 0, 300,
                                     200, 0, HWND_TOP, 3301, nullptr, nullptr);
        auto to_field = [field](ULONG msg, ULONG mp1 = 0, ULONG mp2 = 0) {
            return LONGFROMMR(WinSendMsg(field, msg, MPFROMLONG(mp1), MPFROMLONG(mp2)));
        };
        std::string expected;
        size_t after_warm_up = 0;
        for (int round = 1; round <= 20; ++round) {
            ULONG length = to_field(MLM_QUERYTEXTLENGTH);
            ULONG cut = c.whole ? length : length / 3 * 2;
            to_field(MLM_DISABLEREFRESH);
            to_field(MLM_SETSEL, 0, cut);
            to_field(MLM_CLEAR);
            to_field(MLM_SETCHANGED, FALSE);
            to_field(MLM_ENABLEREFRESH);
            expected.erase(0, cut);
            append_mle_text(field, lines.c_str());
            expected += lines;
            ASSERT_EQ(to_field(MLM_QUERYTEXTLENGTH), expected.size()) << "round " << round;
            // By now the queue's spare chunks are all there.
            if (round == 10) {
                after_warm_up = heap_in_use();
            }
        }
        EXPECT_EQ(exported(field), expected);
        // Each round takes out more text than this; kept, it would add up.
        EXPECT_LT(heap_in_use(), after_warm_up + lines.size())
            << "grew by " << heap_in_use() - after_warm_up;
        WinDestroyWindow(field);
    }
}

// Clearing the whole text can still be undone until the next change.
TEST_F(MleTest, AWholeClearCanBeUndone) {
    const std::string lines = numbered_lines(5000);
    append_mle_text(mle, lines.c_str());
    send(MLM_SETSEL, 0, send(MLM_QUERYTEXTLENGTH));
    send(MLM_CLEAR);
    EXPECT_EQ(send(MLM_QUERYTEXTLENGTH), 0u);
    EXPECT_TRUE(send(MLM_UNDO));
    EXPECT_EQ(exported(mle), lines);
    send(MLM_SETSEL, 0, send(MLM_QUERYTEXTLENGTH));
    send(MLM_CLEAR);
    append_mle_text(mle, "next make\n");
    EXPECT_FALSE(send(MLM_UNDO));
    EXPECT_EQ(exported(mle), "next make\n");
}

struct SearchCase {
    const char* what;
    const char* find;
    ULONG flags;
    LONG start;
    BOOL found;
    LONG at;
};

// "Error: one\nerror two\nterror\n": offsets 0, 11 and 21 start the lines.
const SearchCase search_cases[] = {
    {"any case, from the start", "error", 0, 0, TRUE, 0},
    {"case counts", "error", MLFSEARCH_CASESENSITIVE, 0, TRUE, 11},
    {"a whole word only", "error", MLFSEARCH_WHOLEWORD, 12, FALSE, 0},
    {"inside a word", "error", 0, 12, TRUE, 22},
    {"backward before the start", "error", MLFSEARCH_BACKWARD, 22, TRUE, 11},
    {"backward, a whole word", "error", MLFSEARCH_BACKWARD | MLFSEARCH_WHOLEWORD, 30, TRUE, 11},
    {"from the selection's end", "one", 0, -1, FALSE, 0},
    {"backward from the selection's start", "one", MLFSEARCH_BACKWARD, -1, TRUE, 7},
    {"not over a line end", "one\nerror", 0, 0, FALSE, 0},
    {"nothing to find", "", 0, 0, FALSE, 0},
};

TEST_F(MleTest, SearchFindsTheTextAsItsFlagsSay) {
    append("Error: one\nerror two\nterror\n");
    for (const SearchCase& c : search_cases) {
        SCOPED_TRACE(c.what);
        send(MLM_SETSEL, 11, 16);  // the second line's "error"
        MLE_SEARCHDATA request = {c.find, c.start, -1, 0};
        EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_SEARCH, MPFROMLONG(c.flags), MPFROMP(&request))),
                  static_cast<ULONG>(c.found));
        if (c.found) {
            EXPECT_EQ(request.iptFound, c.at);
            EXPECT_EQ(request.cchFound, std::string(c.find).size());
        }
        EXPECT_EQ(send(MLM_QUERYSEL, MLFQS_MINSEL), 11u) << "selected without SELECTMATCH";
    }
}

// With SELECTMATCH the match is selected and scrolled into view.
TEST_F(MleTest, SearchSelectsTheMatchAndShowsIt) {
    append((numbered_lines(400) + "the line to find\n").c_str());
    send(MLM_SETSEL, 0, 0);
    auto* edit = static_cast<QPlainTextEdit*>(find_window(mle)->widget);
    edit->verticalScrollBar()->setValue(0);
    MLE_SEARCHDATA request = {"line to find", 0, -1, 0};
    ASSERT_TRUE(LONGFROMMR(
        WinSendMsg(mle, MLM_SEARCH, MPFROMLONG(MLFSEARCH_SELECTMATCH), MPFROMP(&request))));
    EXPECT_EQ(send(MLM_QUERYSEL, MLFQS_MINSEL), static_cast<ULONG>(request.iptFound));
    EXPECT_EQ(send(MLM_QUERYSEL, MLFQS_MAXSEL), static_cast<ULONG>(request.iptFound + 12));
    test_process_messages();
    EXPECT_GT(edit->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(edit->viewport()->rect().contains(edit->cursorRect()));
}

TEST_F(MleTest, TheSelectedTextComesBackAsBytesCutToTheBuffer) {
    append("caf\xC3\xA9 one\ntwo\n");
    send(MLM_SETSEL, 3, 12);  // "\xC3\xA9 one\ntwo": a character of two bytes and a line end
    char buffer[32] = {};
    EXPECT_EQ(
        LONGFROMMR(WinSendMsg(mle, MLM_QUERYSELTEXT, MPFROMP(buffer), MPFROMLONG(sizeof buffer))),
        10u);
    EXPECT_STREQ(buffer, "\xC3\xA9 one\ntwo");
    char small[4] = {};
    EXPECT_EQ(
        LONGFROMMR(WinSendMsg(mle, MLM_QUERYSELTEXT, MPFROMP(small), MPFROMLONG(sizeof small))),
        10u);
    EXPECT_STREQ(small, "\xC3\xA9 ");
}

TEST_F(MleTest, LinesAreFoundByNumberAndByOffset) {
    append("first\ncaf\xC3\xA9 au lait\n\nlast");
    struct Case {
        ULONG line;
        ULONG start;   // character offset
        ULONG length;  // characters
        std::string bytes;
    } cases[] = {
        {0, 0, 5, "first"}, {1, 6, 12, "caf\xC3\xA9 au lait"}, {2, 19, 0, ""}, {3, 20, 4, "last"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(send(MLM_CHARFROMLINE, c.line), c.start);
        EXPECT_EQ(send(MLM_LINEFROMCHAR, c.start + c.length), c.line);
        EXPECT_EQ(send(MLM_QUERYLINELENGTH, c.line), c.length);
        char buffer[64] = {};
        MLEEXPORT request = {0, sizeof buffer, buffer};
        EXPECT_EQ(
            LONGFROMMR(WinSendMsg(mle, MLM_QUERYLINETEXT, MPFROMLONG(c.line), MPFROMP(&request))),
            c.bytes.size());
        EXPECT_EQ(std::string(buffer, request.count), c.bytes);
    }
    EXPECT_EQ(send(MLM_CHARFROMLINE, 4), 0xFFFFFFFFu) << "past the last line";
    send(MLM_SETSEL, 8, 8);
    EXPECT_EQ(send(MLM_LINEFROMCHAR, 0xFFFFFFFFu), 1u) << "the cursor's line";
    char small[3] = {};
    MLEEXPORT cut = {0, sizeof small, small};
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_QUERYLINETEXT, MPFROMLONG(0), MPFROMP(&cut))), 5u);
    EXPECT_EQ(std::string(small, cut.count), "fir");
}

// E lines get mark 3, W lines mark 2.
ULONG mark_of(const char* text, ULONG length) {
    return length == 0 ? 0 : text[0] == 'E' ? 3 : text[0] == 'W' ? 2 : 0;
}

int red_pixels(HWND field) {
    WindowImage image = test_window_image(field);
    return static_cast<int>(std::count(image.rows.begin(), image.rows.end(), 0xFF0000u));
}

// Appended lines are marked as they go in, and a mark with a colour draws its
// lines in it; the text stays as it was.
TEST_F(MleTest, ClassifiedLinesAreMarkedAndColouredWithoutChangingTheText) {
    ASSERT_TRUE(set_mle_line_classifier(mle, mark_of, nullptr));
    send(MLM_SETMARKCOLOR, 3, static_cast<ULONG>(CLR_RED));
    const char text[] = "plain\nError one\nWarn\nplain\nEnd\n";
    append_mle_text(mle, "plain\nError o");
    append_mle_text(mle, "ne\nWarn\nplain\nEnd\n");
    test_process_messages();
    EXPECT_EQ(exported(mle), text);
    const ULONG marks[] = {0, 3, 2, 0, 3, 0};
    for (ULONG line = 0; line < 6; ++line) {
        EXPECT_EQ(send(MLM_QUERYLINEMARK, line), marks[line]) << line;
    }
    struct Find {
        LONG from;
        BOOL backward;
        LONG found;
        USHORT mask;
    } finds[] = {{-1, FALSE, 1, 0},    {1, FALSE, 2, 0},      {2, FALSE, 4, 0},
                 {4, FALSE, -1, 0},    {-1, TRUE, 4, 0},      {4, TRUE, 2, 0},
                 {1, TRUE, -1, 0},     {1, FALSE, 4, 1 << 3}, {-1, TRUE, 2, 1 << 2},
                 {2, TRUE, -1, 1 << 2}};
    for (const Find& f : finds) {
        EXPECT_EQ(static_cast<LONG>(LONGFROMMR(WinSendMsg(mle, MLM_FINDMARKEDLINE,
                                                          MPFROMLONG(static_cast<ULONG>(f.from)),
                                                          MPFROM2SHORT(f.backward, f.mask)))),
                  f.found)
            << f.from << " " << f.backward << " " << f.mask;
    }
    EXPECT_GT(red_pixels(mle), 0);
    send(MLM_SETMARKCOLOR, 3, static_cast<ULONG>(CLR_DEFAULT));
    EXPECT_EQ(red_pixels(mle), 0);
    EXPECT_EQ(send(MLM_QUERYLINEMARK, 1), 3u) << "the mark stays without a colour";
}

}  // namespace
