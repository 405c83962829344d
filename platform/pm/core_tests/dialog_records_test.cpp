// Dialogs as records without Qt: the default dialog procedure's keys and
// closing, dismissing, dialog units, and the dialogs that cannot show.
#include <gtest/gtest.h>

#include "platform/pm/event_loop.h"
#include "platform/pm/window_record.h"

namespace {

MRESULT dialog_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Dispatches what the keys posted; answers the dialog's result.
ULONG run_posted(HMQ hmq, HWND dialog) {
    WinPostQueueMsg(hmq, WM_QUIT, nullptr, nullptr);
    QMSG msg = {};
    while (WinGetMsg(0, &msg, 0, 0, 0)) {
        WinDispatchMsg(0, &msg);
    }
    Window* w = find_window(dialog);
    return w && w->dismissed ? w->result : 0;
}

TEST(PmCoreDialog, KeysAndClosingDismissThroughTheDefaultProcedure) {
    start_window_thread();
    HMQ hmq = WinCreateMsgQueue(0, 0);
    Window* dialog = new_window(WindowKind::user, HWND_DESKTOP, 0, 1, 0);
    dialog->is_dialog = true;
    dialog->proc = dialog_proc;
    Window* ok =
        new_window(WindowKind::button, dialog->hwnd, dialog->hwnd, 17, BS_PUSHBUTTON | BS_DEFAULT);
    struct Case {
        ULONG msg;
        USHORT flags, vk;  // WM_CHAR
        bool ok_enabled;
        ULONG result;  // 0: not dismissed
    };
    const Case cases[] = {
        {WM_CHAR, 0, VK_ESC, true, DID_CANCEL},
        {WM_CHAR, KC_KEYUP, VK_ESC, true, 0},  // a release does nothing
        {WM_CHAR, 0, VK_ENTER, true, 17},      // the default push button
        {WM_CHAR, 0, VK_NEWLINE, false, 0},    // not while it is disabled
        {WM_CLOSE, 0, 0, true, DID_CANCEL},
        {WM_SYSCOMMAND, SC_CLOSE, 0, true, DID_CANCEL},
    };
    for (const Case& c : cases) {
        dialog->dismissed = false;
        ok->enabled = c.ok_enabled;
        if (c.msg == WM_CHAR) {
            WinSendMsg(dialog->hwnd, WM_CHAR, MPFROMSHORT(c.flags), MPFROM2SHORT(0, c.vk));
        } else {
            WinSendMsg(dialog->hwnd, c.msg, MPFROMSHORT(c.flags), nullptr);
        }
        EXPECT_EQ(run_posted(hmq, dialog->hwnd), c.result) << c.msg << " " << c.vk;
    }
    EXPECT_FALSE(WinDismissDlg(ok->hwnd, 1));  // not a dialog

    // Dialog units of the fixed font: 2 pixels across, 2 up.
    POINTL points[1] = {{10, 20}};
    EXPECT_TRUE(WinMapDlgPoints(dialog->hwnd, points, 1, TRUE));
    EXPECT_EQ(points[0].x, 20);
    EXPECT_EQ(points[0].y, 40);
    EXPECT_TRUE(WinMapDlgPoints(dialog->hwnd, points, 1, FALSE));
    EXPECT_EQ(points[0].x, 10);
    EXPECT_EQ(points[0].y, 20);
    EXPECT_FALSE(WinMapDlgPoints(0x7777, points, 1, TRUE));

    // Nothing can show a dialog: a template's dialog fails, the file dialog
    // ends as if cancelled.
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, dialog->hwnd, dialog_proc, 0, 5, nullptr), DID_ERROR);
    FILEDLG fild = {};
    fild.lReturn = DID_OK;
    EXPECT_EQ(WinFileDlg(HWND_DESKTOP, dialog->hwnd, &fild), dialog->hwnd);
    EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_CANCEL));
    EXPECT_EQ(WinFileDlg(HWND_DESKTOP, dialog->hwnd, nullptr), 0u);
    WinDestroyWindow(dialog->hwnd);
}

}  // namespace
