#include <vector>

#include "platform/pm/test_fixture.h"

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

    HWND mle = 0;
};

TEST_F(MleTest, EveryByteComesBackAndLineEndsBecomeOneNewline) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain\n", "plain\n"},
        {"\xe4\xf6\xfc\xff\x80\x01\x7f", "\xe4\xf6\xfc\xff\x80\x01\x7f"},
        {"dos\r\nline\r\n", "dos\nline\n"},
        {"lone\rcr", "lone\ncr"},
    };
    for (const Case& c : cases) {
        send(MLM_SETSEL, 0, send(MLM_QUERYTEXTLENGTH));
        send(MLM_CLEAR);
        insert(c.in.c_str());
        EXPECT_EQ(text(), c.out);
        EXPECT_EQ(send(MLM_QUERYTEXTLENGTH), c.out.size());
    }
}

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

}  // namespace
