#include "ui/user_menus.h"

#include <cstdio>

#include "language/names.h"
#include "language/shell.h"
#include "language/text_store.h"
#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/services.h"

namespace {

USHORT item_id_of(ULONG menu_id) {
    return static_cast<USHORT>(first_user_menu_command + menu_id);
}

HWND find_menus_pulldown() {
    return find_pulldown(menu_menus);
}

void report_id_too_large(const char* what, const char* text) {
    char line[600];
    std::snprintf(line, sizeof line, "%s id above %lu -> %.500s\n", what,
                  static_cast<unsigned long>(largest_user_menu_id), text);
    append_output(status_pane, line);
}

// An option whose check box id would not fit could not store its clicks.
void report_options_too_large(ULONG menu_id) {
    ULONG count = 0, option_id = 0;
    Entry* option = nullptr;
    nth_menu_option(menu_id, option_id, option, 0, count);
    for (ULONG i = 0; i < count; ++i) {
        if (nth_menu_option(menu_id, option_id, option, i, count) &&
            option_id > largest_user_menu_id) {
            report_id_too_large("Option", record_label(*option));
        }
    }
}

void insert_menu_item(ULONG menu_id, const char* title) {
    HWND pulldown = find_menus_pulldown();
    MENUITEM item = {MIT_END, MIS_TEXT, 0, item_id_of(menu_id), 0, 0};
    WinSendMsg(pulldown, MM_INSERTITEM, MPFROMP(&item), MPFROMP(title));
}

// One check box per option of the menu, from the bottom up just above the Ok
// button; the dialog grows by one check box height for each.
LONG add_option_boxes(HWND dialog, ULONG menu_id) {
    ULONG count = 0, option_id = 0;
    Entry* option = nullptr;
    nth_menu_option(menu_id, option_id, option, 0, count);
    POINTL size = {120, 10};
    WinMapDlgPoints(dialog, &size, 1, TRUE);
    LONG added_height = 0;
    LONG placed = 0;
    for (ULONG i = 0; i < count; ++i) {
        if (!nth_menu_option(menu_id, option_id, option, i, count) ||
            option_id > largest_user_menu_id) {
            continue;
        }
        added_height += size.y;
        POINTL at = {4, 20 + 10 * placed++};
        WinMapDlgPoints(dialog, &at, 1, TRUE);
        HWND box = WinCreateWindow(dialog, WC_BUTTON, record_label(*option),
                                   WS_VISIBLE | BS_AUTOCHECKBOX, at.x, at.y, size.x, size.y, dialog,
                                   HWND_TOP, item_id_of(option_id), nullptr, nullptr);
        // Any state but 0 is checked for ^get, so the box shows it checked too.
        WinSendMsg(box, BM_SETCHECK, MPFROMSHORT(record_state(*option) != 0 ? 1 : 0),
                   MPFROMLONG(0));
    }
    return added_height;
}

void init_options_dialog(HWND dialog, const Entry* record) {
    if (record == nullptr) {
        return;
    }
    LONG screen_cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG screen_cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    RECTL rectangle = {};
    WinQueryWindowRect(dialog, &rectangle);
    LONG width = rectangle.xRight - rectangle.xLeft;
    LONG height = rectangle.yTop - rectangle.yBottom;
    height += add_option_boxes(dialog, record_menu_id(*record));
    WinSetWindowPos(dialog, HWND_TOP, (screen_cx - width) / 2, (screen_cy - height) / 2, width,
                    height, SWP_SIZE | SWP_MOVE | SWP_ACTIVATE);
    WinSetWindowText(dialog, record_label(*record));
}

// Every click is stored at once, so leaving with ESC keeps it.
void store_option_state(HWND dialog, USHORT control) {
    Entry* record = nullptr;
    if (control < first_user_menu_command ||
        !find_menu_record(control - first_user_menu_command, record)) {
        return;
    }
    MRESULT check = WinSendDlgItemMsg(dialog, control, BM_QUERYCHECK, MPFROMLONG(0), MPFROMLONG(0));
    set_record_state(*record, SHORT1FROMMR(check));
}

}  // namespace

void remove_user_menu_item(ULONG menu_id) {
    HWND pulldown = find_menus_pulldown();
    if (pulldown == 0) {
        return;
    }
    MENUITEM item = {};
    USHORT id = item_id_of(menu_id);
    if (LONGFROMMR(WinSendMsg(pulldown, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), MPFROMP(&item)))) {
        WinSendMsg(pulldown, MM_DELETEITEM, MPFROM2SHORT(id, TRUE), MPFROMLONG(0));
    }
}

void remove_all_user_menu_items() {
    HWND pulldown = find_menus_pulldown();
    if (pulldown == 0) {
        return;
    }
    ULONG count = LONGFROMMR(WinSendMsg(pulldown, MM_QUERYITEMCOUNT, nullptr, nullptr));
    for (ULONG position = count; position-- > 0;) {
        MENUITEM item = {};
        if (LONGFROMMR(WinSendMsg(pulldown, MM_QUERYITEMBYPOS, MPFROMLONG(position),
                                  MPFROMP(&item))) &&
            item.id >= first_user_menu_command) {
            WinSendMsg(pulldown, MM_DELETEITEM, MPFROM2SHORT(item.id, FALSE), MPFROMLONG(0));
        }
    }
}

void rebuild_user_menus() {
    ULONG count = 0, menu_id = 0;
    Entry* record = nullptr;
    nth_menu(menu_id, record, 0, count);
    for (ULONG i = 0; i < count; ++i) {
        if (!nth_menu(menu_id, record, i, count)) {
            continue;
        }
        // Its item id would wrap round onto another command's.
        if (menu_id > largest_user_menu_id) {
            report_id_too_large("Menu", record_label(*record));
            continue;
        }
        report_options_too_large(menu_id);
        remove_user_menu_item(menu_id);
        insert_menu_item(menu_id, record_label(*record));
    }
}

void open_user_menu(ULONG menu_id) {
    Entry* record = nullptr;
    if (find_menu_record(menu_id, record)) {
        WinDlgBox(HWND_DESKTOP, client_window, options_dialog_procedure, 0, dlg_user_menu_options,
                  record);
    }
}

MRESULT options_dialog_procedure(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            init_options_dialog(dialog, static_cast<const Entry*>(PVOIDFROMMP(mp2)));
            return MRFROMLONG(FALSE);
        case WM_CONTROL:
            store_option_state(dialog, SHORT1FROMMP(mp1));
            return MRFROMLONG(0);
        case WM_COMMAND:
            if (SHORT1FROMMP(mp1) == DID_OK) {
                WinDismissDlg(dialog, TRUE);
                return MRFROMLONG(0);
            }
            break;
        default:
            break;
    }
    return WinDefDlgProc(dialog, msg, mp1, mp2);
}
