#include "ui/main_window.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "language/diagnostics.h"
#include "language/loader.h"
#include "language/shell.h"
#include "language/startup_flags.h"
#include "language/text_store.h"
#include "make/make_driver.h"
#include "make/session_runner.h"
#include "make/session_targets.h"
#include "platform/dos/drives.h"
#include "platform/dos/memory.h"
#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/help.h"
#include "project/dependency_query.h"
#include "project/rule_graph.h"
#include "resources/talven_ids.h"
#include "ui/build_output.h"
#include "ui/build_progress.h"
#include "ui/build_timeline.h"
#include "ui/build_title.h"
#include "ui/build_trace_file.h"
#include "ui/command_line.h"
#include "ui/commands.h"
#include "ui/compile_database.h"
#include "ui/find_bar.h"
#include "ui/fixed_dialogs.h"
#include "ui/graph_window.h"
#include "ui/jump_to_source.h"
#include "ui/loading.h"
#include "ui/pane_split.h"
#include "ui/problems_list.h"
#include "ui/services.h"
#include "ui/settings.h"
#include "ui/startup.h"
#include "ui/user_menus.h"
#include "ui/watch_mode.h"

int repaint_pending = 0;
LONG client_cx = 0;
LONG client_cy = 0;
LONG line_height = 0;

namespace {

HPOINTER wait_pointer = 0;
HPOINTER arrow_pointer = 0;
HPOINTER size_pointer = 0;  // over the border between the panes

void measure_line(HPS ps, LONG* descender) {
    FONTMETRICS metrics = {};
    if (GpiQueryFontMetrics(ps, sizeof metrics, &metrics)) {
        line_height = metrics.lMaxBaselineExt + metrics.lExternalLeading;
        if (descender) {
            *descender = metrics.lMaxDescender;
        }
    }
}

HWND create_pane(HWND client, ULONG style, ULONG id) {
    HWND pane = WinCreateWindow(client, WC_MLE, "", style, 0, 0, 10, 10, client, HWND_TOP, id,
                                nullptr, nullptr);
    WinSendMsg(pane, MLM_RESETUNDO, MPFROMLONG(0), MPFROMLONG(0));
    return pane;
}

void create_client(HWND client) {
    client_window = client;
    frame_window = WinQueryWindow(client, QW_PARENT);
    menu_bar = WinWindowFromID(frame_window, FID_MENU);
    RECTL rectangle = {};
    WinQueryWindowRect(client, &rectangle);

    const ULONG pane_style = WS_VISIBLE | MLS_BORDER | MLS_VSCROLL | MLS_HSCROLL;
    // Enter in the results pane opens a line's place; it never breaks a line of the log.
    results_pane_window =
        create_pane(client, pane_style | MLS_WORDWRAP | MLS_ENTERNOTTEXT, results_pane_id);
    status_pane_window = create_pane(client, pane_style, status_pane_id);
    current_pane = status_pane_window;
    // The keyboard starts where the Edit commands act.
    WinSetFocus(HWND_DESKTOP, status_pane_window);
    set_session_targets(client, results_pane_window);
    register_find_bar_class();
    register_graph_window_class();
    register_timeline_window_class();
    mark_pane_lines(results_pane_window, status_pane_window);
    keep_stops();
    create_problems_list();

    wait_pointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
    arrow_pointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
    size_pointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_SIZENS, FALSE);
    load_pane_split();

    HPS ps = WinGetPS(client);
    measure_line(ps, nullptr);
    WinReleasePS(ps);
    add_about_item(frame_window);

    if (!reserve_regions()) {
        return;
    }
    load_at_start();
}

void size_client(MPARAM mp2) {
    client_cx = SHORT1FROMMP(mp2);
    client_cy = SHORT2FROMMP(mp2);
    place_panes();
}

void draw_label(HPS ps, LONG baseline, const char* label) {
    POINTL at = {3, baseline};
    GpiSetCurrentPosition(ps, &at);
    GpiCharString(ps, 10, label);
}

void paint_client(HWND client) {
    RECTL update = {};
    HPS ps = WinBeginPaint(client, 0, &update);
    show_title();
    RECTL whole = {0, 0, client_cx, client_cy};
    WinFillRect(ps, &whole, CLR_WHITE);
    LONG descender = 0;
    measure_line(ps, &descender);
    draw_label(ps, label_baseline(split_border(client_cy), line_height, descender), "Results:- ");
    draw_label(ps, label_baseline(client_cy, line_height, descender), "Status:-  ");
    draw_build_progress(ps, client_cx, client_cy, line_height, descender);
    repaint_pending = 0;
    WinEndPaint(ps);
}

void track_focus(MPARAM mp1, MPARAM mp2) {
    HWND receiving = HWNDFROMMP(mp1);
    if (SHORT1FROMMP(mp2) == 0 &&
        (receiving == status_pane_window || receiving == results_pane_window)) {
        current_pane = receiving;
    }
}

bool is_escape_released(MPARAM mp1, MPARAM mp2) {
    return (SHORT1FROMMP(mp1) & KC_KEYUP) && SHORT2FROMMP(mp2) == VK_ESC;
}

// The signal that is ending the program; 0 while none is.
int ending_signal = 0;

void quit_after_signal(HWND client) {
    exit_status = 128 + ending_signal;
    // WM_QUIT rather than WM_CLOSE: it also ends a dialog that is open, and
    // nothing is released under the dialog's caller.
    WinPostMsg(client, WM_QUIT, MPFROMLONG(0), MPFROMLONG(0));
}

// A signal ends the program as ESC ends a build: a build session that runs,
// or whose thread is starting it, is stopped and its end taken as usual (the
// END line, then WM_SESSION_ENDED gives the lock back) before the program
// ends with 128 + the signal. The program's end is the signal's, so the -X
// exit check no longer decides it.
void end_by_signal(HWND client, int signal_number) {
    if (ending_signal != 0) {
        return;
    }
    ending_signal = signal_number;
    exit_when_done = 0;
    const char* name = signal_number == SIGTERM  ? "SIGTERM"
                       : signal_number == SIGINT ? "SIGINT"
                       : signal_number == SIGHUP ? "SIGHUP"
                                                 : "a signal";
    char reason[32];
    std::snprintf(reason, sizeof reason, "%s received", name);
    interrupt(reason);
    if (instance_lock == 0 || !session_thread_active()) {
        quit_after_signal(client);
    }
}

// With -X, or without a display, a start action that started no build
// session leaves the exit check waiting: the status is settled here, 1 when
// the makefile could not be loaded or the make asked for could not run, else
// 0 (a load alone, or a test make that walked cleanly). Without a display
// nobody could close the window, so the program ends here too.
void settle_run_without_session(HWND client, bool make_asked) {
    bool make_ran = makefile_named && make_asked && !make_after_load;
    if (make_ran && !stop_requested && !test_make) {
        return;  // a build session runs; the exit check decides
    }
    bool done = make_asked ? make_ran : makefile_named != 0;
    exit_status = done && !stop_requested ? 0 : 1;
    if (!command_line().has_makefile) {
        flush_output_mirror();
        std::fputs("talven: -X has nothing to make: no makefile is named\n", stderr);
    }
    if (unattended) {
        exit_when_done = 0;
        WinPostMsg(client, WM_CLOSE, MPFROMLONG(0), MPFROMLONG(0));
    }
}

// -Q: the search's answer on standard output, then the end. The status is
// 1 unless the makefile loaded and the search ran.
void answer_query(HWND client) {
    if (!command_line().has_makefile) {
        flush_output_mirror();
        std::fputs("talven: -Q needs a makefile: talven -Qname makefile\n", stderr);
    }
    bool loaded = makefile_named && !stop_requested;
    exit_status = loaded && print_dependents(command_line().query, stdout) ? 0 : 1;
    WinPostMsg(client, WM_CLOSE, MPFROMLONG(0), MPFROMLONG(0));
}

// --compdb and --graph: the answer on standard output, then the end. The
// status is 1 unless the makefile loaded and the whole answer was given.
void answer_on_standard_output(HWND client, const char* option, bool (*print)(std::FILE*)) {
    if (!command_line().has_makefile) {
        flush_output_mirror();
        std::fprintf(stderr, "talven: %s needs a makefile: talven %s makefile\n", option, option);
    }
    bool loaded = makefile_named && !stop_requested;
    exit_status = loaded && print(stdout) ? 0 : 1;
    WinPostMsg(client, WM_CLOSE, MPFROMLONG(0), MPFROMLONG(0));
}

void start_action(HWND client) {
    bool make_asked = make_after_load != 0;
    if (command_line().has_include) {
        char line[name_buffer_size + 16];
        std::snprintf(line, sizeof line, "Include -> %s\n", include_name);
        append_output(status_pane, line);
    }
    if (makefile_named) {
        char line[name_buffer_size + 16];
        std::snprintf(line, sizeof line, "Opening -> %s\n", makefile_name);
        append_output(status_pane, line);
        remember_opened_makefile();
        process_makefile_at_start();
    }
    if (command_line().has_query) {
        answer_query(client);
        return;
    }
    if (command_line().compdb) {
        answer_on_standard_output(client, "--compdb", print_compile_commands);
        return;
    }
    if (command_line().has_graph) {
        answer_on_standard_output(client, "--graph", print_rule_graph);
        return;
    }
    // Watching, a run goes on until it is stopped, also without a display.
    if ((command_line().options & option_w) && makefile_named) {
        exit_when_done = 0;
        exit_check_pending = 0;
        start_watching();
        return;
    }
    if (exit_when_done) {
        settle_run_without_session(client, make_asked);
    }
}

// Unattended, the frame only takes the saved size: nobody could see it. A
// frame started minimised comes back to its normal place.
void show_frame() {
    ULONG flags = SWP_ZORDER;
    if (!unattended) {
        flags |= SWP_SHOW | SWP_RESTORE;
    }
    if (saved_size_read) {
        flags |= SWP_SIZE;
    }
    WinSetWindowPos(frame_window, HWND_TOP, 0, 0, saved_width, saved_height, flags);
}

// The makefile dropped on the window, opened once the drop has ended, so
// that the program it came from does not wait for the load.
std::string dropped_makefile;

// A file dragged over the window is taken when it is not a directory.
bool take_dropped_file(HWND client, const char* name, bool dropped) {
    HostPath path;
    struct stat status;
    if (translate_path(name, path, false, status) != NO_ERROR || !path.exists ||
        S_ISDIR(status.st_mode)) {
        return false;
    }
    if (dropped) {
        dropped_makefile = name;
        WinPostMsg(client, WM_OPEN_DROPPED, MPFROMLONG(0), MPFROMLONG(0));
    }
    return true;
}

void release_region(GrowBuffer& buffer) {
    if (buffer.base != nullptr) {
        DosFreeMem(buffer.base);
        buffer.base = nullptr;
    }
}

// Set when the -X exit check closes the window: its build has ended, though
// the session's thread may still be on its way out.
bool closing_after_build = false;

// Closing while a build runs asks first, unless nobody could answer, the
// program must end (a fatal box) or the build has ended (the exit check).
// Yes stops the build; the close goes on.
bool close_confirmed() {
    if (!session_thread_active() || unattended || closing_after_fatal || closing_after_build) {
        return true;
    }
    char caption[title_size] = {};
    WinLoadString(anchor_block, 0, str_title, sizeof caption, caption);
    ULONG answer = WinMessageBox(HWND_DESKTOP, client_window, close_during_build_text, caption, 0,
                                 MB_YESNO | MB_QUERY | MB_DEFBUTTON2);
    if (answer != MBID_YES) {
        return false;
    }
    stop_build_session();
    return true;
}

void close_client() {
    release_region(makefile_image);
    release_region(work_area);
    release_region(string_table);
    close_termination_queue();
}

// With -X: once the build session (or another busy operation) has ended,
// close when it succeeded and show the window when it failed. A session's
// end counts once the client has taken it (the lock given back, the trace
// written), which may come after the session stopped being busy.
void exit_check(HWND client) {
    if (!exit_when_done || exit_check_pending || instance_lock != 0) {
        return;
    }
    if (last_session_failed) {
        exit_status = static_cast<int>(last_exit_code & 0xFF);
        if (exit_status == 0) {
            exit_status = 1;  // a code of 256 or more must still read as a failure
        }
        // Nobody could look at the window: end with the failure instead.
        ULONG next = unattended ? WM_CLOSE : WM_SHOW_FRAME;
        WinPostMsg(client, next, MPFROMLONG(0), MPFROMLONG(0));
    } else {
        exit_status = 0;
        closing_after_build = true;
        WinPostMsg(client, WM_CLOSE, MPFROMLONG(0), MPFROMLONG(0));
    }
    exit_when_done = 0;
    make_after_load = 0;
    start_hidden = 0;
}

}  // namespace

void interrupt(const char* cause) {
    end_watching();
    stop_requested = 1;
    char line[80];
    std::snprintf(line, sizeof line, "%s%s-> %s\n", status_line_open ? "\n" : "", "Interrupt",
                  cause);
    append_output(status_pane, line);
    stop_build_session();
}

void layout_panes(LONG cx, LONG cy, LONG text_line, LONG border, PanePlace& results,
                  PanePlace& status) {
    results = {0, 0, cx, border - text_line};
    status = {0, border, cx, cy - border - text_line};
}

void layout_panes(LONG cx, LONG cy, LONG text_line, PanePlace& results, PanePlace& status) {
    layout_panes(cx, cy, text_line, cy / 2, results, status);
}

LONG label_baseline(LONG strip_top, LONG text_line, LONG descender) {
    return strip_top + descender - text_line;
}

void place_panes() {
    PanePlace results = {}, status = {};
    // The problems list, while it shows, takes the right of the client.
    LONG panes_cx = client_cx - problems_list_width(client_cx);
    layout_panes(panes_cx, client_cy, line_height, split_border(client_cy), results, status);
    const ULONG flags = SWP_SIZE | SWP_MOVE | SWP_SHOW;
    SWP places[2] = {
        {flags, results.cy, results.cx, results.y, results.x, HWND_TOP, results_pane_window},
        {flags, status.cy, status.cx, status.y, status.x, HWND_TOP, status_pane_window},
    };
    WinSetMultWindowPos(anchor_block, places, 2);
    place_find_bar();
    place_problems_list();
    WinInvalidateRect(client_window, nullptr, FALSE);
}

MRESULT client_window_procedure(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    exit_check(hwnd);
    bool handled = true;
    MRESULT result = MRFROMLONG(0);
    switch (msg) {
        case WM_CREATE:
            closing_after_build = false;
            create_client(hwnd);
            return MRFROMLONG(0);
        case WM_SIZE:
            size_client(mp2);
            break;
        case WM_PAINT:
            paint_client(hwnd);
            break;
        case WM_ERASEBACKGROUND:
            result = MRFROMLONG(TRUE);
            break;
        case WM_FOCUSCHANGE:
            track_focus(mp1, mp2);
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
        case WM_CONTROLPOINTER: {
            USHORT id = SHORT1FROMMP(mp1);
            if (busy && (id == results_pane_id || id == status_pane_id || id == FID_MENU)) {
                mp2 = MPFROMLONG(wait_pointer);
            }
            handled = false;
            break;
        }
        case WM_MOUSEMOVE: {
            LONG y = static_cast<SHORT>(SHORT2FROMMP(mp1));
            bool on_border = drag_split(y) || over_split_strip(y);
            WinSetPointer(HWND_DESKTOP, on_border ? size_pointer
                                        : busy    ? wait_pointer
                                                  : arrow_pointer);
            break;
        }
        case WM_BUTTON1DOWN:
            handled = begin_split_drag(static_cast<SHORT>(SHORT2FROMMP(mp1)));
            break;
        case WM_BUTTON1UP:
            handled = end_split_drag();
            break;
        case WM_CHAR:
            if (is_escape_released(mp1, mp2)) {
                interrupt("user pressed ESC");
            } else {
                handled = false;
            }
            break;
        case PL_ALTERED:
            load_settings();
            break;
        case WM_CLOSE:
            if (close_confirmed()) {
                close_client();
                handled = false;
            }
            break;
        case WM_START_ACTION:
            start_action(hwnd);
            break;
        case WM_SESSION_ENDED:
            release_instance_lock();
            write_build_trace_file();
            keep_build_timeline();
            show_ended_build();
            refresh_problems();
            if (ending_signal != 0) {
                quit_after_signal(hwnd);
            } else {
                watch_after_build();
            }
            exit_check(hwnd);
            break;
        case WM_SESSION_PROGRESS:
            show_progress(LONGFROMMP(mp1), LONGFROMMP(mp2));
            break;
        case WM_JOBS_PROGRESS:
            show_jobs_progress(LONGFROMMP(mp1), jobs_running, jobs_in_build, LONGFROMMP(mp2));
            break;
        case WM_END_BY_SIGNAL:
            end_by_signal(hwnd, static_cast<int>(LONGFROMMP(mp1)));
            break;
        case WM_SHOW_FRAME:
            show_frame();
            break;
        case WM_CONTROL:
            if (SHORT2FROMMP(mp1) == MLN_LINEACTIVATE) {
                HWND pane = WinWindowFromID(hwnd, SHORT1FROMMP(mp1));
                result = MRFROMLONG(activate_pane_line(pane, static_cast<LONG>(LONGFROMMP(mp2))));
            } else {
                handled = false;
            }
            break;
        case WM_DROPFILE:
            result = MRFROMLONG(take_dropped_file(hwnd, static_cast<const char*>(PVOIDFROMMP(mp1)),
                                                  LONGFROMMP(mp2) != 0));
            break;
        case WM_OPEN_DROPPED:
            open_makefile_named(dropped_makefile.c_str());
            watch_files_again();
            break;
        case WM_WATCHED_CHANGE:
            take_watched_change();
            break;
        case WM_INITMENU:
            init_menu(SHORT1FROMMP(mp1));
            break;
        case WM_COMMAND:
            hold_changes_during_command(true);
            run_command(SHORT1FROMMP(mp1));
            hold_changes_during_command(false);
            break;
        case WM_HELP:
            handled = run_help_item(SHORT1FROMMP(mp1));
            break;
        case HM_QUERY_KEYS_HELP:
            return MRFROMLONG(panel_keys_help);
        case HM_HELPSUBITEM_NOT_FOUND:
            if (answer_missing_help_item(SHORT2FROMMP(mp2))) {
                return MRFROMLONG(TRUE);
            }
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
        default:
            handled = false;
            break;
    }
    if (repaint_pending) {
        WinInvalidateRect(hwnd, nullptr, FALSE);
    }
    return handled ? result : WinDefWindowProc(hwnd, msg, mp1, mp2);
}
