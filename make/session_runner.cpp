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
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "language/shell.h"
#include "make/build_jobs.h"
#include "make/build_trace.h"
#include "make/command_lines.h"
#include "make/session_targets.h"
#include "make/shown_output.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/job_tokens.h"
#include "platform/dos/memory.h"
#include "platform/dos/pipes.h"
#include "platform/dos/queues.h"
#include "platform/dos/sessions.h"
#include "platform/pm/controls.h"
#include "platform/pm/window.h"

std::atomic<int> session_running{0};
std::atomic<ULONG> jobs_running{0};
std::atomic<ULONG> jobs_in_build{0};
ULONG last_exit_code = 0;
std::atomic<SessionEnd> last_session_end{SessionEnd::ran};

namespace {

constexpr char termination_queue_name[] = "\\queues\\talven.que";
constexpr ULONG session_error_string = 27;  // "Error 27 Unable to Start Session"
// The host's usual pipe size: with a pipe of a page or less the session and
// this thread take turns every few kilobytes, which makes a build that prints
// much spend most of its time switching between them.
constexpr ULONG pipe_size = 65536;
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
// A job of a parallel build could not be started; cleared with stop_wanted.
bool start_failed = false;
PID process_id = 0;
std::atomic<HQUEUE> termination_queue{0};
HFILE pipe_read = 0;
HFILE pipe_write = 0;
// Kept across sessions, so every session saves into the same handle numbers.
HFILE saved_stdout = new_handle;
HFILE saved_stderr = new_handle;
char read_buffer[gather_size];  // what the pipe delivered
// What of it the pane shows (shown_output.h), and a NUL.
char shown_buffer[shown_bytes_per_byte * gather_size + 1];
// The session's output stream: an escape sequence cut between two reads.
ShownOutput session_output;
USHORT exit_code = 0;

// The environment block of the build's command processors.
std::string session_environment;
// The descriptor that holds the make's lock, which every command processor
// of the build keeps (CMD_LOCK_FD) until it ends; -1 for none.
int build_lock = -1;
// Whether the results pane's last text from the build has no line end yet.
bool results_line_open = false;

// The job server that MAKEFLAGS named when the program started, which a
// parallel build then takes its slots from; its fd is -1 without one.
JobTokens inherited_job_server;
// What MAKEFLAGS named when that server could not be opened, else empty.
std::string unreachable_job_server;

// The progress channel: a pipe kept for the program's life. The command
// processor finds its write end in CMD_PROGRESS_FD and writes there the
// number of each line of the command file before it runs it; never through
// the command file or the output.
using Clock = std::chrono::steady_clock;
constexpr auto progress_tick = std::chrono::seconds(1);
constexpr auto progress_spacing = std::chrono::milliseconds(100);
HFILE progress_read = 0;
HFILE progress_write = 0;
std::string progress_partial;  // a number whose line end has not come
ULONG progress_line = 0;
bool progress_line_told = true;
Clock::time_point session_start;
Clock::time_point next_tick;
Clock::time_point last_told;
// The rule of a serial build that the trace has open: from where the
// processor reached its first line until another rule's line or the end.
std::string traced_rule;
Clock::time_point traced_rule_start;

long long microseconds_since_start(Clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::microseconds>(when - session_start).count();
}

// Adds to the trace a job that ran on lane from started until ended.
void trace_job(std::string name, Clock::time_point started, Clock::time_point ended, ULONG lane,
               ULONG code) {
    long long start = microseconds_since_start(started);
    last_build_trace.push_back(
        {std::move(name), start, microseconds_since_start(ended) - start, lane, code});
}

// The rule open in a serial build's trace ends with code.
void end_traced_rule(Clock::time_point now, ULONG code) {
    if (!traced_rule.empty()) {
        trace_job(std::exchange(traced_rule, {}), traced_rule_start, now, 0, code);
    }
}

// The processor has reached line: a line of another rule than the one open
// ends that one well and opens its own; the lines of a ^workpath or an
// ^out block belong to no rule and change nothing.
void trace_serial_line(ULONG line, Clock::time_point now) {
    std::string rule = rule_target_at(line);
    if (!rule.empty() && rule != traced_rule) {
        end_traced_rule(now, 0);
        traced_rule = std::move(rule);
        traced_rule_start = now;
    }
}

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

// The environment a command processor of the build inherits, with the
// progress channel (when progress is set) and the lock named in it, and
// MAKEFLAGS as makeflags says when that is not empty.
BYTE* environment_for_processor(bool progress, const std::string& makeflags = {}) {
    constexpr char progress_name[] = "CMD_PROGRESS_FD=";
    constexpr char lock_name[] = "CMD_LOCK_FD=";
    constexpr char makeflags_name[] = "MAKEFLAGS=";
    session_environment.clear();
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, progress_name, sizeof progress_name - 1) != 0 &&
            std::strncmp(*variable, lock_name, sizeof lock_name - 1) != 0 &&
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
    // Every line goes to the trace, so that a rule that ran between two
    // reads is not missed there.
    Clock::time_point now = Clock::now();
    ULONG line = 0;
    for (size_t start = 0; start <= end;) {
        size_t stop = progress_partial.find('\n', start);
        line = static_cast<ULONG>(std::strtoul(progress_partial.c_str() + start, nullptr, 10));
        trace_serial_line(line, now);
        start = stop + 1;
    }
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
    last_session_end = SessionEnd::not_started;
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
    post_to_client(WM_USER + 1, nullptr, nullptr);
    end_busy();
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

// A parallel build: the command file cut into jobs, each run by its own
// command processor on a small command file of its own, its output kept on
// its own pipe until it ends and then shown as one block.
struct RunningJob {
    size_t index = 0;
    ULONG id = 0;
    int output = -1;  // the pipe's read end; -1 once it has ended
    int ended = -1;   // readable once the program has ended; -1 once told or without one
    size_t slot = 0;  // which job command file it runs
    std::chrono::steady_clock::time_point started;
    bool noticed = false;
    USHORT code = 0;
    std::string bytes;
};

// The ids of the running jobs, so that a stop from another thread reaches
// each of them: either the stop sees an id or the scheduler sees the stop.
std::mutex& job_mutex = *new std::mutex;
std::vector<ULONG> running_job_ids;

// A command file is read from the drive path it has, never through a link
// nor by waiting for the writer of a FIFO.
bool read_host_text(const char* name, std::string& text) {
    HostPath path;
    return translate_path(name, path) == NO_ERROR &&
           read_whole_file(path.host, text, O_NOFOLLOW | O_NONBLOCK);
}

// The job command files sit beside the command file: TLVNJ001.CMD and on,
// one for each job that may run at once. Each is opened once per build and
// rewritten in place for each job it runs: a file emptied and written again
// is flushed to the disk when it is closed, which would cost each job far
// more than its own start. host empty: the name cannot be had.
struct JobFile {
    std::string name;  // as the command processor is given it
    std::string host;
    int fd = -1;  // -1: it cannot be written
};

JobFile job_file(const char* command_file, size_t slot) {
    JobFile file;
    file.name = command_file;
    size_t cut = file.name.rfind('\\');
    file.name.erase(cut == std::string::npos ? 0 : cut + 1);
    char base[24];
    std::snprintf(base, sizeof base, "TLVNJ%03u.CMD", static_cast<unsigned>(slot % 999 + 1));
    file.name += base;
    HostPath path;
    if (translate_path(file.name.c_str(), path) == NO_ERROR) {
        file.host = path.host;
        // Owner-only, never through a link nor into a FIFO or another
        // user's file, as the command file is.
        file.fd = open_private_file(file.host.c_str());
    }
    return file;
}

// The job's text over what the file held, cut to its own length. Its
// previous job has ended, so no processor reads it meanwhile.
bool write_job_file(const JobFile& file, const std::string& text) {
    off_t at = 0;
    while (file.fd >= 0 && static_cast<size_t>(at) < text.size()) {
        ssize_t n = pwrite(file.fd, text.data() + at, text.size() - static_cast<size_t>(at), at);
        if (n <= 0 && !(n < 0 && errno == EINTR)) {
            return false;
        }
        at += n > 0 ? n : 0;
    }
    return file.fd >= 0 && ftruncate(file.fd, at) == 0;
}

// Starts the command processor on the job's file with its output on a new
// pipe, inheriting shared (when not -1) besides the lock; the step that
// failed, or null.
const char* start_job(RunningJob& job, const std::string& file, BYTE* environment, int shared) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return "@ Create Pipe";
    }
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    // Each job has start data of its own, apart from the serial build's.
    char inputs[sizeof program_inputs];
    char object[sizeof object_buffer];
    STARTDATA data;
    std::snprintf(inputs, sizeof inputs, "/c \"%s\"", file.c_str());
    fill_start_data(data, inputs, object, sizeof object);
    ULONG id = 0;
    PID pid = 0;
    int ended = -1;
    data.Environment = environment;
    APIRET started =
        start_session_with_output(&data, ends[1], &id, &pid, &ended, {build_lock, shared, -1});
    close(ends[1]);
    if (started != NO_ERROR) {
        close(ends[0]);
        return "@ Start Session";
    }
    job.id = id;
    job.output = ends[0];
    job.ended = ended;
    std::lock_guard<std::mutex> lock(job_mutex);
    running_job_ids.push_back(id);
    if (stop_wanted) {
        DosStopSession(STOP_SESSION_SPECIFIED, id);
    }
    return nullptr;
}

void forget_job_id(ULONG id) {
    std::lock_guard<std::mutex> lock(job_mutex);
    running_job_ids.erase(std::remove(running_job_ids.begin(), running_job_ids.end(), id),
                          running_job_ids.end());
}

// A job's whole output, as one block: what the pane shows of it to the
// pane, every byte to the standard-output copy.
void show_job_output(const std::string& bytes) {
    if (bytes.empty()) {
        return;
    }
    std::string shown(shown_bytes_per_byte * bytes.size() + 1, '\0');
    ShownOutput job_output;
    ULONG kept =
        shown_output_text(job_output, bytes.data(), static_cast<ULONG>(bytes.size()), shown.data());
    shown[kept] = '\0';
    show_build_output(shown.c_str(), bytes.data(), static_cast<ULONG>(bytes.size()));
}

// Carries the end notices of a parallel build off the termination queue as
// they come and wakes the scheduler's wait through a pipe, so that a job's
// end is taken in at once. Without its thread the scheduler looks at the
// queue itself after short waits.
class NoticeForwarder {
public:
    NoticeForwarder() {
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            wake_[0] = wake_[1] = -1;
            return;
        }
        try {
            thread_ = std::thread([this] { forward(); });
        } catch (const std::system_error&) {
            close(wake_[0]);
            close(wake_[1]);
            wake_[0] = wake_[1] = -1;
        }
    }
    ~NoticeForwarder() {
        if (thread_.joinable()) {
            // The element that ends the thread; a queue closed meanwhile ends it too.
            DosWriteQueue(termination_queue, end_request, 0, nullptr, 0);
            thread_.join();
        }
        if (wake_[0] >= 0) {
            close(wake_[0]);
            close(wake_[1]);
        }
    }
    NoticeForwarder(const NoticeForwarder&) = delete;
    NoticeForwarder& operator=(const NoticeForwarder&) = delete;

    // The descriptor that becomes readable when notices wait; -1 without the thread.
    int wake_descriptor() const { return thread_.joinable() ? wake_[0] : -1; }

    // The notices (session id, result) that have come since the last call.
    std::vector<std::pair<USHORT, USHORT>> take() {
        char drained[64];
        while (read(wake_[0], drained, sizeof drained) > 0) {
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(notices_, {});
    }

private:
    static constexpr ULONG end_request = 1;

    void forward() {
        for (;;) {
            ULONG request = 0;
            USHORT id = 0;
            USHORT code = 0;
            if (!take_end_notice(DCWW_WAIT, request, id, code) || request == end_request) {
                return;
            }
            if (id != 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                notices_.emplace_back(id, code);
            }
            ssize_t ignored = write(wake_[1], "", 1);
            (void)ignored;
        }
    }

    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::pair<USHORT, USHORT>> notices_;
};

// Takes in what each running job's pipe holds; a pipe at its end is closed.
// A program that has ended is noted with its result at once, without
// waiting for its notice, unless a stop is wanted: a stopped job ends only
// with its notice, once everything it started has gone. A wake descriptor
// (when not -1) is watched too, and so is a job server's token descriptor.
void read_job_outputs(std::vector<RunningJob>& running, int timeout, int wake, int token) {
    std::vector<pollfd> watched;
    for (int descriptor : {wake, token}) {
        if (descriptor >= 0) {
            watched.push_back({descriptor, POLLIN, 0});
        }
    }
    for (RunningJob& job : running) {
        if (job.ended >= 0 && stop_wanted) {
            close(job.ended);
            job.ended = -1;
        }
        for (int descriptor : {job.output, job.ended}) {
            if (descriptor >= 0) {
                watched.push_back({descriptor, POLLIN, 0});
            }
        }
    }
    // With nothing to watch the poll just waits out the timeout.
    if (poll(watched.data(), watched.size(), timeout) <= 0) {
        return;
    }
    // Only what poll found ready is looked at, in the order it was watched.
    size_t at = (wake >= 0 ? 1 : 0) + (token >= 0 ? 1 : 0);
    for (RunningJob& job : running) {
        bool output_ready = job.output >= 0 && watched[at++].revents != 0;
        if (job.ended >= 0 && watched[at++].revents != 0) {
            // Gone already, the program is told of by its notice.
            if (ended_program_result(job.ended, job.code)) {
                job.noticed = true;
            }
            close(job.ended);
            job.ended = -1;
        }
        if (!output_ready) {
            continue;
        }
        ssize_t got = 0;
        while ((got = read(job.output, read_buffer, sizeof read_buffer)) > 0) {
            job.bytes.append(read_buffer, static_cast<size_t>(got));
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            close(job.output);
            job.output = -1;
        }
    }
}

void note_job_end(std::vector<RunningJob>& running, USHORT id, USHORT code) {
    for (RunningJob& job : running) {
        if (job.id == id) {
            job.noticed = true;
            job.code = code;
        }
    }
}

// Takes every end notice waiting to the job it belongs to.
void read_job_notices(std::vector<RunningJob>& running, NoticeForwarder& forwarder) {
    if (forwarder.wake_descriptor() >= 0) {
        for (const auto& [id, code] : forwarder.take()) {
            note_job_end(running, id, code);
        }
        return;
    }
    ULONG request = 0;
    USHORT id = 0;
    USHORT code = 0;
    while (take_end_notice(DCWW_NOWAIT, request, id, code)) {
        if (id != 0) {
            note_job_end(running, id, code);
        }
    }
}

void tell_jobs_progress(ULONG done, Clock::time_point now) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - session_start).count();
    post_to_client(WM_JOBS_PROGRESS, MPFROMLONG(done), MPFROMLONG(static_cast<ULONG>(seconds)));
    last_told = now;
    progress_line_told = true;
}

class JobScheduler {
public:
    // tokens, when not null, is the job server each job beyond the first
    // running takes a token from while it runs.
    JobScheduler(std::vector<BuildJob> jobs, ULONG most, const char* command_file,
                 BYTE* environment, JobTokens* tokens)
        : jobs_(std::move(jobs)),
          most_(std::max<ULONG>(most, 1)),
          environment_(environment),
          tokens_(tokens),
          waiting_(jobs_.size()) {
        for (size_t i = 0; i < jobs_.size(); ++i) {
            waiting_[i] = jobs_[i].after.size();
            if (waiting_[i] == 0) {
                ready_.insert(i);
            }
        }
        for (size_t slot = 0; slot < std::min<size_t>(most_, jobs_.size()); ++slot) {
            free_slots_.push_back(slot);
            job_files_.push_back(job_file(command_file, slot));
        }
        jobs_in_build = static_cast<ULONG>(jobs_.size());
        jobs_running = 0;
    }

    // Runs the jobs to the end; the exit code of the first that failed, or 0.
    USHORT run(HAB hab) {
        session_start = Clock::now();
        next_tick = session_start + progress_tick;
        last_told = session_start;
        progress_line_told = true;
        for (;;) {
            QMSG message;
            while (WinPeekMsg(hab, &message, 0, 0, 0, PM_REMOVE)) {
                WinDispatchMsg(hab, &message);
            }
            start_ready_jobs();
            if (running_.empty()) {
                break;
            }
            // A pipe that has ended waits for its notice, which is due at once;
            // without the forwarder the queue is looked at every millisecond.
            int wake = forwarder_.wake_descriptor();
            bool notice_due =
                wake < 0 && std::any_of(running_.begin(), running_.end(),
                                        [](const RunningJob& job) { return job.output < 0; });
            Clock::time_point now = Clock::now();
            Clock::time_point until = progress_line_told ? next_tick : last_told + progress_spacing;
            if (held_back_) {
                until = std::min(until, now + load_recheck);
            }
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
            // A job whose end its descriptor tells needs no notice: the
            // scheduler is woken for notices only while one is awaited.
            bool notice_awaited =
                stop_wanted ||
                std::any_of(running_.begin(), running_.end(),
                            [](const RunningJob& job) { return job.ended < 0 && !job.noticed; });
            read_job_outputs(
                running_, notice_due ? 1 : static_cast<int>(std::clamp<long long>(wait, 0, 1000)),
                notice_awaited ? wake : -1, awaiting_token_ ? tokens_->fd : -1);
            read_job_notices(running_, forwarder_);
            end_finished_jobs();
            now = Clock::now();
            if (now >= next_tick) {
                tell_jobs_progress(done_, now);
                next_tick += progress_tick;
            } else if (!progress_line_told && now - last_told >= progress_spacing) {
                tell_jobs_progress(done_, now);
            }
        }
        jobs_running = 0;
        give_back_tokens();
        tell_jobs_progress(done_, Clock::now());
        for (const JobFile& file : job_files_) {
            if (file.fd >= 0) {
                close(file.fd);
            }
            if (!file.host.empty()) {
                unlink(file.host.c_str());
            }
        }
        return code_;
    }

    // The step whose failure kept a job from starting, or null.
    const char* failed_step() const { return failed_step_; }
    // Where the lines of each job that failed begin in the command file, in
    // the order they failed: the first only, unless the build keeps going.
    const std::vector<ULONG>& failed_lines() const { return failed_lines_; }

private:
    // Whether the load limit holds new jobs back: more processes are
    // runnable on the machine than it allows.
    static bool load_too_high() {
        return build_load_limit != 0 && runnable_processes() > build_load_limit;
    }

    // Starts what may start now, all at once; a job that runs alone starts
    // only when nothing else runs or starts. Under too high a load only a
    // build that runs nothing starts one job, so that it always goes on.
    void start_ready_jobs() {
        std::vector<RunningJob> starting;
        held_back_ = false;
        awaiting_token_ = false;
        bool loaded = !failed_ && !stop_wanted && running_.size() < most_ && !ready_.empty() &&
                      load_too_high();
        while (!failed_ && !stop_wanted && running_.size() + starting.size() < most_ &&
               !ready_.empty()) {
            size_t index = *ready_.begin();
            bool others = !(running_.empty() && starting.empty());
            if (others && (jobs_[index].alone || loaded)) {
                held_back_ = loaded;
                break;
            }
            if (jobs_[index].has_commands && others && !take_token()) {
                awaiting_token_ = true;
                break;
            }
            ready_.erase(ready_.begin());
            if (!jobs_[index].has_commands) {
                complete(index);
                continue;
            }
            RunningJob job;
            job.index = index;
            job.slot = free_slots_.back();
            free_slots_.pop_back();
            starting.push_back(std::move(job));
            if (jobs_[index].alone) {
                break;
            }
        }
        // Each start waits only while the child turns into cmd, so starting
        // them here one after another keeps up with their ends, and no
        // other thread has to be woken and waited for.
        for (size_t i = 0; i < starting.size(); ++i) {
            const JobFile& file = job_files_[starting[i].slot];
            const char* failure = write_job_file(file, jobs_[starting[i].index].text)
                                      ? start_job(starting[i], file.name, environment_,
                                                  tokens_ != nullptr ? tokens_->shared_fd : -1)
                                      : "@ Write Job Command File";
            if (failure != nullptr) {
                if (!failed_) {
                    failed_step_ = failure;
                    code_ = failed_lines_.empty() ? 1 : code_;
                }
                failed_ = true;
                free_slots_.push_back(starting[i].slot);
                continue;
            }
            starting[i].started = Clock::now();
            running_.push_back(std::move(starting[i]));
        }
        give_back_tokens();
        jobs_running = static_cast<ULONG>(running_.size());
        progress_line_told = progress_line_told && starting.empty();
    }

    void end_finished_jobs() {
        for (size_t i = 0; i < running_.size();) {
            RunningJob& job = running_[i];
            if (job.output >= 0 || !job.noticed) {
                ++i;
                continue;
            }
            if (job.ended >= 0) {
                close(job.ended);
            }
            show_job_output(job.bytes);
            trace_job(job_name(job.index), job.started, Clock::now(), static_cast<ULONG>(job.slot),
                      job.code);
            forget_job_id(job.id);
            free_slots_.push_back(job.slot);
            // Kept going after, a failed job holds back only the jobs that
            // wait for it, since it never completes.
            if (job.code != 0 && !failed_) {
                code_ = failed_lines_.empty() ? job.code : code_;
                failed_lines_.push_back(jobs_[job.index].first_line);
                failed_ = !keep_going;
            }
            if (job.code == 0) {
                complete(job.index);
            } else {
                ++done_;
            }
            running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
            give_back_tokens();
            jobs_running = static_cast<ULONG>(running_.size());
            progress_line_told = false;
        }
    }

    // A token for one more job beside those running; always granted
    // without a job server.
    bool take_token() { return tokens_ == nullptr || take_job_token(*tokens_); }

    // Keeps as many tokens as there are jobs running beyond the first (as
    // make does) and gives the rest back: whenever any job has ended or
    // could not start, and all of them at the end.
    void give_back_tokens() {
        size_t beyond_first = running_.empty() ? 0 : running_.size() - 1;
        while (tokens_ != nullptr && tokens_->held.size() > beyond_first) {
            give_back_job_token(*tokens_);
        }
    }

    // The job has ended well: those that waited only for it may start.
    void complete(size_t index) {
        ++done_;
        for (size_t later : jobs_[index].before) {
            if (--waiting_[later] == 0) {
                ready_.insert(later);
            }
        }
    }

    // The trace's name of a job: its rule's target, or where an ^out
    // block's lines begin.
    std::string job_name(size_t index) const {
        std::string name = rule_target_at(jobs_[index].first_line);
        return name.empty() ? "line " + std::to_string(jobs_[index].first_line) : name;
    }

    // How soon the load is looked at again while it holds jobs back.
    static constexpr auto load_recheck = std::chrono::milliseconds(50);

    std::vector<BuildJob> jobs_;
    ULONG most_;
    bool held_back_ = false;       // the last start_ready_jobs left ready jobs for the load
    bool awaiting_token_ = false;  // it left a ready job for want of a token
    BYTE* environment_;            // every job's command processor's
    JobTokens* tokens_;            // null: no job server
    std::vector<JobFile> job_files_;
    NoticeForwarder forwarder_;
    std::vector<size_t> waiting_;  // jobs each still waits for
    std::set<size_t> ready_;       // may start, in command-file order
    std::vector<size_t> free_slots_;
    std::vector<RunningJob> running_;
    ULONG done_ = 0;
    bool failed_ = false;  // no further job starts
    USHORT code_ = 0;
    std::vector<ULONG> failed_lines_;
    const char* failed_step_ = nullptr;
};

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

// What each job running holds open here: its output pipe, the descriptor
// that tells its end and its job command file, and one for its reaper's look
// through the processes. The spare ones serve a start and everything else.
constexpr rlim_t descriptors_per_job = 4;
constexpr rlim_t descriptors_spare = 32;

// How many of the wanted jobs may run at once under the open-file limit
// (which start-up has raised as far as it goes); when that is fewer, the
// status pane says so, once for the build.
ULONG jobs_the_limit_allows(ULONG wanted) {
    rlim_t left = descriptors_left();
    if (left == RLIM_INFINITY) {
        return wanted;
    }
    rlim_t usable = left > descriptors_spare ? left - descriptors_spare : 0;
    ULONG allowed = static_cast<ULONG>(std::max<rlim_t>(usable / descriptors_per_job, 1));
    if (allowed >= wanted) {
        return wanted;
    }
    struct rlimit limit = {};
    getrlimit(RLIMIT_NOFILE, &limit);
    char line[120];
    std::snprintf(line, sizeof line,
                  "Jobs        -> %lu at once, not %lu: the open-file limit (ulimit -n) is %llu\n",
                  static_cast<unsigned long>(allowed), static_cast<unsigned long>(wanted),
                  static_cast<unsigned long long>(limit.rlim_cur));
    append_output(status_pane, line);
    return allowed;
}

// The FIFO through which a build of most jobs at once serves its slots to
// the programs it runs, beside the command file: "TLVJOBS.FIF". False, after
// a status line that says why, when it cannot be had.
bool serve_build_slots(const char* command_file, ULONG most, JobTokens& served) {
    std::string name = command_file;
    size_t cut = name.rfind('\\');
    name.erase(cut == std::string::npos ? 0 : cut + 1);
    name += "TLVJOBS.FIF";
    HostPath path;
    const char* trouble = nullptr;
    if (translate_path(name.c_str(), path) != NO_ERROR) {
        trouble = "its name cannot be had";
    } else if (path.host.find_first_of(" \t\\") != std::string::npos) {
        // MAKEFLAGS is cut into words at blanks.
        trouble = "its directory's name holds a blank or a backslash";
    } else if (serve_job_tokens(path.host, most - 1, job_server_descriptors, served) != NO_ERROR) {
        trouble = "it cannot be made";
    }
    if (trouble == nullptr) {
        return true;
    }
    std::string line =
        "Jobs        -> no job server for the commands at " + name + ": " + trouble + "\n";
    append_output(status_pane, line.c_str());
    return false;
}

// The body of a parallel build's session thread.
void run_build_jobs(HAB hab, const char* name) {
    session_id = 0;
    begin_busy();
    std::string text;
    if (!open_termination_queue()) {
        fail_start("@ Create TermQueue");
        return;
    }
    if (!read_host_text(name, text)) {
        fail_start("@ Read Command File");
        return;
    }
    session_running = 1;
    show_session_running();
    const char* failed_step = nullptr;
    std::vector<ULONG> failed_lines;
    {
        std::vector<BuildJob> jobs = plan_build_jobs(text, command_stretches());
        ULONG most = jobs_the_limit_allows(
            std::min<ULONG>(command_file_jobs(), static_cast<ULONG>(jobs.size())));
        // Under a job server of its own caller the build takes its slots from
        // that one; else it serves its own to what its commands run.
        JobTokens served;
        JobTokens* tokens = &inherited_job_server;
        std::string makeflags;
        if (inherited_job_server.fd < 0) {
            tokens = nullptr;
            if (!unreachable_job_server.empty()) {
                append_output(status_pane, ("Jobs        -> the job server of MAKEFLAGS (" +
                                            unreachable_job_server +
                                            ") cannot be reached: the build runs its own\n")
                                               .c_str());
            }
            // The slots served are all that -J gives, however few of them
            // the build's own jobs can fill.
            ULONG slots = command_file_jobs();
            if (build_jobs != 0 && serve_build_slots(name, slots, served)) {
                tokens = &served;
                makeflags = makeflags_for_job_server(std::getenv("MAKEFLAGS"), slots, served);
            }
        }
        // Its threads end with it, once every job has ended.
        JobScheduler scheduler(std::move(jobs), most, name,
                               environment_for_processor(false, makeflags), tokens);
        exit_code = scheduler.run(hab);
        failed_step = scheduler.failed_step();
        failed_lines = scheduler.failed_lines();
        close_job_tokens(served);
    }
    if (failed_step != nullptr) {
        show_error_box(0, failed_step, session_error_string);
        start_failed = true;
    }
    for (ULONG line : failed_lines) {
        append_failed_line(line);
    }
    append_end_line();
    session_running = 0;
    finish_session();
}

}  // namespace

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

void run_build_session(const char* name) {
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
}

void adopt_inherited_job_server() {
    std::string auth = job_server_auth(std::getenv("MAKEFLAGS"));
    close_job_tokens(inherited_job_server);
    unreachable_job_server.clear();
    if (!auth.empty() && open_job_server(auth, inherited_job_server) != NO_ERROR) {
        unreachable_job_server = auth;
    }
}

void prepare_build_session(int lock) {
    stop_wanted = false;
    start_failed = false;
    last_build_trace.clear();
    traced_rule.clear();
    build_lock = lock;
    results_line_open = false;
}

void stop_build_session() {
    stop_wanted = true;
    DosStopSession(STOP_SESSION_SPECIFIED, session_id);
    std::lock_guard<std::mutex> lock(job_mutex);
    for (ULONG id : running_job_ids) {
        DosStopSession(STOP_SESSION_SPECIFIED, id);
    }
}

void close_termination_queue() {
    HQUEUE queue = termination_queue.exchange(0);
    if (queue != 0) {
        DosCloseQueue(queue);
    }
}
