// Dialogs as records: the default dialog procedure, dismissing a dialog and
// dialog units. The layer that shows windows runs dialogs and the file dialog
// (see Dialogs); without it none can show.
#include "platform/pm/event_loop.h"
#include "platform/pm/window_record.h"

namespace {

// The functions of the layer that shows windows. They are unset until set_dialogs is called, so
// each is tested before it is used.
Dialogs shown_by;

// The fixed font's dialog units (see Drawing): a quarter of its 8 pixel
// width and an eighth of its 16 pixel height.
constexpr LONG fixed_unit_x_times4 = 8, fixed_unit_y_times8 = 16;

bool enabled_push_button(const Window* c) {
    return c->kind == WindowKind::button && (c->style & 0x000F) == BS_PUSHBUTTON &&
           WinIsWindowEnabled(c->hwnd);
}

// Enter presses the push button that has the focus, so that Enter on Cancel
// cancels; with the focus elsewhere it presses the default button.
Window* button_pressed_by_enter(HWND dialog) {
    Window* focus = find_window(WinQueryFocus(HWND_DESKTOP));
    if (focus && focus->parent == dialog && enabled_push_button(focus)) {
        return focus;
    }
    for (Window* c : children_of(dialog)) {
        if ((c->style & BS_DEFAULT) && enabled_push_button(c)) {
            return c;
        }
    }
    return nullptr;
}

}  // namespace

// Replaces the whole set at once: a function missing in the new one is off afterwards.
void set_dialogs(const Dialogs& given) {
    shown_by = given;
}

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
    if (!shown_by.dialog_box) {
        return DID_ERROR;
    }
    return shown_by.dialog_box(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
}

// Without the layer that shows windows no dialog is made.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
    if (!shown_by.load_dialog) {
        return 0;
    }
    return shown_by.load_dialog(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
}

// Stores the result, marks the dialog as ended and hides it. The window is not destroyed:
// run_dialog sees the mark and reads the result once its loop ends. Returns FALSE for a window
// that is not a dialog.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
    Window* w = find_window(hwndDlg);
    if (!w || !w->is_dialog) {
        return FALSE;
    }
    w->result = usResult;
    w->dismissed = true;
    if (shown_by.hide_dismissed) {
        shown_by.hide_dismissed(w);
    }
    return TRUE;
}

MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* w = find_window(hwndDlg);
    if (!w) {
        return nullptr;
    }
    switch (msg) {
        case WM_INITDLG:
            return MRFROMLONG(FALSE);
        case WM_CHAR: {
            USHORT flags = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2);
            if (flags & KC_KEYUP) {
                return MRFROMLONG(FALSE);
            }
            if (vk == VK_ESC) {
                WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL),
                           MPFROM2SHORT(CMDSRC_OTHER, FALSE));
                return MRFROMLONG(TRUE);
            }
            if (vk == VK_NEWLINE || vk == VK_ENTER) {
                if (Window* button = button_pressed_by_enter(hwndDlg)) {
                    WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(static_cast<USHORT>(button->id)),
                               MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
                    return MRFROMLONG(TRUE);
                }
            }
            return MRFROMLONG(FALSE);
        }
        case WM_SYSCOMMAND:
            if (SHORT1FROMMP(mp1) == SC_CLOSE) {
                WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL),
                           MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            }
            return nullptr;
        case WM_CLOSE:
            WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL),
                       MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return nullptr;
        case WM_COMMAND:
            WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1));
            return nullptr;
        default:
            return WinDefWindowProc(hwndDlg, msg, mp1, mp2);
    }
}

BOOL WinMapDlgPoints(HWND hwndDlg, POINTL* prgwptl, ULONG cwpt, BOOL fCalcWindowCoords) {
    Window* w = find_window(hwndDlg);
    if (!w || !prgwptl) {
        return FALSE;
    }
    LONG ux = fixed_unit_x_times4, uy = fixed_unit_y_times8;
    // The layer puts the units of the dialog's real font in place of the fixed ones. It fails for
    // a window without a widget.
    if (shown_by.dialog_units && !shown_by.dialog_units(w, ux, uy)) {
        return FALSE;
    }
    // Both are divisors when pixels are turned back into units.
    if (ux <= 0 || uy <= 0) {
        return FALSE;
    }
    for (ULONG i = 0; i < cwpt; ++i) {
        POINTL& p = prgwptl[i];
        if (fCalcWindowCoords) {
            // Both ways round toward zero, so a round trip can lose a unit: at a width of 7, 50
            // units give 350 / 4 = 87 pixels, and 87 * 4 / 7 gives 49.
            p = POINTL{p.x * ux / 4, p.y * uy / 8};
        } else {
            p = POINTL{p.x * 4 / ux, p.y * 8 / uy};
        }
    }
    return TRUE;
}

HWND WinFileDlg(HWND /*hwndParent*/, HWND hwndOwner, FILEDLG* pfild) {
    // Refused before anything is written to pfild, so after a 0 its lReturn says nothing.
    if (!pfild || !on_gui_thread()) {
        return 0;
    }
    if (shown_by.file_dialog) {
        return shown_by.file_dialog(hwndOwner, pfild);
    }
    // Nobody can answer: the dialog ends as if cancelled.
    pfild->lReturn = static_cast<LONG>(DID_CANCEL);
    pfild->lSRC = 0;
    return hwndOwner ? hwndOwner : HWND_DESKTOP;
}
