#include "make/session_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "language/shell.h"
#include "language/startup_flags.h"
#include "make/build_trace.h"
#include "make/command_lines.h"
#include "make/job_runner.h"
#include "make/progress.h"
#include "make/session_targets.h"
#include "make/shown_output.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/memory.h"
#include "platform/dos/pipes.h"
#include "platform/dos/queues.h"
#include "platform/dos/sessions.h"
#include "platform/pm/controls.h"
#include "platform/pm/window.h"

std::atomic<int> session_running{0};
ULONG last_exit_code = 0;
std::atomic<SessionEnd> last_session_end{SessionEnd::ran};

namespace build_session {

// "/c ", the command file's name in double quotes (so that a TMP with a blank
// in it stays one argument) and the NUL.
char program_inputs[3 + 260 + 2];
char object_buffer[256];
std::atomic<ULONG> session_id{0};
// Set by stop_build_session, so that a stop asked for while the session is
// still starting reaches it once it runs; cleared before each make's session.
std::atomic<bool> stop_wanted{false};
// A job of a parallel build could not be started; cleared with stop_wanted.
bool start_failed = false;
std::atomic<HQUEUE> termination_queue{0};
char read_buffer[gather_size];  // what the pipe delivered
USHORT exit_code = 0;
// The descriptor that holds the make's lock, which every command processor
// of the build keeps (CMD_LOCK_FD) until it ends; -1 for none.
int build_lock = -1;

}  // namespace build_session

using namespace build_session;

namespace {

constexpr char termination_queue_name[] = "\\queues\\talven.que";
// The host's usual pipe size: with a pipe of a page or less the session and
// this thread take turns every few kilobytes, which makes a build that prints
// much spend most of its time switching between them.
constexpr ULONG pipe_size = 65536;
constexpr HFILE new_handle = 0xFFFFFFFF;

char program_name[] = "CMD.EXE";
STARTDATA start_data;
PID process_id = 0;
HFILE pipe_read = 0;
HFILE pipe_write = 0;
// Kept across sessions, so every session saves into the same handle numbers.
HFILE saved_stdout = new_handle;
HFILE saved_stderr = new_handle;
// What of it the pane shows (shown_output.h), and a NUL.
char shown_buffer[shown_bytes_per_byte * gather_size + 1];
// The session's output stream: an escape sequence cut between two reads.
ShownOutput session_output;

// The environment block of the build's command processors.
std::string session_environment;
// Whether the results pane's last text from the build has no line end yet.
bool results_line_open = false;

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

// True when the pipe holds bytes that a read returns at once. The layer's
// reads always wait, so this looks at the host descriptor behind the handle.
bool pipe_has_data() {
    pollfd watched = {static_cast<int>(pipe_read), POLLIN, 0};
    return poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN);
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
        shown += shown_output_text(session_output, read_buffer + total, got, shown_buffer + shown);
        total += got;
    }
    shown_buffer[shown] = '\0';
    show_build_output(shown_buffer, read_buffer, total);
    return total;
}

// Takes the end notice off the termination queue, and shows what the
// session wrote before it ended, which is in the pipe by now.
void read_end_notice() {
    ULONG request = 0;
    USHORT id = 0;
    take_end_notice(DCWW_WAIT, request, id, exit_code);
    while (read_and_show(false) > 0) {
    }
    // The line that failed is the last the processor said it runs.
    if (progress_read != 0) {
        take_progress();
    }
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
        // any moment, so the wait for it is short and ends as it comes, and
        // once it has been read the last pass needs no wait at all.
        ULONG waiting = 0;
        DosQueryQueue(termination_queue, &waiting);
        if (got == 0 && !notice_read && waiting == 0 &&
            wait_for_queue_element(termination_queue, 1)) {
            waiting = 1;
        }
        if (waiting > 0 && !notice_read) {
            read_end_notice();
            notice_read = true;
        }
    } while (session_running || got > 0);
    // Only now has the pipe ended: what a command left running wrote after
    // the session's end still comes before the END line.
    end_traced_rule(Clock::now(), exit_code);
    append_failed_line(progress_line);
    append_end_line();
}

// A command file of nothing but drive and directory lines, as a build with
// nothing out of date writes, is checked without the command processor: what
// the processor does with such lines is a check of each drive and directory.
// They are checked as a processor that has just started would check them,
// up to the first that fails, with the processor's message and exit code.
bool is_letter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// Appends to lines a line of "@X:" as "X:" and one of "@cd X:\PATH" as its
// path; false for any other line, and for a quote, variable or blank at the
// end, which the processor treats in ways of its own.
bool take_directory_line(const std::string& line, std::vector<std::string>& lines) {
    if (line.size() == 3 && line[0] == '@' && is_letter(line[1]) && line[2] == ':') {
        lines.push_back(line.substr(1));
        return true;
    }
    constexpr char cd[] = "@cd ";
    constexpr size_t cd_length = sizeof cd - 1;
    if (line.compare(0, cd_length, cd) != 0 ||
        line.find_first_of("\"%\x1A", cd_length) != std::string::npos) {
        return false;
    }
    std::string path = line.substr(cd_length);
    if (path.size() < 4 || !is_letter(path[0]) || path[1] != ':' || path[2] != '\\' ||
        path.back() == ' ' || path.back() == '\t') {
        return false;
    }
    lines.push_back(path);
    return true;
}

// The lines of text when every one is a drive or directory line.
bool directory_lines_of(const std::string& text, std::vector<std::string>& lines) {
    lines.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        std::string_view line = command_file_line(text, pos);
        if (!line.empty() && !take_directory_line(std::string(line), lines)) {
            return false;
        }
    }
    return true;
}

// The exit code of the lines, and the message of the one that failed.
USHORT check_directory_lines(const std::vector<std::string>& lines, std::string& message) {
    for (const std::string& line : lines) {
        if (line.size() == 2 && !drive_letter_ready(line[0])) {
            char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
            message = std::string("The drive ") + letter + ": is not ready.\n";
            return 1;
        }
        if (line.size() > 2 && directory_can_be_entered(line.c_str()) != NO_ERROR) {
            message = "The system cannot find the path " + line + ".\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace

namespace build_session {

// The environment a command processor of the build inherits, with the
// progress channel (when progress is set) and the lock named in it, and
// MAKEFLAGS as makeflags says when that is not empty.
BYTE* environment_for_processor(bool progress, const std::string& makeflags) {
    constexpr char progress_name[] = "CMD_PROGRESS_FD=";
    constexpr char lock_name[] = "CMD_LOCK_FD=";
    constexpr char makeflags_name[] = "MAKEFLAGS=";
    // A slot's own channel is named to its processor alone.
    constexpr char job_channel_name[] = "CMD_JOB_FD=";
    session_environment.clear();
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, progress_name, sizeof progress_name - 1) != 0 &&
            std::strncmp(*variable, lock_name, sizeof lock_name - 1) != 0 &&
            std::strncmp(*variable, job_channel_name, sizeof job_channel_name - 1) != 0 &&
            (makeflags.empty() ||
             std::strncmp(*variable, makeflags_name, sizeof makeflags_name - 1) != 0)) {
            session_environment.append(*variable).push_back('\0');
        }
    }
    if (!makeflags.empty()) {
        session_environment.append(makeflags_name).append(makeflags).push_back('\0');
    }
    if (progress) {
        session_environment.append(progress_name).append(std::to_string(host_fd(progress_write)));
        session_environment.push_back('\0');
    }
    if (build_lock >= 0) {
        session_environment.append(lock_name).append(std::to_string(build_lock));
        session_environment.push_back('\0');
    }
    session_environment.push_back('\0');
    return reinterpret_cast<BYTE*>(session_environment.data());
}

// The build's output, to the results pane: text is what the pane shows,
// bytes every byte the build wrote, for the standard-output copy.
void show_build_output(const char* text, const char* bytes, ULONG length) {
    if (length > 0) {
        results_line_open = bytes[length - 1] != '\n';
        append_output_bytes(results_pane, text, bytes, length);
    }
}

// Before the END line: a last line of the build's output that has no line
// end gets one in the standard-output copy, where the END line follows it,
// so that the END line stands on a line of its own; the pane shows the
// output as it was written.
void end_build_output() {
    if (results_line_open) {
        results_line_open = false;
        append_output_bytes(results_pane, "", "\n", 1);
    }
}

// The start data of a background command-processor session with inputs as
// its arguments; a failed start leaves the program's name in object.
void fill_start_data(STARTDATA& data, char* inputs, char* object, ULONG object_size) {
    data = STARTDATA{};
    data.Length = 60;
    data.Related = SSF_RELATED_CHILD;
    data.FgBg = SSF_FGBG_BACK;
    data.TraceOpt = SSF_TRACEOPT_NONE;
    data.PgmTitle = nullptr;
    data.PgmName = program_name;
    data.PgmInputs = reinterpret_cast<BYTE*>(inputs);
    data.TermQ = reinterpret_cast<BYTE*>(const_cast<char*>(termination_queue_name));
    data.Environment = nullptr;
    data.InheritOpt = SSF_INHERTOPT_PARENT;
    data.SessionType = SSF_TYPE_DEFAULT;
    data.IconFile = nullptr;
    data.PgmHandle = 0;
    data.PgmControl = SSF_CONTROL_INVISIBLE;
    data.ObjectBuffer = object;
    data.ObjectBuffLen = object_size;
}

// The failure end of a start: the box is shown once the standard handles are
// back, so that nothing the box or another thread writes lands in the pipe. A
// build that could not start counts as failed, so an unattended run does not
// end as if it had succeeded.
bool fail_start(const char* step) {
    show_error_box(0, step, session_error_string);
    last_session_failed = 1;
    last_session_end = SessionEnd::not_started;
    end_busy();
    return false;
}

// A build has begun to run: it has not failed yet, and the results pane
// takes no typing until it ends.
void show_session_running() {
    last_session_failed = 0;
    session_output = ShownOutput{};
    post_to_results_pane(MLM_SETREADONLY, MPFROMLONG(TRUE), nullptr);
}

// A build that failed by itself (not by a stop) names, before its END line,
// the rule whose commands held the command that failed: line is where that
// command stands in the command file, 0 when it is not known.
void append_failed_line(ULONG line) {
    std::string part = line != 0 && exit_code != 0 && !stop_wanted ? rule_target_at(line) : "";
    if (!part.empty()) {
        append_status_line("Failed      -> %s\n", part.c_str());
    }
}

void append_end_line() {
    end_build_output();
    char line[40];
    std::snprintf(line, sizeof line, "END *****   -> exit(%d)", exit_code);
    append_output(status_pane, line);
}

// One element off the termination queue, waited for (DCWW_WAIT) or not: its
// request word, and the session id and result code an end notice carries (0
// and 0 for an element without them; sessions' ids start at 1). False when
// the queue holds none or is gone.
bool take_end_notice(ULONG wait, ULONG& request, USHORT& id, USHORT& code) {
    REQUESTDATA data = {};
    ULONG length = 0;
    PVOID element = nullptr;
    BYTE priority = 0;
    bool taken = DosReadQueue(termination_queue, &data, &length, &element, 0, wait, &priority, 0) ==
                 NO_ERROR;
    request = data.ulData;
    bool notice = taken && element != nullptr && length >= 4;
    id = notice ? static_cast<const USHORT*>(element)[0] : 0;
    code = notice ? static_cast<const USHORT*>(element)[1] : 0;
    DosFreeMem(element);
    return taken;
}

void finish_session() {
    HQUEUE queue = termination_queue.exchange(0);
    if (queue != 0) {
        DosCloseQueue(queue);
    }
    last_exit_code = exit_code;
    last_session_end = start_failed                    ? SessionEnd::not_started
                       : stop_wanted && exit_code != 0 ? SessionEnd::stopped
                                                       : SessionEnd::ran;
    if (exit_code == 0) {
        WinAlarm(HWND_DESKTOP, WA_NOTE);
    } else {
        last_session_failed = 1;
        WinAlarm(HWND_DESKTOP, WA_ERROR);
    }
    post_to_results_pane(MLM_SETREADONLY, MPFROMLONG(FALSE), nullptr);
    end_busy();
}

// Tells the client that the session has ended, once nothing of it runs.
void tell_session_end() {
    post_to_client(WM_USER + 1, nullptr, nullptr);
}

// The termination queue, made at the first session and emptied before each.
bool open_termination_queue() {
    HQUEUE queue = termination_queue;
    if (queue == 0) {
        if (DosCreateQueue(&queue, QUE_FIFO | QUE_CONVERT_ADDRESS, termination_queue_name) !=
            NO_ERROR) {
            return false;
        }
        termination_queue = queue;
        return true;
    }
    return DosPurgeQueue(queue) == NO_ERROR;
}

// A command file is read from the drive path it has, never through a link
// nor by waiting for the writer of a FIFO.
bool read_host_text(const char* name, std::string& text) {
    HostPath path;
    return translate_path(name, path) == NO_ERROR &&
           read_whole_file(path.host, text, O_NOFOLLOW | O_NONBLOCK);
}

}  // namespace build_session

bool start_build_session(const char* name) {
    // 1.
    std::snprintf(program_inputs, sizeof program_inputs, "/c \"%s\"", name);
    begin_busy();

    // 2.
    if (!open_termination_queue()) {
        return fail_start("@ Create TermQueue");
    }

    // 3-6.
    fill_start_data(start_data, program_inputs, object_buffer, sizeof object_buffer);
    bool progress = open_progress_channel();
    start_data.Environment = environment_for_processor(progress);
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
    int progress_kept = progress ? host_fd(progress_write) : -1;
    APIRET started = start_session_with_output(&start_data, -1, &id, &process_id, nullptr,
                                               {build_lock, progress_kept, -1});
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

void run_build_session(const char* name, void (*ended)()) {
    HAB hab = WinInitialize(0);
    HMQ queue = WinCreateMsgQueue(hab, 0);
    if (command_file_jobs() != 0) {
        run_build_jobs(hab, name);
    } else if (start_build_session(name)) {
        session_running = 1;
        show_session_running();
        copy_session_output(hab);
        DosClose(pipe_read);
        finish_session();
    }
    WinDestroyMsgQueue(queue);
    WinTerminate(hab);
    if (ended != nullptr) {
        ended();
    }
    tell_session_end();
}

bool command_file_needs_no_processor(const char* name, std::vector<std::string>& lines) {
    std::string text;
    if (rules_in_command_file() != 0 || !read_host_text(name, text)) {
        return false;
    }
    return directory_lines_of(text, lines);
}

void run_directory_lines(const std::vector<std::string>& lines) {
    begin_busy();
    show_session_running();
    std::string message;
    exit_code = check_directory_lines(lines, message);
    show_build_output(message.c_str(), message.data(), static_cast<ULONG>(message.size()));
    append_end_line();
    finish_session();
    tell_session_end();
}

void prepare_build_session(int lock) {
    stop_wanted = false;
    start_failed = false;
    last_build_trace.clear();
    forget_traced_rule();
    build_lock = lock;
    results_line_open = false;
}

void stop_build_session() {
    stop_wanted = true;
    DosStopSession(STOP_SESSION_SPECIFIED, session_id);
    stop_build_jobs();
}

void close_termination_queue() {
    HQUEUE queue = termination_queue.exchange(0);
    if (queue != 0) {
        DosCloseQueue(queue);
    }
}
