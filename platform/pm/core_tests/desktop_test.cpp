// The desktop's services without Qt: message boxes of an unattended run, the
// dialog item helpers, pointers, alarms, the clipboard and presentation
// spaces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/dos/testing/waiting_thread.h"
#include "platform/pm/event_loop.h"
#include "platform/pm/testing.h"
#include "platform/pm/window_record.h"

namespace {

// Boxes write "caption: text" to the standard error of the moment
// set_boxes_to_stderr was called, even after handle 2 went elsewhere, and
// answer their default button.
TEST(PmCoreDesktop, BoxesOfAnUnattendedRun) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    int saved = ::dup(2);
    ::dup2(pipe_ends[1], 2);
    set_boxes_to_stderr(true);
    ::dup2(saved, 2);  // handle 2 goes back; the boxes keep the pipe
    ::close(saved);
    struct Case {
        ULONG style;
        ULONG answer;
    };
    const Case cases[] = {
        {MB_OK | MB_ERROR, MBID_OK},
        {MB_OKCANCEL, MBID_OK},
        {MB_OKCANCEL | MB_DEFBUTTON2, MBID_CANCEL},
        {MB_YESNO | MB_QUERY, MBID_YES},
        {MB_YESNO | MB_DEFBUTTON2, MBID_NO},
    };
    std::string expected;
    for (const Case& c : cases) {
        std::string text = "style " + std::to_string(c.style);
        EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, text.c_str(), "Talven", 0, c.style), c.answer)
            << text;
        expected += "Talven: " + text + "\n";
    }
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, nullptr, nullptr, 0, MB_OK), MBID_OK);
    expected += ": \n";
    ::close(pipe_ends[1]);
    std::string written(4096, '\0');
    ssize_t n = ::read(pipe_ends[0], written.data(), written.size());
    ASSERT_GT(n, 0);
    written.resize(static_cast<size_t>(n));
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(boxes_to_stderr());
    ::close(pipe_ends[0]);
}

volatile sig_atomic_t interruptions = 0;

void note_interruption(int) {
    interruptions = interruptions + 1;
}

// A signal that arrives while a box waits for room in a full pipe ends that
// write early; the box is written whole once the pipe has room, not dropped.
TEST(PmCoreDesktop, ABoxInterruptedByASignalIsWrittenWhole) {
    if (boxes_to_stderr()) {
        GTEST_SKIP() << "an earlier case of this process holds the boxes' standard error";
    }
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    int saved = ::dup(2);
    ::dup2(ends[1], 2);
    set_boxes_to_stderr(true);
    ::dup2(saved, 2);
    ::close(saved);
    // Filled to the brim, so that the box's write must wait.
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    std::string filler;
    for (;;) {
        char byte = '.';
        if (::write(ends[1], &byte, 1) != 1) {
            break;
        }
        filler += byte;
    }
    ::fcntl(ends[1], F_SETFL, 0);
    ::close(ends[1]);  // the boxes' copy is the one writer left
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);

    struct sigaction interrupting {};
    interrupting.sa_handler = note_interruption;  // no SA_RESTART: the write ends with EINTR
    sigemptyset(&interrupting.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGUSR1, &interrupting, &before), 0);
    pid_t writer = static_cast<pid_t>(::syscall(SYS_gettid));
    pthread_t writer_thread = ::pthread_self();
    std::atomic<bool> box_returned{false};
    std::string received;
    std::thread reader([&] {
        while (system_call_waited_in(writer) != SYS_write) {
            sched_yield();
        }
        ::pthread_kill(writer_thread, SIGUSR1);
        while (interruptions == 0) {
            sched_yield();
        }
        char buffer[4096];
        for (;;) {
            bool returned = box_returned.load();
            ssize_t n = ::read(ends[0], buffer, sizeof buffer);
            if (n > 0) {
                received.append(buffer, static_cast<size_t>(n));
            } else if (returned) {
                break;
            } else {
                sched_yield();
            }
        }
    });
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, "the text", "Talven", 0, MB_OK), MBID_OK);
    box_returned = true;
    reader.join();
    ::sigaction(SIGUSR1, &before, nullptr);
    ::close(ends[0]);
    EXPECT_EQ(interruptions, 1);
    EXPECT_EQ(received.size(), filler.size() + 17);
    EXPECT_EQ(received.substr(filler.size()), "Talven: the text\n");
}

TEST(PmCoreDesktop, DialogItemsPointersAlarmsClipboard) {
    start_window_thread();
    WinCreateMsgQueue(0, 0);
    Window* dialog = new_window(WindowKind::user, HWND_DESKTOP, 0, 1, 0);
    Window* field = new_window(WindowKind::entry, dialog->hwnd, dialog->hwnd, 7, 0);
    EXPECT_TRUE(WinSetDlgItemText(dialog->hwnd, 7, "one.mak"));
    char buffer[16] = "x";
    EXPECT_EQ(WinQueryDlgItemText(dialog->hwnd, 7, sizeof buffer, buffer), 7u);
    EXPECT_STREQ(buffer, "one.mak");
    EXPECT_EQ(WinQueryDlgItemText(dialog->hwnd, 8, sizeof buffer, buffer), 0u);  // no such item
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(WinSetDlgItemText(dialog->hwnd, 8, "gone"));
    EXPECT_TRUE(WinEnableControl(dialog->hwnd, 7, FALSE));
    EXPECT_FALSE(WinIsWindowEnabled(field->hwnd));

    EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE), HPOINTER{SPTR_WAIT});
    EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, 999, FALSE), 0u);
    EXPECT_TRUE(WinSetPointer(HWND_DESKTOP, SPTR_WAIT));
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), HPOINTER{SPTR_WAIT});
    EXPECT_TRUE(WinSetPointer(HWND_DESKTOP, SPTR_ARROW));
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), HPOINTER{SPTR_ARROW});

    test_clear_alarms();
    EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_ERROR));
    EXPECT_FALSE(WinAlarm(HWND_DESKTOP, 77));
    EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_NOTE));
    EXPECT_EQ(test_alarms(), (std::vector<ULONG>{WA_ERROR, WA_NOTE}));  // recorded for tests

    EXPECT_TRUE(WinOpenClipbrd(0));
    EXPECT_FALSE(WinOpenClipbrd(0));  // open already
    EXPECT_EQ(WinEnumClipbrdFmts(0, 0), 0u);
    EXPECT_TRUE(WinCloseClipbrd(0));
    EXPECT_FALSE(WinCloseClipbrd(0));
    WinDestroyWindow(dialog->hwnd);
}

// Without the layer that shows windows a space draws nothing and measures a
// fixed font, as the program asks when it lays out its panes.
TEST(PmCoreDesktop, PresentationSpacesMeasureAFixedFont) {
    start_window_thread();
    WinCreateMsgQueue(0, 0);
    Window* w = new_window(WindowKind::user, HWND_DESKTOP, 0, 1, 0);
    HPS ps = WinGetPS(w->hwnd);
    ASSERT_NE(ps, 0u);
    FONTMETRICS metrics = {};
    EXPECT_FALSE(GpiQueryFontMetrics(ps, sizeof metrics - 1, &metrics));  // too small
    ASSERT_TRUE(GpiQueryFontMetrics(ps, sizeof metrics, &metrics));
    EXPECT_EQ(metrics.lMaxBaselineExt, 16);
    EXPECT_EQ(metrics.lMaxDescender, 4);
    EXPECT_EQ(metrics.lAveCharWidth, 8);
    // A space for queries draws nothing, but the position moves past the text.
    POINTL at = {10, 5};
    EXPECT_TRUE(GpiSetCurrentPosition(ps, &at));
    EXPECT_TRUE(GpiSetColor(ps, CLR_RED));
    EXPECT_EQ(GpiCharString(ps, 3, "abc"), 0);
    // The fixed font's box: 8 pixels a character, the ascender above the
    // baseline and the descender below it.
    POINTL box[TXTBOX_COUNT] = {};
    ASSERT_TRUE(GpiQueryTextBox(ps, 3, "abc", TXTBOX_COUNT, box));
    EXPECT_EQ(box[TXTBOX_CONCAT].x, 24);
    EXPECT_EQ(box[TXTBOX_TOPRIGHT].x, 24);
    EXPECT_EQ(box[TXTBOX_TOPLEFT].y, 12);
    EXPECT_EQ(box[TXTBOX_BOTTOMLEFT].y, -4);
    EXPECT_FALSE(GpiQueryTextBox(ps, 3, nullptr, TXTBOX_COUNT, box));
    RECTL rect = {0, 0, 4, 4};
    EXPECT_FALSE(WinFillRect(ps, &rect, CLR_RED));
    EXPECT_FALSE(WinDrawBorder(ps, &rect, 1, 1, CLR_BLACK, CLR_WHITE, 0));
    EXPECT_TRUE(WinReleasePS(ps));
    EXPECT_FALSE(WinReleasePS(ps));  // gone
    EXPECT_FALSE(GpiQueryFontMetrics(ps, sizeof metrics, &metrics));
    EXPECT_EQ(GpiCharString(ps, 3, "abc"), 0);

    RECTL update = {1, 2, 3, 4};
    HPS painting = WinBeginPaint(w->hwnd, 0, &update);
    ASSERT_NE(painting, 0u);
    EXPECT_EQ(update.xRight, 0);  // nothing is being painted
    EXPECT_EQ(update.yTop, 0);
    EXPECT_TRUE(WinEndPaint(painting));
    EXPECT_EQ(WinGetPS(0x7777), 0u);
    WinDestroyWindow(w->hwnd);
}

}  // namespace
