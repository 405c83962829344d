#include "ui/fixed_dialogs.h"

#include <cstdio>

#include "language/text_store.h"
#include "platform/pm/dialog.h"
#include "platform/pm/help.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/services.h"

namespace {

constexpr USHORT separator_id = 0xFFFF;

// A one-pixel sunken frame just outside the item.
void draw_panel_frame(HWND dialog, HPS ps, ULONG item) {
    SWP place = {};
    WinQueryWindowPos(WinWindowFromID(dialog, item), &place);
    // The right and top edges of a RECTL lie outside it, hence + 1 on those sides too: an item at
    // x 10 and 100 wide fills pixels 10 to 109, and its frame runs from 9 to 111, drawn on pixels
    // 9 and 110.
    RECTL frame = {place.x - 1, place.y - 1, place.x + place.cx + 1, place.y + place.cy + 1};
    WinDrawBorder(ps, &frame, 1, 1, CLR_DARKGRAY, CLR_WHITE, DB_DEPRESSED);
}

void paint_product_information(HWND dialog) {
    RECTL whole;
    HPS ps = begin_filled_paint(dialog, CLR_PALEGRAY, whole);
    WinDrawBorder(ps, &whole, WinQuerySysValue(HWND_DESKTOP, SV_CXDLGFRAME),
                  WinQuerySysValue(HWND_DESKTOP, SV_CYDLGFRAME), SYSCLR_ACTIVETITLE, 0, 0);
    draw_panel_frame(dialog, ps, product_title_panel);
    draw_panel_frame(dialog, ps, product_text_panel);
    WinEndPaint(ps);
}

MRESULT product_information_procedure(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            centre_dialog(dialog, SWP_MOVE | SWP_ACTIVATE | SWP_ZORDER);
            WinSetDlgItemText(dialog, version_label_item, version_label);
            return MRFROMLONG(FALSE);
        case WM_PAINT:
            paint_product_information(dialog);
            return MRFROMLONG(0);
        // Whatever the command's id, it ends the dialog, so the button, Enter and ESC need no
        // cases of their own.
        case WM_COMMAND:
            WinDismissDlg(dialog, TRUE);
            return MRFROMLONG(0);
        default:
            return WinDefDlgProc(dialog, msg, mp1, mp2);
    }
}

void set_statistic(HWND dialog, ULONG item, ULONG value) {
    char text[16];
    format_statistic(value, text);
    WinSetDlgItemText(dialog, item, text);
}

void init_statistics(HWND dialog) {
    centre_dialog(dialog, SWP_MOVE | SWP_ACTIVATE | SWP_ZORDER);
    WinSetDlgItemText(dialog, version_label_item, version_label);
    set_statistic(dialog, statistics_makefile_size, makefile_image.size);
    set_statistic(dialog, statistics_makefile_alloc, makefile_image.committed);
    set_statistic(dialog, statistics_workarea_size, work_area.size);
    set_statistic(dialog, statistics_workarea_alloc, work_area.committed);
    set_statistic(dialog, statistics_stringtable_size, string_table.size);
    set_statistic(dialog, statistics_stringtable_alloc, string_table.committed);
}

MRESULT statistics_procedure(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            init_statistics(dialog);
            return MRFROMLONG(FALSE);
        case WM_COMMAND:
            if (SHORT1FROMMP(mp1) == DID_OK) {
                WinDismissDlg(dialog, TRUE);
                return MRFROMLONG(0);
            }
            if (SHORT1FROMMP(mp1) == statistics_help_button) {
                // Returns without dismissing, so the dialog stays open beside the help panel.
                send_help_message(HM_DISPLAY_HELP, MPFROMSHORT(panel_statistics),
                                  MPFROMSHORT(HM_RESOURCEID));
                return MRFROMLONG(0);
            }
            break;
        default:
            break;
    }
    return WinDefDlgProc(dialog, msg, mp1, mp2);
}

}  // namespace

void centre_dialog(HWND dialog, ULONG flags) {
    RECTL rectangle = {};
    WinQueryWindowRect(dialog, &rectangle);
    // The rectangle's origin is 0, so xRight is the width: 400 on a screen of 640 gives x = 120.
    // The zero size passed below is ignored only as long as flags has no SWP_SIZE.
    LONG x = (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - rectangle.xRight) / 2;
    LONG y = (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - rectangle.yTop) / 2;
    WinSetWindowPos(dialog, HWND_TOP, x, y, 0, 0, flags);
}

void format_statistic(ULONG value, char (&out)[16]) {
    // The precision counts digits without the prefix, so a 32-bit value takes at most 10
    // characters and the end mark.
    std::snprintf(out, sizeof out, "%#.8lx", static_cast<unsigned long>(value));
}

void add_about_item(HWND frame) {
    HWND system_menu = WinWindowFromID(frame, FID_SYSMENU);
    MENUITEM first = {};
    if (!LONGFROMMR(WinSendMsg(system_menu, MM_QUERYITEMBYPOS, MPFROMLONG(0), MPFROMP(&first)))) {
        return;
    }
    MENUITEM separator = {MIT_END, MIS_SEPARATOR, 0, separator_id, 0, 0};
    WinSendMsg(first.hwndSubMenu, MM_INSERTITEM, MPFROMP(&separator), MPFROMP(nullptr));
    MENUITEM about = {MIT_END, MIS_TEXT, 0, cmd_product_information, 0, 0};
    WinSendMsg(first.hwndSubMenu, MM_INSERTITEM, MPFROMP(&about), MPFROMP("~About..."));
}

void show_product_information(HWND owner) {
    WinDlgBox(HWND_DESKTOP, owner, product_information_procedure, 0, dlg_product_information,
              nullptr);
}

void show_statistics() {
    WinDlgBox(HWND_DESKTOP, client_window, statistics_procedure, 0, dlg_statistics, nullptr);
}
