// The desktop's small services: message boxes, the dialog item helpers,
// pointers, alarms and the clipboard. The layer that shows windows shows
// them (see Desktop); without it they are answered here.
#include "platform/pm/desktop.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <mutex>

#include "platform/dos/files.h"
#include "platform/pm/resource.h"
#include "platform/pm/testing.h"
#include "platform/pm/window_record.h"

namespace {

// Empty until set_desktop fills it. Each service tests the member it needs and otherwise answers
// by itself.
Desktop shown_by;
bool stderr_boxes = false;
// Stays -1 until boxes are first sent to stderr, then is kept even when they are switched off
// again.
int stderr_copy = -1;

// Guards both the current pointer and the handle counter. It is released before a desktop callback
// runs, so a callback may call WinQueryPointer without deadlock.
std::mutex pointer_lock;
HPOINTER current_pointer = SPTR_ARROW;
HPOINTER next_pointer = 0x100;  // past the system pointers

std::mutex alarm_lock;
std::vector<ULONG> alarms;  // every alarm, for the test interface

std::mutex clipboard_lock;
// One flag for the whole process; it does not record who opened the clipboard.
bool clipboard_open = false;

}  // namespace

void set_desktop(const Desktop& given) {
    shown_by = given;
}

// An unknown icon gives 0 and uses up no handle. Otherwise the handles count up, 0x100 and then
// 0x101, and are given out whether or not a desktop is there to load the image.
HPOINTER WinLoadPointer(HWND /*hwndDesktop*/, HMODULE hmod, ULONG idres) {
    const ImageTemplate* icon = find_icon_resource(hmod, idres);
    if (!icon) {
        return 0;
    }
    HPOINTER handle = 0;
    {
        std::lock_guard<std::mutex> guard(pointer_lock);
        handle = next_pointer++;
    }
    if (shown_by.load_pointer) {
        shown_by.load_pointer(handle, *icon);
    }
    return handle;
}

// ---- Message boxes -------------------------------------------------------------

void set_boxes_to_stderr(bool on) {
    stderr_boxes = on;
    // Boxes go to the standard error of this moment, even while a session
    // start has handle 2 redirected into its pipe.
    if (on && stderr_copy < 0) {
        // Takes the lowest free descriptor from 3 up and closes it on exec, so started programs do
        // not inherit it. If this fails the value stays -1: boxes go to handle 2, and the next
        // switch-on tries again.
        stderr_copy = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    }
}

bool boxes_to_stderr() {
    return stderr_boxes;
}

void write_box_to_stderr(const std::string& caption, const std::string& text) {
    std::fflush(stderr);
    std::string line = caption + ": " + text + "\n";
    write_all(stderr_copy >= 0 ? stderr_copy : 2, line.data(), line.size());
}

// The low four bits choose the button set and MB_DEFBUTTON2 chooses its second button: MB_YESNO
// with it gives MBID_NO, without it MBID_YES. Sets not listed answer MBID_OK whatever the default
// button.
ULONG default_box_answer(ULONG style) {
    bool second = (style & MB_DEFBUTTON2) != 0;
    switch (style & 0x000F) {
        case MB_OKCANCEL:
            return second ? MBID_CANCEL : MBID_OK;
        case MB_YESNO:
            return second ? MBID_NO : MBID_YES;
        default:
            return MBID_OK;
    }
}

// A desktop's answer is final and nothing is written here. Without one the call never waits: it
// writes the box if asked to and returns the default button. Null texts count as empty.
ULONG WinMessageBox(HWND /*hwndParent*/, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption,
                    ULONG /*idWindow*/, ULONG flStyle) {
    std::string text = pszText ? pszText : "";
    std::string caption = pszCaption ? pszCaption : "";
    if (shown_by.message_box) {
        return shown_by.message_box(hwndOwner, caption, text, flStyle);
    }
    if (stderr_boxes) {
        write_box_to_stderr(caption, text);
    }
    return default_box_answer(flStyle);
}

// ---- Dialog items --------------------------------------------------------------

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
    return WinSetWindowText(WinWindowFromID(hwndDlg, idItem), pszText);
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer) {
    HWND item = WinWindowFromID(hwndDlg, idItem);
    if (!item) {
        // A missing item leaves an empty string, so the caller does not read old buffer contents;
        // a null or zero-sized buffer is not touched.
        if (pchBuffer && cchBufferMax > 0) {
            pchBuffer[0] = '\0';
        }
        return 0;
    }
    return static_cast<ULONG>(WinQueryWindowText(item, cchBufferMax, pchBuffer));
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinSendMsg(WinWindowFromID(hwndDlg, idItem), msg, mp1, mp2);
}

BOOL WinEnableControl(HWND hwndDlg, ULONG idItem, BOOL fEnable) {
    return WinEnableWindow(WinWindowFromID(hwndDlg, idItem), fEnable);
}

// ---- Pointers and alarms -------------------------------------------------------

HPOINTER WinQuerySysPointer(HWND /*hwndDesktop*/, LONG iptr, BOOL /*fCopy*/) {
    return iptr == SPTR_ARROW || iptr == SPTR_TEXT || iptr == SPTR_WAIT || iptr == SPTR_SIZENS
               ? static_cast<HPOINTER>(iptr)
               : 0;
}

BOOL WinSetPointer(HWND /*hwndDesktop*/, HPOINTER hptrNew) {
    {
        std::lock_guard<std::mutex> guard(pointer_lock);
        // Stored before the desktop is told, so a query made from the callback already sees the
        // new pointer.
        current_pointer = hptrNew;
    }
    if (shown_by.show_pointer) {
        shown_by.show_pointer(hptrNew);
    }
    return TRUE;
}

HPOINTER WinQueryPointer(HWND /*hwndDesktop*/) {
    std::lock_guard<std::mutex> guard(pointer_lock);
    return current_pointer;
}

BOOL WinAlarm(HWND /*hwndDesktop*/, ULONG rgfType) {
    // Unknown types are refused before they are recorded or sounded.
    if (rgfType != WA_WARNING && rgfType != WA_NOTE && rgfType != WA_ERROR) {
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(alarm_lock);
        alarms.push_back(rgfType);
    }
    if (shown_by.alarm) {
        shown_by.alarm(rgfType);
    }
    return TRUE;
}

const std::vector<ULONG>& test_alarms() {
    // This is the live list, not a copy: later alarms and a clear show through it.
    return alarms;
}

void test_clear_alarms() {
    std::lock_guard<std::mutex> guard(alarm_lock);
    alarms.clear();
}

// ---- Clipboard -----------------------------------------------------------------

BOOL WinOpenClipbrd(HAB /*hab*/) {
    std::lock_guard<std::mutex> guard(clipboard_lock);
    // A second open fails at once instead of waiting for the close.
    if (clipboard_open) {
        return FALSE;
    }
    clipboard_open = true;
    return TRUE;
}

BOOL WinCloseClipbrd(HAB /*hab*/) {
    std::lock_guard<std::mutex> guard(clipboard_lock);
    // The old state is the answer, so closing twice gives TRUE and then FALSE.
    bool was_open = clipboard_open;
    clipboard_open = false;
    return was_open ? TRUE : FALSE;
}

ULONG WinEnumClipbrdFmts(HAB /*hab*/, ULONG fmt) {
    // Without a desktop the answer is 0, which ends the enumeration as if the clipboard were
    // empty.
    return shown_by.clipboard_formats ? shown_by.clipboard_formats(fmt) : 0;
}
