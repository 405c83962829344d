// Dialogs from templates (modal and modeless), the default dialog procedure
// and the dialog item helpers, message boxes and the standard file dialog.
// A modal dialog or box runs the calling thread's message loop until it is
// dismissed, so posted messages keep being dispatched meanwhile.
#pragma once

#include "platform/pm/controls.h"

constexpr ULONG DID_OK = 1;
constexpr ULONG DID_CANCEL = 2;
constexpr ULONG DID_ERROR = 0xFFFF;

// Creates dialog idDlg of module hmod, sends WM_INITDLG (mp2 = pCreateParams)
// and runs it modally; returns what WinDismissDlg was given, DID_ERROR when the
// dialog cannot be created.
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
// Creates the dialog and shows it (when its template says visible) without
// waiting; returns its handle or 0.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
// Runs a loaded dialog modally until it is dismissed; returns the result.
ULONG WinProcessDlg(HWND hwndDlg);
// Ends a dialog with a result; a modal one returns it from WinDlgBox.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
// The default procedure of dialogs: ESC and the close button send
// WM_COMMAND DID_CANCEL; WM_COMMAND and SC_CLOSE dismiss the dialog.
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
// Copies the item's text (at most cchBufferMax - 1 bytes and a NUL); returns its length.
ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinEnableControl(HWND hwndDlg, ULONG idItem, BOOL fEnable);
// Converts points from dialog units of the dialog's font to pixels
// (fCalcWindowCoords TRUE) or back.
BOOL WinMapDlgPoints(HWND hwndDlg, POINTL* prgwptl, ULONG cwpt, BOOL fCalcWindowCoords);

// ---- Message boxes -------------------------------------------------------

constexpr ULONG MB_OK = 0x0000;
constexpr ULONG MB_OKCANCEL = 0x0001;
constexpr ULONG MB_YESNO = 0x0004;
constexpr ULONG MB_NOICON = 0x0000;
constexpr ULONG MB_INFORMATION = 0x0030;
constexpr ULONG MB_QUERY = 0x0010;
constexpr ULONG MB_WARNING = 0x0020;
constexpr ULONG MB_ERROR = 0x0040;
constexpr ULONG MB_DEFBUTTON1 = 0x0000;
constexpr ULONG MB_DEFBUTTON2 = 0x0100;
constexpr ULONG MB_APPLMODAL = 0x0000;
constexpr ULONG MB_MOVEABLE = 0x4000;

constexpr ULONG MBID_OK = 1;
constexpr ULONG MBID_CANCEL = 2;
constexpr ULONG MBID_YES = 6;
constexpr ULONG MBID_NO = 7;
constexpr ULONG MBID_ERROR = 0xFFFF;

// Shows a modal box with the text and caption and the buttons of flStyle;
// returns the button chosen. MB_DEFBUTTON2 makes the second button the
// default, which is also the answer when boxes go to standard error.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);
// For runs without a user: boxes are not shown but written to standard error
// (as it is when the mode is switched on) as "caption: text", and answered
// with their default button.
void set_boxes_to_stderr(bool on);

// ---- The standard file dialog --------------------------------------------

constexpr ULONG FDS_CENTER = 0x0001;
constexpr ULONG FDS_OPEN_DIALOG = 0x0100;
constexpr ULONG FDS_SAVEAS_DIALOG = 0x0200;

// The file dialog's settings and answer. The chosen file comes back in
// szFullFile as a drive-letter path; lReturn is DID_OK or DID_CANCEL.
struct FILEDLG {
    ULONG cbSize;
    ULONG fl;  // FDS_*
    ULONG ulUser;
    LONG lReturn;
    LONG lSRC;
    PSZ pszTitle;
    PSZ pszOKButton;
    PFNWP pfnDlgProc;
    PSZ pszIType;
    PSZ pszIDrive;
    HMODULE hMod;
    char szFullFile[260];  // on entry an initial name or directory (may be empty)
    LONG x;
    LONG y;
};

// Shows the file dialog modally; returns its window handle (non-zero) when it
// ran, 0 when it could not be shown.
HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, FILEDLG* pfild);
