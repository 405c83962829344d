#include "make/session_runner.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "language/shell.h"
#include "make/session_targets.h"
#include "platform/dos/files.h"
#include "platform/dos/memory.h"
#include "platform/dos/pipes.h"
#include "platform/dos/queues.h"
#include "platform/dos/sessions.h"
#include "platform/pm/controls.h"
#include "platform/pm/window.h"

std::atomic<int> session_running{0};
ULONG last_exit_code = 0;

namespace {

constexpr char termination_queue_name[] = "\\queues\\talven.que";
constexpr ULONG session_error_string = 27;  // "Error 27 Unable to Start Session"
// The host's usual pipe size: with a pipe of a page or less the session and
// this thread take turns every few kilobytes, which makes a build that prints
// much spend most of its time switching between them.
constexpr ULONG pipe_size = 65536;
// One read of the session's output shows at most this much of it: the text
// of each such piece ends at its first NUL.
constexpr ULONG read_size = 255;
// What the pipe holds is read in one go, up to this much, and shown with one
// append, so a pane that falls behind takes fewer, larger pieces.
constexpr ULONG gather_size = 256 * 1024;
constexpr HFILE new_handle = 0xFFFFFFFF;

// "/c ", the command file's name in double quotes (so that a TMP with a blank
// in it stays one argument) and the NUL.
char program_inputs[3 + 260 + 2];
char program_name[] = "CMD.EXE";
char object_buffer[256];
STARTDATA start_data;

std::atomic<ULONG> session_id{0};
// Set by stop_build_session, so that a stop asked for while the session is
// still starting reaches it once it runs; cleared before each make's session.
std::atomic<bool> stop_wanted{false};
PID process_id = 0;
std::atomic<HQUEUE> termination_queue{0};
HFILE pipe_read = 0;
HFILE pipe_write = 0;
// Kept across sessions, so every session saves into the same handle numbers.
HFILE saved_stdout = new_handle;
HFILE saved_stderr = new_handle;
char read_buffer[gather_size];       // what the pipe delivered
char shown_buffer[gather_size + 1];  // what of it the pane shows, and a NUL
USHORT exit_code = 0;

void fill_start_data() {
    start_data = STARTDATA{};
    start_data.Length = 60;
    start_data.Related = SSF_RELATED_CHILD;
    start_data.FgBg = SSF_FGBG_BACK;
    start_data.TraceOpt = SSF_TRACEOPT_NONE;
    start_data.PgmTitle = nullptr;
    start_data.PgmName = program_name;
    start_data.PgmInputs = reinterpret_cast<BYTE*>(program_inputs);
    start_data.TermQ = reinterpret_cast<BYTE*>(const_cast<char*>(termination_queue_name));
    start_data.Environment = nullptr;
    start_data.InheritOpt = SSF_INHERTOPT_PARENT;
    start_data.SessionType = SSF_TYPE_DEFAULT;
    start_data.IconFile = nullptr;
    start_data.PgmHandle = 0;
    start_data.PgmControl = SSF_CONTROL_INVISIBLE;
    start_data.ObjectBuffer = object_buffer;
    start_data.ObjectBuffLen = sizeof object_buffer;
}

void close_pipe() {
    DosClose(pipe_read);
    DosClose(pipe_write);
}

void restore_standard_handles(bool output, bool error) {
    HFILE handle = 1;
    if (output) {
        DosDupHandle(saved_stdout, &handle);
    }
    handle = 2;
    if (error) {
        DosDupHandle(saved_stderr, &handle);
    }
}

// The failure end of a start: the box is shown once the standard handles are
// back, so that nothing the box or another thread writes lands in the pipe. A
// build that could not start counts as failed, so an unattended run does not
// end as if it had succeeded.
bool fail_start(const char* step) {
    show_error_box(0, step, session_error_string);
    last_session_failed = 1;
    end_busy();
    post_to_client(WM_USER + 1, nullptr, nullptr);
    return false;
}

// True when the pipe holds bytes that a read returns at once. The layer's
// reads always wait, so this looks at the host descriptor behind the handle.
bool pipe_has_data() {
    pollfd watched = {static_cast<int>(pipe_read), POLLIN, 0};
    return poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN);
}

// Copies each read_size piece of the length bytes read at data to shown, up
// to the piece's first NUL, as a read of read_size bytes would show it.
// Returns the bytes copied.
ULONG copy_shown_text(const char* data, ULONG length, char* shown) {
    ULONG kept = 0;
    for (ULONG piece = 0; piece < length; piece += read_size) {
        ULONG size = std::min(read_size, length - piece);
        const void* nul = std::memchr(data + piece, '\0', size);
        if (nul != nullptr) {
            size = static_cast<ULONG>(static_cast<const char*>(nul) - (data + piece));
        }
        std::memcpy(shown + kept, data + piece, size);
        kept += size;
    }
    return kept;
}

// One read that waits (unless wait is false and the pipe is empty), then
// whatever else the pipe holds, up to the buffer; appends it at once: the
// text to the results pane, every byte to the standard-output copy. Returns
// the bytes read, 0 at the pipe's end.
ULONG read_and_show(bool wait) {
    ULONG total = 0;
    ULONG shown = 0;
    while (total < gather_size && (wait || pipe_has_data())) {
        wait = false;
        ULONG got = 0;
        DosRead(pipe_read, read_buffer + total, gather_size - total, &got);
        if (got == 0) {
            break;
        }
        shown += copy_shown_text(read_buffer + total, got, shown_buffer + shown);
        total += got;
    }
    if (total > 0) {
        shown_buffer[shown] = '\0';
        append_output_bytes(results_pane, shown_buffer, read_buffer, total);
    }
    return total;
}

// Takes the end notice off the termination queue and writes the END line.
// Everything the session wrote before it ended is in the pipe by now and is
// shown first, so the END line always follows the session's last output.
void read_end_notice() {
    REQUESTDATA request = {};
    ULONG length = 0;
    PVOID element = nullptr;
    BYTE priority = 0;
    DosReadQueue(termination_queue, &request, &length, &element, 0, DCWW_WAIT, &priority, 0);
    exit_code = element != nullptr && length >= 4 ? static_cast<const USHORT*>(element)[1] : 0;
    DosFreeMem(element);
    while (read_and_show(false) > 0) {
    }
    char line[40];
    std::snprintf(line, sizeof line, "END *****   -> exit(%d)", exit_code);
    append_output(status_pane, line);
}

void copy_session_output(HAB hab) {
    bool notice_read = false;
    ULONG got = 0;
    do {
        if (notice_read) {
            session_running = 0;
        }
        QMSG message;
        while (WinPeekMsg(hab, &message, 0, 0, 0, PM_REMOVE)) {
            WinDispatchMsg(hab, &message);
        }
        got = read_and_show(true);
        // An empty read means the pipe has ended: the end notice is due at
        // any moment, so the wait for it is short, and once it has been read
        // the last pass needs no wait at all.
        if (got == 0 && !notice_read) {
            DosSleep(1);
        }
        ULONG waiting = 0;
        DosQueryQueue(termination_queue, &waiting);
        if (waiting > 0 && !notice_read) {
            read_end_notice();
            notice_read = true;
        }
    } while (session_running || got > 0);
}

void finish_session() {
    DosClose(pipe_read);
    HQUEUE queue = termination_queue.exchange(0);
    if (queue != 0) {
        DosCloseQueue(queue);
    }
    last_exit_code = exit_code;
    if (exit_code == 0) {
        WinAlarm(HWND_DESKTOP, WA_NOTE);
    } else {
        last_session_failed = 1;
        WinAlarm(HWND_DESKTOP, WA_ERROR);
    }
    post_to_results_pane(MLM_SETREADONLY, MPFROMLONG(FALSE), nullptr);
    post_to_client(WM_USER + 1, nullptr, nullptr);
    end_busy();
}

}  // namespace

bool start_build_session(const char* name) {
    // 1.
    std::snprintf(program_inputs, sizeof program_inputs, "/c \"%s\"", name);
    begin_busy();

    // 2.
    HQUEUE queue = termination_queue;
    if (queue == 0) {
        if (DosCreateQueue(&queue, QUE_FIFO | QUE_CONVERT_ADDRESS, termination_queue_name) !=
            NO_ERROR) {
            return fail_start("@ Create TermQueue");
        }
        termination_queue = queue;
    } else if (DosPurgeQueue(queue) != NO_ERROR) {
        return fail_start("@ Create TermQueue");
    }

    // 3-6.
    fill_start_data();
    if (DosDupHandle(1, &saved_stdout) != NO_ERROR) {
        return fail_start("@ Save stdout handle");
    }
    if (DosDupHandle(2, &saved_stderr) != NO_ERROR) {
        return fail_start("@ Save stderr handle");
    }
    if (DosCreatePipe(&pipe_read, &pipe_write, pipe_size) != NO_ERROR) {
        return fail_start("@ Create Pipe");
    }

    // 7-9. From here until step 10 the program's own output goes into the pipe.
    HFILE handle = 1;
    if (DosDupHandle(pipe_write, &handle) != NO_ERROR) {
        close_pipe();
        return fail_start("@ DupHandle stdout");
    }
    handle = 2;
    if (DosDupHandle(pipe_write, &handle) != NO_ERROR) {
        close_pipe();
        restore_standard_handles(true, false);
        return fail_start("@ DupHandle stderr");
    }
    ULONG id = 0;
    if (DosStartSession(&start_data, &id, &process_id) != NO_ERROR) {
        close_pipe();
        restore_standard_handles(true, true);
        return fail_start("@ Start Session");
    }
    session_id = id;
    // Either the stop sees this id or this sees the stop.
    if (stop_wanted) {
        DosStopSession(STOP_SESSION_SPECIFIED, id);
    }

    // 10. The session keeps its inherited copies of the write end, so the pipe
    // reports its end only once the session and all it started have closed them.
    DosClose(pipe_write);
    restore_standard_handles(true, true);

    // 11.
    STATUSDATA status = {6, SET_SESSION_UNCHANGED, SET_SESSION_BOND};
    if (DosSetSession(id, &status) != NO_ERROR) {
        DosClose(pipe_read);
        DosStopSession(STOP_SESSION_SPECIFIED, id);
        return fail_start("@ Set Session Bond");
    }
    return true;
}

void run_build_session(const char* name) {
    HAB hab = WinInitialize(0);
    HMQ queue = WinCreateMsgQueue(hab, 0);
    if (start_build_session(name)) {
        session_running = 1;
        last_session_failed = 0;
        post_to_results_pane(MLM_SETREADONLY, MPFROMLONG(TRUE), nullptr);
        copy_session_output(hab);
        finish_session();
    }
    WinDestroyMsgQueue(queue);
    WinTerminate(hab);
}

void prepare_build_session() {
    stop_wanted = false;
}

void stop_build_session() {
    stop_wanted = true;
    DosStopSession(STOP_SESSION_SPECIFIED, session_id);
}

void close_termination_queue() {
    HQUEUE queue = termination_queue.exchange(0);
    if (queue != 0) {
        DosCloseQueue(queue);
    }
}
