#include "ui/commands.h"

#include "language/shell.h"
#include "language/startup_flags.h"
#include "language/text_store.h"
#include "make/command_lines.h"
#include "make/make_driver.h"
#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/help.h"
#include "platform/pm/window.h"
#include "project/backup_dialogs.h"
#include "project/dependency_query.h"
#include "resources/talven_ids.h"
#include "ui/build_timeline.h"
#include "ui/build_title.h"
#include "ui/compile_database.h"
#include "ui/editor.h"
#include "ui/find_bar.h"
#include "ui/fixed_dialogs.h"
#include "ui/graph_window.h"
#include "ui/jump_to_source.h"
#include "ui/loading.h"
#include "ui/main_window.h"
#include "ui/pane_zoom.h"
#include "ui/parallel_jobs.h"
#include "ui/problems_list.h"
#include "ui/recent_makefiles.h"
#include "ui/save_panes.h"
#include "ui/services.h"
#include "ui/settings.h"
#include "ui/user_menus.h"
#include "ui/watch_mode.h"

namespace {

void set_enabled(USHORT id, bool enabled) {
    WinSendMsg(menu_bar, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),
               MPFROM2SHORT(MIA_DISABLED, enabled ? 0 : MIA_DISABLED));
}

bool clipboard_holds_text() {
    if (!WinOpenClipbrd(anchor_block)) {
        return false;
    }
    bool text = WinEnumClipbrdFmts(anchor_block, 0) == CF_TEXT;
    WinCloseClipbrd(anchor_block);
    return text;
}

void init_edit_menu() {
    ULONG first =
        LONGFROMMR(WinSendMsg(current_pane, MLM_QUERYSEL, MPFROMLONG(MLFQS_MINSEL), MPFROMLONG(0)));
    ULONG last =
        LONGFROMMR(WinSendMsg(current_pane, MLM_QUERYSEL, MPFROMLONG(MLFQS_MAXSEL), MPFROMLONG(0)));
    bool selection = first != last;
    set_enabled(cmd_cut, selection);
    set_enabled(cmd_copy, selection);
    set_enabled(cmd_clear, selection);
    MRESULT undo = WinSendMsg(current_pane, MLM_QUERYUNDO, MPFROMLONG(0), MPFROMLONG(0));
    set_enabled(cmd_undo, SHORT1FROMMR(undo) != 0);
    set_enabled(cmd_paste, clipboard_holds_text());
}

void start_make(int test, int all) {
    if (refuse_make_while_session_runs()) {
        return;
    }
    test_make = test;
    make_all = all;
    set_title_news("");
    show_title();
    clear_pane(status_pane);
    run_make();
    show_session_started();
    forget_problems();
}

}  // namespace

void init_menu(USHORT pull_down) {
    // Rules alone make no entry in the work area, and can still be made.
    bool loaded = makefile_loaded;
    switch (pull_down) {
        case menu_file:
            set_enabled(cmd_open_append, loaded);
            rebuild_recent_items();
            break;
        case menu_edit:
            init_edit_menu();
            break;
        case menu_project:
            for (USHORT id : {cmd_backup, cmd_restore, cmd_dependencies, cmd_graph, cmd_test_make,
                              cmd_make, cmd_make_all}) {
                set_enabled(id, loaded);
            }
            set_enabled(cmd_write_compile_commands, loaded && !session_thread_active());
            set_enabled(cmd_stop_build, session_thread_active());
            set_enabled(cmd_build_timeline, build_timeline_kept());
            WinSendMsg(menu_bar, MM_SETITEMATTR, MPFROM2SHORT(cmd_explain, TRUE),
                       MPFROM2SHORT(MIA_CHECKED, explain_make ? MIA_CHECKED : 0));
            set_enabled(cmd_watch, loaded);
            WinSendMsg(menu_bar, MM_SETITEMATTR, MPFROM2SHORT(cmd_watch, TRUE),
                       MPFROM2SHORT(MIA_CHECKED, watching() ? MIA_CHECKED : 0));
            break;
        case menu_options:
            WinSendMsg(menu_bar, MM_SETITEMATTR, MPFROM2SHORT(cmd_parallel_jobs, TRUE),
                       MPFROM2SHORT(MIA_CHECKED, build_jobs != 0 ? MIA_CHECKED : 0));
            WinSendMsg(menu_bar, MM_SETITEMATTR, MPFROM2SHORT(cmd_problems_list, TRUE),
                       MPFROM2SHORT(MIA_CHECKED, problems_list_shown() ? MIA_CHECKED : 0));
            break;
        case menu_help:
            for (USHORT id : {cmd_help_index, cmd_general_help, cmd_using_help, cmd_keys_help}) {
                set_enabled(id, help_available);
            }
            break;
        default:
            set_enabled(menu_menus, loaded);
            break;
    }
}

void run_command(USHORT command) {
    if (command >= first_user_menu_command) {
        open_user_menu(command - first_user_menu_command);
    }
    if (is_recent_command(command)) {
        open_recent_makefile(command);
    }
    switch (command) {
        case cmd_open:
            open_makefile();
            break;
        case cmd_open_append:
            append_makefile();
            break;
        case cmd_save_results:
            save_results_pane();
            break;
        case cmd_save_both_panes:
            save_both_panes();
            break;
        case cmd_undo:
        case cmd_cut:
        case cmd_copy:
        case cmd_paste:
        case cmd_clear:
            edit_current_pane(command);
            break;
        case cmd_backup:
            WinDlgBox(HWND_DESKTOP, client_window, backup_dialog_procedure, 0, dlg_backup, nullptr);
            break;
        case cmd_restore:
            WinDlgBox(HWND_DESKTOP, client_window, restore_dialog_procedure, 0, dlg_restore,
                      nullptr);
            break;
        case cmd_dependencies:
            WinDlgBox(HWND_DESKTOP, client_window, query_dialog_procedure, 0,
                      dlg_query_dependencies, nullptr);
            break;
        case cmd_graph:
            open_graph_window();
            break;
        case cmd_build_timeline:
            open_timeline_window();
            break;
        case cmd_find:
            open_find_bar();
            break;
        case cmd_find_next:
            find_again(false);
            break;
        case cmd_find_previous:
            find_again(true);
            break;
        case cmd_next_diagnostic:
            move_to_diagnostic(false);
            break;
        case cmd_previous_diagnostic:
            move_to_diagnostic(true);
            break;
        case cmd_test_make:
            start_make(1, make_all);  // Make All's choice stays for the test
            break;
        case cmd_make:
            start_make(0, 0);
            break;
        case cmd_make_all:
            start_make(0, 1);
            break;
        case cmd_stop_build:
            if (session_thread_active()) {
                interrupt("user chose Stop build");
            }
            break;
        case cmd_explain:
            explain_make = explain_make ? 0 : 1;
            break;
        case cmd_write_compile_commands:
            write_compile_commands_file();
            break;
        case cmd_watch:
            toggle_watching();
            break;
        case cmd_save_screensize:
            save_window_size();
            break;
        case cmd_save_backup_options:
            save_backup_options();
            break;
        case cmd_statistics:
            show_statistics();
            break;
        case cmd_editor:
            change_editor_command();
            break;
        case cmd_parallel_jobs:
            toggle_parallel_jobs();
            break;
        case cmd_zoom_in:
            zoom_panes(1);
            break;
        case cmd_zoom_out:
            zoom_panes(-1);
            break;
        case cmd_zoom_reset:
            zoom_panes(0);
            break;
        case cmd_problems_list:
            toggle_problems_list();
            break;
        case cmd_exit:
            // As the close button: a running build is asked about first.
            WinPostMsg(client_window, WM_CLOSE, MPFROMLONG(0), MPFROMLONG(0));
            break;
        case cmd_product_information:
            show_product_information(client_window);
            repaint_pending = 1;
            break;
        default:
            break;
    }
    // A makefile opened while talven watches brings its own files.
    if (command == cmd_open || command == cmd_open_append || is_recent_command(command)) {
        watch_files_again();
    }
}

bool run_help_item(USHORT item) {
    switch (item) {
        case cmd_help_index:
            send_help_message(HM_HELP_INDEX, MPFROMLONG(0), MPFROMLONG(0));
            return true;
        case cmd_general_help:
            send_help_message(HM_EXT_HELP, MPFROMLONG(0), MPFROMLONG(0));
            return true;
        case cmd_using_help:
            send_help_message(HM_DISPLAY_HELP, MPFROMLONG(0), MPFROMLONG(0));
            return true;
        case cmd_keys_help:
            send_help_message(HM_KEYS_HELP, MPFROMLONG(0), MPFROMLONG(0));
            return true;
        default:
            return false;
    }
}

bool answer_missing_help_item(USHORT item) {
    if (is_recent_command(item)) {
        send_help_message(HM_DISPLAY_HELP, MPFROMSHORT(panel_recent_makefiles),
                          MPFROMSHORT(HM_RESOURCEID));
        return true;
    }
    switch (item) {
        case cmd_help_index:
            send_help_message(HM_HELP_INDEX, MPFROMLONG(0), MPFROMLONG(0));
            return true;
        case cmd_using_help:
            send_help_message(HM_DISPLAY_HELP, MPFROMLONG(0), MPFROMLONG(0));
            return true;
        default:
            return false;
    }
}
