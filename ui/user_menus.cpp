#include "ui/user_menus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "language/names.h"
#include "language/shell.h"
#include "language/text_store.h"
#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/services.h"

namespace {

// The cast keeps 16 bits, so callers that create items or boxes check the id against
// largest_user_menu_id first: 57535 gives 65535, but 57536 would give 0.
USHORT item_id_of(ULONG menu_id) {
    return static_cast<USHORT>(first_user_menu_command + menu_id);
}

HWND find_menus_pulldown() {
    return find_pulldown(menu_menus);
}

void report_id_too_large(const char* what, const char* text) {
    char line[600];
    // The label is cut at 500 characters so that the text before it and the closing line break
    // still fit in 600.
    std::snprintf(line, sizeof line, "%s id above %lu -> %.500s\n", what,
                  static_cast<unsigned long>(largest_user_menu_id), text);
    append_output(status_pane, line);
}

// An option whose check box id would not fit could not store its clicks.
void report_options_too_large(ULONG menu_id) {
    ULONG count = 0, option_id = 0;
    Entry* option = nullptr;
    // This call is made for the count alone; its result is ignored because a menu without options
    // is no error, just an empty loop.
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
    // MIT_END appends, which is why a menu that is loaded again moves to the end of the pull-down.
    MENUITEM item = {MIT_END, MIS_TEXT, 0, item_id_of(menu_id), 0, 0};
    WinSendMsg(pulldown, MM_INSERTITEM, MPFROMP(&item), MPFROMP(title));
}

// The states of the records the dialog's boxes change, as they were when it
// opened: Cancel puts them back. One dialog is open at a time (it is modal).
struct SavedState {
    Entry* record;
    ULONG state;
};
std::vector<SavedState> states_at_open;

void save_state_of(ULONG option_id) {
    Entry* record = nullptr;
    if (find_menu_record(option_id, record)) {
        states_at_open.push_back({record, record_state(*record)});
    }
}

void restore_states_at_open() {
    for (const SavedState& saved : states_at_open) {
        set_record_state(*saved.record, saved.state);
    }
}

// The width in pixels that the text takes in the dialog's font, and the
// height of a line of it.
LONG text_width(HWND dialog, const char* text) {
    HPS ps = WinGetPS(dialog);
    POINTL box[TXTBOX_COUNT] = {};
    GpiQueryTextBox(ps, static_cast<LONG>(std::strlen(text)), text, TXTBOX_COUNT, box);
    WinReleasePS(ps);
    return box[TXTBOX_CONCAT].x;
}

LONG line_height(HWND dialog) {
    HPS ps = WinGetPS(dialog);
    FONTMETRICS metrics = {};
    GpiQueryFontMetrics(ps, sizeof metrics, &metrics);
    WinReleasePS(ps);
    return metrics.lMaxBaselineExt;
}

// How wide the check boxes are: 120 dialog units, or wider so that the
// longest label shows whole beside its box.
LONG option_box_width(HWND dialog, ULONG menu_id, LONG least) {
    ULONG count = 0, option_id = 0;
    Entry* option = nullptr;
    nth_menu_option(menu_id, option_id, option, 0, count);
    LONG width = least;
    for (ULONG i = 0; i < count; ++i) {
        if (nth_menu_option(menu_id, option_id, option, i, count) &&
            option_id <= largest_user_menu_id) {
            width = std::max(width,
                             text_width(dialog, record_label(*option)) + 2 * line_height(dialog));
        }
    }
    return width;
}

// One check box per option of the menu, from the bottom up just above the Ok
// button; the dialog grows by one check box height for each. Answers the
// size the boxes take: their width and their added height.
POINTL add_option_boxes(HWND dialog, ULONG menu_id) {
    ULONG count = 0, option_id = 0;
    Entry* option = nullptr;
    nth_menu_option(menu_id, option_id, option, 0, count);
    POINTL size = {120, 10};
    WinMapDlgPoints(dialog, &size, 1, TRUE);
    size.x = option_box_width(dialog, menu_id, size.x);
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
        save_state_of(option_id);
    }
    return POINTL{size.x, added_height};
}

// Wide enough for the boxes with the template's margins on both sides, and
// for the title beside the title bar's icon and buttons; never wider than
// the screen.
LONG options_dialog_width(HWND dialog, LONG template_width, LONG boxes_width, const char* title,
                          LONG screen_cx) {
    POINTL margins = {8, 0};
    WinMapDlgPoints(dialog, &margins, 1, TRUE);
    LONG for_title = text_width(dialog, title) * 6 / 5 + 6 * line_height(dialog);
    LONG width = std::max({template_width, boxes_width + margins.x, for_title});
    return std::min(width, screen_cx);
}

void init_options_dialog(HWND dialog, const Entry* record) {
    states_at_open.clear();
    if (record == nullptr) {
        return;
    }
    LONG screen_cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG screen_cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    RECTL rectangle = {};
    WinQueryWindowRect(dialog, &rectangle);
    LONG width = rectangle.xRight - rectangle.xLeft;
    LONG height = rectangle.yTop - rectangle.yBottom;
    POINTL boxes = add_option_boxes(dialog, record_menu_id(*record));
    height += boxes.y;
    width = options_dialog_width(dialog, width, boxes.y > 0 ? boxes.x : 0, record_label(*record),
                                 screen_cx);
    WinSetWindowPos(dialog, HWND_TOP, (screen_cx - width) / 2, (screen_cy - height) / 2, width,
                    height, SWP_SIZE | SWP_MOVE | SWP_ACTIVATE);
    WinSetWindowText(dialog, record_label(*record));
}

// Every click is stored at once, so leaving with ESC keeps it.
void store_option_state(HWND dialog, USHORT control) {
    Entry* record = nullptr;
    // Lower ids belong to the dialog's other controls, such as Ok, and have no record. Box 8011
    // leads to id 11, and the first record with that id is the one changed.
    if (control < first_user_menu_command ||
        !find_menu_record(control - first_user_menu_command, record)) {
        return;
    }
    MRESULT check = WinSendDlgItemMsg(dialog, control, BM_QUERYCHECK, MPFROMLONG(0), MPFROMLONG(0));
    // The box's own state replaces the old number, so an option that began as 65536 holds 0 or 1
    // after a click.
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
    // Only whether the item exists matters here; the data written to item is not used.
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
        if (LONGFROMMR(
                WinSendMsg(pulldown, MM_QUERYITEMBYPOS, MPFROMLONG(position), MPFROMP(&item))) &&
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
        // Reported at load time, so the line appears even if this menu's dialog is never opened.
        report_options_too_large(menu_id);
        // Removing comes before inserting: the other way round, the pull-down would hold two items
        // with one id. It also means that of two menus with the same id, the later one's title is
        // shown.
        remove_user_menu_item(menu_id);
        insert_menu_item(menu_id, record_label(*record));
    }
}

void open_user_menu(ULONG menu_id) {
    Entry* record = nullptr;
    // The record is looked up at the moment of the choice, since an item can outlast the makefile
    // that defined it.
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
            // The Cancel button puts the states back; ESC and the close
            // button leave them as the clicks made them.
            if (SHORT1FROMMP(mp1) == DID_CANCEL && SHORT1FROMMP(mp2) == CMDSRC_PUSHBUTTON) {
                restore_states_at_open();
                WinDismissDlg(dialog, FALSE);
                return MRFROMLONG(0);
            }
            break;
        default:
            break;
    }
    return WinDefDlgProc(dialog, msg, mp1, mp2);
}
