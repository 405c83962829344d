#include "make/session_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// The progress channel: a pipe kept for the program's life. The command
// processor finds its write end in CMD_PROGRESS_FD and writes there the
// number of each line of the command file before it runs it; never through
// the command file or the output.
using Clock = std::chrono::steady_clock;
constexpr auto progress_tick = std::chrono::seconds(1);
constexpr auto progress_spacing = std::chrono::milliseconds(100);
HFILE progress_read = 0;
HFILE progress_write = 0;
std::string progress_environment;  // the session's environment block
std::string progress_partial;      // a number whose line end has not come
ULONG progress_line = 0;
bool progress_line_told = true;
Clock::time_point session_start;
Clock::time_point next_tick;
Clock::time_point last_told;

int host_fd(HFILE handle) {
    return static_cast<int>(handle);
}

// Empties the channel of what an earlier session left in it.
void drain_progress() {
    char buffer[512];
    while (read(host_fd(progress_read), buffer, sizeof buffer) > 0) {
    }
    progress_partial.clear();
}

// The channel, made at the first session; false when it cannot be had (the
// build then runs without progress).
bool open_progress_channel() {
    if (progress_read == 0) {
        if (DosCreatePipe(&progress_read, &progress_write, 4096) != NO_ERROR) {
            progress_read = progress_write = 0;
            return false;
        }
        fcntl(host_fd(progress_read), F_SETFL, O_NONBLOCK);
    }
    drain_progress();
    return true;
}

// The environment the session inherits, with the channel named in it.
char* environment_with_progress() {
    constexpr char name[] = "CMD_PROGRESS_FD=";
    progress_environment.clear();
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, name, sizeof name - 1) != 0) {
            progress_environment.append(*variable).push_back('\0');
        }
    }
    progress_environment.append(name).append(std::to_string(host_fd(progress_write)));
    progress_environment.push_back('\0');
    progress_environment.push_back('\0');
    return progress_environment.data();
}

void tell_progress(Clock::time_point now) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - session_start).count();
    post_to_client(WM_SESSION_PROGRESS, MPFROMLONG(progress_line),
                   MPFROMLONG(static_cast<ULONG>(seconds)));
    last_told = now;
    progress_line_told = true;
}

// Takes in the numbers the channel holds; the last whole one is the line.
void take_progress() {
    char buffer[512];
    ssize_t got = 0;
    while ((got = read(host_fd(progress_read), buffer, sizeof buffer)) > 0) {
        progress_partial.append(buffer, static_cast<size_t>(got));
    }
    size_t end = progress_partial.rfind('\n');
    if (end == std::string::npos) {
        return;
    }
    size_t before = end == 0 ? std::string::npos : progress_partial.rfind('\n', end - 1);
    size_t start = before == std::string::npos ? 0 : before + 1;
    ULONG line = static_cast<ULONG>(std::strtoul(progress_partial.c_str() + start, nullptr, 10));
    progress_partial.erase(0, end + 1);
    if (line != progress_line) {
        progress_line = line;
        progress_line_told = false;
    }
}

// Waits until the output pipe has something to read or has ended, taking in
// the progress channel meanwhile: a new line is told at most every tenth of
// a second, and the time once a second.
void wait_for_output() {
    for (;;) {
        Clock::time_point now = Clock::now();
        if (now >= next_tick) {
            tell_progress(now);
            next_tick += progress_tick;
        } else if (!progress_line_told && now - last_told >= progress_spacing) {
            tell_progress(now);
        }
        Clock::time_point until = progress_line_told ? next_tick : last_told + progress_spacing;
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        pollfd watched[2] = {{host_fd(pipe_read), POLLIN, 0}, {host_fd(progress_read), POLLIN, 0}};
        int ready = poll(watched, progress_read != 0 ? 2 : 1,
                         static_cast<int>(std::clamp<long long>(wait, 0, 1000)));
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (progress_read != 0 && (watched[1].revents & POLLIN)) {
            take_progress();
        }
        if (watched[0].revents != 0) {
            return;
        }
    }
}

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
    if (wait) {
        wait_for_output();
    }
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
    bool progress = open_progress_channel();
    if (progress) {
        start_data.Environment = reinterpret_cast<BYTE*>(environment_with_progress());
    }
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
    // The channel's write end goes to this session alone.
    if (progress) {
        DosSetFHState(progress_write, 0);
    }
    APIRET started = DosStartSession(&start_data, &id, &process_id);
    if (progress) {
        DosSetFHState(progress_write, OPEN_FLAGS_NOINHERIT);
    }
    session_start = Clock::now();
    next_tick = session_start + progress_tick;
    last_told = session_start;
    progress_line = 0;
    progress_line_told = true;
    if (started != NO_ERROR) {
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
