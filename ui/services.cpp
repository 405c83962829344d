#include "ui/services.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "language/startup_flags.h"
#include "platform/dos/files.h"
#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/help.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/build_output.h"
#include "ui/jump_to_source.h"

HAB anchor_block = 0;
HWND frame_window = 0;
HWND client_window = 0;
HWND menu_bar = 0;
HWND results_pane_window = 0;
HWND status_pane_window = 0;
HWND current_pane = 0;
HWND help_instance = 0;
bool help_available = false;
std::atomic<bool> status_line_open{false};
bool closing_after_fatal = false;

namespace {

// A copy of the standard output taken before any build session redirects
// handles 1 and 2 into its pipe; -1 while the mirror is off.
int mirror_fd = -1;
std::mutex mirror_mutex;

// Mirrored text not yet written. A write per append cost a system call for
// every status line, so the text gathers here and goes out when the event
// loop runs dry, before a box writes to standard error, before a make starts,
// at exit, and whenever it passes mirror_flush_size.
std::string mirror_pending;
// Each pane's line that has not ended yet (status, then results). A pane's
// whole lines go to the copy as they come, its unended line whenever the
// copy is written out (the pane shows it by then), when it grows past
// mirror_line_limit and at exit; so a line one pane writes in two parts in
// one go is not cut by the other pane's lines.
std::string mirror_partial[2];
constexpr std::size_t mirror_line_limit = 4096;
// The thread that started the mirror: the one running the event loop.
std::thread::id mirror_thread;
constexpr std::size_t mirror_flush_size = 256 * 1024;

// The pane (0 status, 1 results) whose line the copy so far, written and
// pending, ends inside; -1 when it ends with a line end or is empty.
int mirror_open_line = -1;

int mirror_index(PaneId pane) {
    return pane == status_pane ? 0 : 1;
}

// With mirror_mutex held.
void write_pending() {
    write_all(mirror_fd, mirror_pending.data(), mirror_pending.size());
    mirror_pending.clear();
}

// With mirror_mutex held: the pane's text goes to the pending text. A line of
// the other pane that the copy ends inside is ended first, so that no line of
// the copy holds the text of both panes.
void copy_text(int pane, const char* text, std::size_t length) {
    if (length == 0) {
        return;
    }
    if (mirror_open_line >= 0 && mirror_open_line != pane) {
        mirror_pending += '\n';
    }
    mirror_pending.append(text, length);
    mirror_open_line = text[length - 1] == '\n' ? -1 : pane;
}

// With mirror_mutex held: the pane's unended line goes to the pending text.
void copy_partial(int pane) {
    std::string& partial = mirror_partial[pane];
    copy_text(pane, partial.data(), partial.size());
    partial.clear();
}

// With mirror_mutex held: the lines the pane's text ends go to the pending
// text, the rest waits in the pane's partial line.
void gather_lines(PaneId pane, const char* text, std::size_t length) {
    int index = mirror_index(pane);
    std::string& partial = mirror_partial[index];
    const void* found = memrchr(text, '\n', length);
    if (found == nullptr) {
        partial.append(text, length);
        if (partial.size() >= mirror_line_limit) {
            copy_partial(index);
        }
        return;
    }
    std::size_t ended = static_cast<std::size_t>(static_cast<const char*>(found) - text) + 1;
    copy_partial(index);
    copy_text(index, text, ended);
    partial.assign(text + ended, length - ended);
}

void mirror(PaneId pane, const char* text, std::size_t length) {
    if (mirror_fd < 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(mirror_mutex);
    gather_lines(pane, text, length);
    // A session thread's text goes out at once: the window thread may wait
    // for its next message for as long as the build runs.
    if (mirror_pending.size() >= mirror_flush_size || std::this_thread::get_id() != mirror_thread) {
        write_pending();
    }
}

}  // namespace

void finish_output_mirror() {
    std::lock_guard<std::mutex> lock(mirror_mutex);
    if (mirror_fd >= 0) {
        copy_partial(0);
        copy_partial(1);
        // The copy ends as a text file does, though the END line has no line
        // end of its own.
        if (mirror_open_line >= 0) {
            mirror_pending += '\n';
            mirror_open_line = -1;
        }
        write_pending();
    }
}

namespace {

// The pane takes the text in without the caller waiting for the main thread,
// as a selection at the end and an insert there would, and in the order of
// all appends to both panes; so a build's flood of output holds up neither
// the session thread nor the window.
void note_status_line_end(PaneId pane, const char* text, std::size_t length) {
    if (pane == status_pane && length > 0) {
        status_line_open = text[length - 1] != '\n';
    }
}

void pane_append_output(PaneId pane, const char* text) {
    std::size_t length = std::strlen(text);
    note_status_line_end(pane, text, length);
    mirror(pane, text, length);
    if (pane == results_pane) {
        count_results_text(text);
    }
    HWND window = pane_window(pane);
    if (window == 0) {
        return;
    }
    append_mle_text(window, text);
}

void pane_append_output_bytes(PaneId pane, const char* text, const char* bytes, ULONG length) {
    note_status_line_end(pane, bytes, length);
    mirror(pane, bytes, length);
    if (pane == results_pane) {
        count_results_text(text);
    }
    HWND window = pane_window(pane);
    if (window == 0 || text[0] == '\0') {
        return;
    }
    append_mle_text(window, text);
}

// A cleared pane's last line is over: the copy ends it, so that the pane's
// next text starts a line there too.
void end_mirrored_line(PaneId pane) {
    std::lock_guard<std::mutex> lock(mirror_mutex);
    if (mirror_fd >= 0) {
        int index = mirror_index(pane);
        copy_partial(index);
        if (mirror_open_line == index) {
            mirror_pending += '\n';
            mirror_open_line = -1;
        }
    }
}

void pane_clear(PaneId pane) {
    end_mirrored_line(pane);
    if (pane == results_pane) {
        reset_build_counts();
    } else {
        forget_stops();
        status_line_open = false;
    }
    HWND window = pane_window(pane);
    if (window == 0) {
        return;
    }
    WinSendMsg(window, MLM_DISABLEREFRESH, MPFROMLONG(0), MPFROMLONG(0));
    ULONG length =
        LONGFROMMR(WinSendMsg(window, MLM_QUERYTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(0)));
    WinSendMsg(window, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(length));
    WinSendMsg(window, MLM_CLEAR, MPFROMLONG(0), MPFROMLONG(0));
    WinSendMsg(window, MLM_SETCHANGED, MPFROMLONG(FALSE), MPFROMLONG(0));
    WinSendMsg(window, MLM_ENABLEREFRESH, MPFROMLONG(0), MPFROMLONG(0));
}

void shell_begin_busy() {
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
    busy = 1;
}

void shell_end_busy() {
    busy = 0;
    exit_check_pending = 0;
    // The exit check runs before the client's next message. The session's
    // last posts may be handled before this point, and nothing else need
    // arrive afterwards, so give the check a message of its own.
    if (exit_when_done && client_window != 0) {
        WinPostMsg(client_window, WM_NULL, MPFROMLONG(0), MPFROMLONG(0));
    }
}

void shell_show_error_box(HWND owner, const char* title, ULONG id) {
    if (owner == 0) {
        owner = client_window;
    }
    char text[160] = {};
    WinLoadString(anchor_block, 0, id, sizeof text, text);
    flush_output_mirror();
    WinMessageBox(HWND_DESKTOP, owner, text, title, 0, MB_OK | MB_ERROR);
}

void fatal_box(const char* text, const char* caption) {
    flush_output_mirror();
    WinMessageBox(HWND_DESKTOP, client_window, text, caption, 0, MB_OK | MB_ERROR);
    closing_after_fatal = true;
    WinPostMsg(client_window, WM_CLOSE, MPFROMLONG(0), MPFROMLONG(0));
}

void shell_fatal_allocate_failed() {
    fatal_box("Memory allocate Failed! Exit", "FATAL Error 31");
}

void shell_fatal_commit_failed() {
    fatal_box("Memory commit Failed! Exit", "FATAL Error 32");
}

// The help instance's answer; 0 without one.
MRESULT help_send(ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (help_instance == 0) {
        return MRFROMLONG(0);
    }
    return WinSendMsg(help_instance, msg, mp1, mp2);
}

constexpr ShellServices ui_services = {
    .append_output = pane_append_output,
    .append_output_bytes = pane_append_output_bytes,
    .clear_pane = pane_clear,
    .begin_busy = shell_begin_busy,
    .end_busy = shell_end_busy,
    .show_error_box = shell_show_error_box,
    .fatal_allocate_failed = shell_fatal_allocate_failed,
    .fatal_commit_failed = shell_fatal_commit_failed,
    .send_help_message = help_send,
};

}  // namespace

void install_ui_services() {
    install_shell_services(ui_services);
}

HWND find_pulldown(USHORT id) {
    MENUITEM item = {};
    if (!LONGFROMMR(WinSendMsg(menu_bar, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), MPFROMP(&item)))) {
        return 0;
    }
    return item.hwndSubMenu;
}

HWND pane_window(PaneId pane) {
    return pane == status_pane ? status_pane_window : results_pane_window;
}

std::string query_pane_text(HWND pane) {
    ULONG length =
        LONGFROMMR(WinSendMsg(pane, MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(0)));
    std::string text(length, '\0');
    MLEEXPORT request = {0, length, text.data()};
    WinSendMsg(pane, MLM_EXPORT, MPFROMP(&request), MPFROMLONG(0));
    text.resize(request.count);
    return text;
}

HPS begin_filled_paint(HWND window, LONG colour, RECTL& whole) {
    RECTL update = {};
    HPS ps = WinBeginPaint(window, 0, &update);
    whole = RECTL{};
    WinQueryWindowRect(window, &whole);
    WinFillRect(ps, &whole, colour);
    return ps;
}

MRESULT tool_window_char(HWND client, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if ((SHORT1FROMMP(mp1) & KC_VIRTUALKEY) && !(SHORT1FROMMP(mp1) & KC_KEYUP) &&
        SHORT2FROMMP(mp2) == VK_ESC) {
        WinPostMsg(client, WM_CLOSE, nullptr, nullptr);
        return MRFROMLONG(TRUE);
    }
    return WinDefWindowProc(client, msg, mp1, mp2);
}

HWND create_tool_frame(PCSZ window_class, const char* title, HWND& client) {
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_TASKLIST;
    client = 0;
    return WinCreateStdWindow(HWND_DESKTOP, 0, &flags, window_class, title, 0, 0, 0, &client);
}

void show_centred(HWND frame, LONG width, LONG height) {
    LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    width = std::min<LONG>(width, cx - 40);
    height = std::min<LONG>(height, cy - 60);
    WinSetWindowPos(frame, HWND_TOP, (cx - width) / 2, (cy - height) / 2, width, height,
                    SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
}

void edit_current_pane(USHORT command) {
    ULONG message = 0;
    switch (command) {
        case cmd_undo:
            message = MLM_UNDO;
            break;
        case cmd_cut:
            message = MLM_CUT;
            break;
        case cmd_copy:
            message = MLM_COPY;
            break;
        case cmd_paste:
            message = MLM_PASTE;
            break;
        case cmd_clear:
            message = MLM_CLEAR;
            break;
        default:
            return;
    }
    WinSendMsg(current_pane, message, MPFROMLONG(0), MPFROMLONG(0));
}

void start_output_mirror(int descriptor) {
    std::lock_guard<std::mutex> lock(mirror_mutex);
    if (mirror_fd < 0) {
        mirror_fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
        mirror_thread = std::this_thread::get_id();
        static bool exit_flush_registered = false;
        if (mirror_fd >= 0 && !exit_flush_registered) {
            exit_flush_registered = true;
            std::atexit(finish_output_mirror);
        }
    }
}

void flush_output_mirror() {
    std::lock_guard<std::mutex> lock(mirror_mutex);
    if (mirror_fd >= 0) {
        copy_partial(0);
        copy_partial(1);
        write_pending();
    }
}

bool output_mirror_active() {
    return mirror_fd >= 0;
}
