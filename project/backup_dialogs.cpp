#include "project/backup_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "language/diagnostics.h"
#include "language/shell.h"
#include "language/text_store.h"
#include "platform/dos/fixed_fields.h"
#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/help.h"
#include "platform/pm/window.h"
#include "project/copy_engine.h"
#include "project/dependency_query.h"
#include "project/project_scan.h"
#include "resources/talven_ids.h"

namespace {

// The Restore dialog's list while the dialog is open.
HWND restore_list = 0;

// BM_QUERYCHECK answers 0, 1 or, for a three-state button, 2; anything but 0 counts as checked.
bool is_checked(HWND dialog, ULONG id) {
    return SHORT1FROMMR(WinSendDlgItemMsg(dialog, id, BM_QUERYCHECK, nullptr, nullptr)) != 0;
}

void set_checked(HWND dialog, ULONG id, bool checked) {
    WinSendDlgItemMsg(dialog, id, BM_SETCHECK, MPFROMSHORT(checked ? 1 : 0), nullptr);
}

void show_help(USHORT panel) {
    send_help_message(HM_DISPLAY_HELP, MPFROMSHORT(panel), MPFROMSHORT(HM_RESOURCEID));
}

// ---- Backup -------------------------------------------------------------------

// Reads the dialog into backup_settings; Backup and Cancel both keep it.
void read_backup_choices(HWND dialog) {
    WinQueryDlgItemText(dialog, backup_path_field, sizeof backup_settings.backup_path,
                        backup_settings.backup_path);
    backup_settings.backup_test = is_checked(dialog, backup_test_box);
    backup_settings.backup_verify = is_checked(dialog, backup_verify_box);
    // The box means the opposite of the field, so the value is inverted here and again in
    // init_backup_dialog. Changing just one of the two would flip the choice each time the dialog
    // is opened and closed.
    backup_settings.copy_all = !is_checked(dialog, backup_updated_only_box);
    backup_settings.backup_all_files = is_checked(dialog, backup_all_button);
}

void init_backup_dialog(HWND dialog) {
    centre_on_screen(dialog);
    // A field's own limit of 32 characters would cut a longer path as it is
    // shown, and Backup or Cancel would then store the cut path.
    WinSendDlgItemMsg(dialog, backup_path_field, EM_SETTEXTLIMIT, MPFROMSHORT(path_buffer_size - 1),
                      nullptr);
    WinSetDlgItemText(dialog, backup_path_field, backup_settings.backup_path);
    set_checked(dialog, backup_test_box, backup_settings.backup_test);
    set_checked(dialog, backup_verify_box, backup_settings.backup_verify);
    set_checked(dialog, backup_updated_only_box, !backup_settings.copy_all);
    set_checked(dialog, backup_all_button, backup_settings.backup_all_files);
    // Exactly one of the two radio buttons is set, so read_backup_choices needs to query only the
    // other one.
    set_checked(dialog, backup_source_button, !backup_settings.backup_all_files);
}

void start_backup(HWND dialog) {
    // 1-3.
    read_backup_choices(dialog);
    std::size_t length = std::strlen(backup_settings.backup_path);
    // One backslash goes, not a run of them: "A:\" becomes "A:", and a path ending in two keeps
    // one. The length test keeps the index from falling below 0 on an empty path.
    if (length > 0 && backup_settings.backup_path[length - 1] == '\\') {
        backup_settings.backup_path[length - 1] = '\0';
    }
    // 4-5.
    clear_pane(status_pane);
    char line[80];
    std::snprintf(line, sizeof line, "START ***** -> BACKUP ** %s -> %s **\n",
                  backup_settings.backup_test ? "Test" : "Copy",
                  backup_settings.backup_all_files ? "All" : "Source");
    append_output(status_pane, line);
    // The scan takes no argument, so the choice between all files and source files has to be in
    // this global before it runs.
    include_targets = backup_settings.backup_all_files ? 1 : 0;
    // 6-8.
    begin_busy();
    // Hidden, not dismissed: the window must exist until WinDismissDlg gives WinDlgBox its result.
    WinShowWindow(dialog, FALSE);
    scan_project_files();
    // run_backup calls restore_mark on each of its ways out, so unlike start_restore this function
    // does not.
    run_backup();
    end_busy();
    WinDismissDlg(dialog, DID_OK);
}

// ---- Restore ------------------------------------------------------------------

int checked_selection(HWND dialog) {
    // The radio group is stored as 0 for selected files, 1 for source files and 2 for all files;
    // init_restore_dialog and start_restore test the same numbers.
    if (is_checked(dialog, restore_selected_button)) {
        return 0;
    }
    return is_checked(dialog, restore_source_button) ? 1 : 2;
}

void read_restore_choices(HWND dialog) {
    backup_settings.restore_verify = is_checked(dialog, restore_verify_box);
    backup_settings.restore_test = is_checked(dialog, restore_test_box);
    backup_settings.restore_selection = checked_selection(dialog);
}

void set_status(HWND dialog, const char* text) {
    WinSetDlgItemText(dialog, restore_status_text, text);
    // Repaints at once. Otherwise "Wait..." would stay unpainted while fill_list keeps the thread
    // from its message loop.
    WinUpdateWindow(WinWindowFromID(dialog, restore_status_text));
}

void fill_list(HWND dialog) {
    // The fill uses restore_selection as it stands, so a caller stores the new choice first.
    set_status(dialog, "Wait...");
    fill_restore_list(restore_list, static_cast<ULONG>(backup_settings.restore_selection));
    set_status(dialog, "Ready...");
}

void init_restore_dialog(HWND dialog) {
    // 1-7.
    restore_list = WinWindowFromID(dialog, restore_files_box);
    // The copy engine's message boxes belong to the dialog's owner, because the dialog itself is
    // hidden while files are copied.
    copy_box_owner = WinQueryWindow(dialog, QW_OWNER);
    centre_on_screen(dialog);
    set_checked(dialog, restore_test_box, backup_settings.restore_test);
    set_checked(dialog, restore_verify_box, backup_settings.restore_verify);
    // Must come before the list is filled: restore_mark goes back to this point when the dialog
    // ends.
    save_mark();
    // A stored value other than 1 or 2 selects "Selected files".
    ULONG radio = backup_settings.restore_selection == 1   ? restore_source_button
                  : backup_settings.restore_selection == 2 ? restore_all_button
                                                           : restore_selected_button;
    set_checked(dialog, radio, true);
    fill_restore_list(restore_list, static_cast<ULONG>(backup_settings.restore_selection));
    set_status(dialog, "Ready...");
}

void choose_restore_files(HWND dialog, ULONG id) {
    if (id == restore_selected_button) {
        // The list is not refilled, so after "Source files only" the user picks from the source
        // files already shown.
        backup_settings.restore_selection = 0;
    } else if (id == restore_source_button || id == restore_all_button) {
        backup_settings.restore_selection = id == restore_source_button ? 1 : 2;
        fill_list(dialog);
    }
}

void start_restore(HWND dialog) {
    // 1-8.
    read_restore_choices(dialog);
    begin_busy();
    WinShowWindow(dialog, FALSE);
    // After three failed attempts this sets stop_requested. Nothing is restored then, but the
    // mark, the End line and the dismissal below still follow.
    check_drive(backup_settings.backup_path);
    if (!stop_requested) {
        if (backup_settings.restore_selection == 0) {
            // The paths are read from the list box itself, another reason the dialog is only
            // hidden at this point.
            restore_selected_files(restore_list);
        } else {
            restore_listed_files();
        }
    }
    // Comes after the restore, since restore_listed_files walks the entries beyond the mark.
    restore_mark();
    append_output(status_pane, "End -> Restore finished\n");
    end_busy();
    restore_list = 0;
    WinDismissDlg(dialog, DID_OK);
}

void cancel_backup(HWND dialog) {
    // The path is kept as typed, with any trailing backslash; only start_backup removes one.
    read_backup_choices(dialog);
    WinDismissDlg(dialog, DID_CANCEL);
}

void cancel_restore(HWND dialog) {
    read_restore_choices(dialog);
    restore_mark();
    restore_list = 0;
    WinDismissDlg(dialog, DID_CANCEL);
}

// The three push buttons both dialogs have.
struct DialogButtons {
    void (*start)(HWND dialog);
    void (*cancel)(HWND dialog);
    ULONG help_button;
    USHORT help_panel;
};

// True when the command was one of the buttons, and answered.
bool answer_button(HWND dialog, ULONG command, const DialogButtons& buttons) {
    if (command == DID_OK) {
        buttons.start(dialog);
    } else if (command == DID_CANCEL) {
        buttons.cancel(dialog);
    } else if (command == buttons.help_button) {
        show_help(buttons.help_panel);
    } else {
        // The dialog procedure passes a command refused here to WinDefDlgProc.
        return false;
    }
    return true;
}

}  // namespace

void restore_listed_files() {
    clear_pane(results_pane);
    begin_busy();
    begin_restore();
    EntryWalk walk;
    Entry* e = nullptr;
    while (!stop_requested && next_entry_of_kind(file_entry, walk, e)) {
        char path[path_buffer_size];
        copy_bounded(path, sizeof path, {entry_value(*e), e->value_length});
        restore_file(path);
    }
    end_restore();
    end_busy();
}

void restore_selected_files(HWND list) {
    if (list == 0) {
        return;
    }
    clear_pane(results_pane);
    begin_busy();
    begin_restore();
    auto item = static_cast<USHORT>(LIT_FIRST);
    while (!stop_requested && next_selected_item(list, item, item)) {
        char path[path_buffer_size] = {};
        WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(item, static_cast<USHORT>(sizeof path)),
                   MPFROMP(path));
        restore_file(path);
    }
    end_restore();
    end_busy();
}

MRESULT backup_dialog_procedure(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            copy_box_owner = WinQueryWindow(dialog, QW_OWNER);
            init_backup_dialog(dialog);
            // FALSE leaves it to the system to set the initial focus.
            return MRFROMLONG(FALSE);
        case WM_COMMAND:
            if (answer_button(dialog, SHORT1FROMMP(mp1),
                              {start_backup, cancel_backup, backup_help_button, panel_backup})) {
                // An answered command must not reach WinDefDlgProc, which dismisses the dialog on
                // WM_COMMAND; Help would then close it.
                return MRFROMLONG(0);
            }
            break;
        default:
            break;
    }
    return WinDefDlgProc(dialog, msg, mp1, mp2);
}

MRESULT restore_dialog_procedure(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            init_restore_dialog(dialog);
            return MRFROMLONG(FALSE);
        case WM_CONTROL:
            choose_restore_files(dialog, SHORT1FROMMP(mp1));
            break;
        case WM_COMMAND:
            if (answer_button(
                    dialog, SHORT1FROMMP(mp1),
                    {start_restore, cancel_restore, restore_help_button, panel_restore})) {
                return MRFROMLONG(0);
            }
            break;
        default:
            break;
    }
    return WinDefDlgProc(dialog, msg, mp1, mp2);
}
