#include "make/job_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "language/shell.h"
#include "make/build_jobs.h"
#include "make/command_lines.h"
#include "make/progress.h"
#include "make/session_runner.h"
#include "make/session_targets.h"
#include "make/shown_output.h"
#include "platform/cmd/job_channel.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/job_tokens.h"
#include "platform/dos/memory.h"
#include "platform/dos/queues.h"
#include "platform/dos/sessions.h"
#include "platform/pm/controls.h"
#include "platform/pm/window.h"

std::atomic<ULONG> jobs_running{0};
std::atomic<ULONG> jobs_in_build{0};

using namespace build_session;

namespace {

// The job server that MAKEFLAGS named when the program started, which a
// parallel build then takes its slots from; its fd is -1 without one.
JobTokens inherited_job_server;
// What MAKEFLAGS named when that server could not be opened, else empty.
std::string unreachable_job_server;

// A parallel build: the command file cut into jobs, run on slots. Each slot
// is a command processor that stays for the whole build and runs one job
// after another, each from the state it started in: it is told each job on
// a channel of its own (platform/cmd/job_channel.h), with a new pipe for
// the job's output, which is kept until it ends and then shown as one block,
// and it answers on the channel with the job's exit code.
struct RunningJob {
    size_t index = 0;
    size_t slot = 0;
    int output = -1;  // the pipe's read end; -1 once it has ended
    Clock::time_point started;
    bool ended = false;  // its exit code is known
    USHORT code = 0;
    std::string bytes;
};

// The ids of the slots' sessions, so that a stop from another thread
// reaches each of them: either the stop sees an id or the scheduler sees
// the stop.
std::mutex& job_mutex = *new std::mutex;
std::vector<ULONG> running_job_ids;

// The job command files sit beside the command file: TLVNJ001.CMD and on,
// one for each slot. Each is opened once per build and rewritten in place
// for each job its slot runs: a file emptied and written again is flushed to
// the disk when it is closed, which would cost each job far more than its
// own start. host empty: the name cannot be had.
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

// A slot's command processor. Its session lasts from the slot's first job
// to the build's end, unless the processor dies (or is stopped) sooner.
struct Slot {
    JobFile file;
    ULONG id = 0;            // the processor's session; 0: none has been started
    int channel = -1;        // the build's end of the job channel; -1 once gone
    int ended = -1;          // readable once the processor has ended; -1 without one
    bool gone = false;       // the processor has closed its end of the channel
    bool noticed = false;    // its session's end notice has come
    USHORT notice_code = 0;  // what that notice says
};

void forget_job_id(ULONG id) {
    std::lock_guard<std::mutex> lock(job_mutex);
    running_job_ids.erase(std::remove(running_job_ids.begin(), running_job_ids.end(), id),
                          running_job_ids.end());
}

// Starts the slot's command processor on its job command file, with output
// as its standard output, inheriting the lock and shared (when not -1). With
// takes_jobs the processor is our own cmd, which stays for the build: it also
// inherits its end of the channel, which environment (a block that ends with
// its last variable's NUL) names in CMD_JOB_FD, and output is the null
// device it writes to between jobs. Without, the processor is another
// program, which runs the one job the file holds with output as the job's
// pipe and ends: its end is the job's. The step that failed, or null.
const char* start_slot(Slot& slot, const std::string& environment, int output, int shared,
                       bool takes_jobs) {
    int ends[2] = {-1, -1};
    if (takes_jobs && !open_job_channel(ends)) {
        return "@ Create Pipe";
    }
    std::string block = environment;
    if (takes_jobs) {
        block.append("CMD_JOB_FD=").append(std::to_string(ends[1])).push_back('\0');
    }
    block.push_back('\0');
    char inputs[sizeof program_inputs];
    char object[sizeof object_buffer];
    STARTDATA data;
    std::snprintf(inputs, sizeof inputs, "/c \"%s\"", slot.file.name.c_str());
    fill_start_data(data, inputs, object, sizeof object);
    data.Environment = reinterpret_cast<BYTE*>(block.data());
    ULONG id = 0;
    PID pid = 0;
    int ended = -1;
    APIRET started =
        start_session_with_output(&data, output, &id, &pid, &ended, {build_lock, shared, ends[1]});
    if (ends[1] >= 0) {
        close(ends[1]);
    }
    if (started != NO_ERROR) {
        if (ends[0] >= 0) {
            close(ends[0]);
        }
        return "@ Start Session";
    }
    slot.id = id;
    slot.channel = ends[0];
    slot.ended = ended;
    // A processor without the channel tells its job's end by its own.
    slot.gone = !takes_jobs;
    slot.noticed = false;
    std::lock_guard<std::mutex> lock(job_mutex);
    running_job_ids.push_back(id);
    if (stop_wanted) {
        DosStopSession(STOP_SESSION_SPECIFIED, id);
    }
    return nullptr;
}

// The slot has no processor any more: what it held is closed.
void close_slot(Slot& slot) {
    for (int* descriptor : {&slot.channel, &slot.ended}) {
        if (*descriptor >= 0) {
            close(*descriptor);
            *descriptor = -1;
        }
    }
    if (slot.id != 0) {
        forget_job_id(slot.id);
        slot.id = 0;
    }
}

// Hands the job to its slot's processor with its output on a new pipe,
// starting the processor first when the slot has none (or its processor
// has gone since its last job); without takes_jobs, each job gets a
// processor of its own. The step that failed, or null.
const char* start_job(RunningJob& job, Slot& slot, const std::string& environment, int null_device,
                      int shared, bool takes_jobs) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return "@ Create Pipe";
    }
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    if (!takes_jobs) {
        close_slot(slot);
        const char* failure = start_slot(slot, environment, ends[1], shared, false);
        close(ends[1]);
        if (failure != nullptr) {
            close(ends[0]);
            return failure;
        }
        job.output = ends[0];
        return nullptr;
    }
    const char* failure = nullptr;
    bool sent = false;
    // A processor that has died since its last job is found out by the send,
    // and the job goes to a new one.
    for (int tries = 0; tries < 2 && failure == nullptr && !sent; ++tries) {
        if (slot.id == 0 || slot.gone) {
            close_slot(slot);
            failure = start_slot(slot, environment, null_device, shared, true);
        }
        sent = failure == nullptr && send_job(slot.channel, ends[1]);
        slot.gone = failure == nullptr && !sent;
    }
    close(ends[1]);
    if (!sent) {
        close(ends[0]);
        return failure != nullptr ? failure : "@ Start Session";
    }
    job.output = ends[0];
    return nullptr;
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

// Takes every end notice waiting to the slot whose session it tells of.
void read_slot_notices(std::vector<Slot>& slots) {
    ULONG request = 0;
    USHORT id = 0;
    USHORT code = 0;
    while (take_end_notice(DCWW_NOWAIT, request, id, code)) {
        for (Slot& slot : slots) {
            if (id != 0 && slot.id == id) {
                slot.noticed = true;
                slot.notice_code = code;
            }
        }
    }
}

// Whether the end of a job whose processor has gone comes only with its
// session's notice: after a stop (once everything it started has gone), and
// when the host tells no processor's end by a descriptor.
bool waits_for_notice(const Slot& slot) {
    return stop_wanted || slot.ended < 0;
}

// The job's end, once its processor has gone without answering: the exit
// code of the processor (as a session's end notice gives it).
void take_gone_processor(RunningJob& job, const Slot& slot) {
    if (slot.noticed) {
        job.ended = true;
        job.code = slot.notice_code;
    } else if (!waits_for_notice(slot) && ended_program_result(slot.ended, job.code)) {
        job.ended = true;
    }
}

// Takes in what each running job's pipe holds (a pipe at its end is closed)
// and each answer of its slot's processor; a processor that has gone
// without answering ends its job as failed, with its own exit code. A job
// server's token descriptor (when not -1) is watched too.
void read_job_outputs(std::vector<RunningJob>& running, std::vector<Slot>& slots, int timeout,
                      int token) {
    std::vector<pollfd> watched;
    if (token >= 0) {
        watched.push_back({token, POLLIN, 0});
    }
    // What tells each job's end: its processor's answer, or once that has
    // gone its end; -1 when nothing does (a stop takes the notice). Taken
    // once, since another thread's stop may come while the poll waits.
    std::vector<int> ends;
    for (const RunningJob& job : running) {
        const Slot& slot = slots[job.slot];
        ends.push_back(job.ended                ? -1
                       : !slot.gone             ? slot.channel
                       : waits_for_notice(slot) ? -1
                                                : slot.ended);
        for (int descriptor : {job.output, ends.back()}) {
            if (descriptor >= 0) {
                watched.push_back({descriptor, POLLIN, 0});
            }
        }
    }
    // With nothing to watch the poll just waits out the timeout.
    int ready = poll(watched.data(), watched.size(), timeout);
    if (std::any_of(slots.begin(), slots.end(), [](const Slot& slot) { return slot.gone; })) {
        read_slot_notices(slots);
    }
    if (ready <= 0) {
        for (RunningJob& job : running) {
            if (!job.ended && slots[job.slot].gone) {
                take_gone_processor(job, slots[job.slot]);
            }
        }
        return;
    }
    // Only what poll found ready is looked at, in the order it was watched.
    size_t at = token >= 0 ? 1 : 0;
    for (size_t i = 0; i < running.size(); ++i) {
        RunningJob& job = running[i];
        Slot& slot = slots[job.slot];
        bool output_ready = job.output >= 0 && watched[at++].revents != 0;
        bool end_ready = ends[i] >= 0 && watched[at++].revents != 0;
        if (end_ready && ends[i] == slot.channel) {
            int code = 0;
            int answer = receive_job_end(slot.channel, code);
            if (answer == 1) {
                job.ended = true;
                job.code = static_cast<USHORT>(code);
            } else if (answer == 0) {
                slot.gone = true;
            }
        }
        if (!job.ended && slot.gone) {
            take_gone_processor(job, slot);
        }
        if (!output_ready) {
            continue;
        }
        ssize_t got = 0;
        while ((got = read(job.output, read_buffer, gather_size)) > 0) {
            job.bytes.append(read_buffer, static_cast<size_t>(got));
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            close(job.output);
            job.output = -1;
        }
    }
}

// Ends every slot's processor once the build is over: its channel closed,
// which ends a processor that waits for a job, and then waited for, since
// each holds the make's lock until it has ended.
void end_slots(std::vector<Slot>& slots) {
    for (Slot& slot : slots) {
        if (slot.channel >= 0) {
            close(slot.channel);
            slot.channel = -1;
        }
    }
    for (Slot& slot : slots) {
        if (slot.id == 0) {
            continue;
        }
        if (slot.ended >= 0) {
            pollfd watched = {slot.ended, POLLIN, 0};
            while (poll(&watched, 1, -1) < 0 && errno == EINTR) {
            }
        } else {
            while (!slot.noticed && termination_queue != 0) {
                wait_for_queue_element(termination_queue, 100);
                read_slot_notices(slots);
            }
        }
        close_slot(slot);
    }
}

// An environment block's variables, each with its NUL, without the empty
// string that ends the block.
std::string environment_text(const BYTE* block) {
    const char* text = reinterpret_cast<const char*>(block);
    size_t length = 0;
    while (text[length] != '\0') {
        length += std::strlen(text + length) + 1;
    }
    return std::string(text, length);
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
    // environment is the slots' processors' block, which ends with its
    // last variable's NUL.
    JobScheduler(std::vector<BuildJob> jobs, ULONG most, const char* command_file,
                 std::string environment, JobTokens* tokens)
        : jobs_(std::move(jobs)),
          most_(std::max<ULONG>(most, 1)),
          environment_(std::move(environment)),
          tokens_(tokens),
          null_device_(open("/dev/null", O_RDWR | O_CLOEXEC)),
          takes_jobs_(command_processor_is_own()),
          waiting_(jobs_.size()) {
        for (size_t i = 0; i < jobs_.size(); ++i) {
            waiting_[i] = jobs_[i].after.size();
            if (waiting_[i] == 0) {
                ready_.insert(i);
            }
        }
        for (size_t slot = 0; slot < std::min<size_t>(most_, jobs_.size()); ++slot) {
            free_slots_.push_back(slot);
            slots_.emplace_back();
            slots_.back().file = job_file(command_file, slot);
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
            // A job whose processor has gone waits for its notice, which is
            // due soon: the queue is looked at every millisecond meanwhile.
            bool notice_due = std::any_of(
                running_.begin(), running_.end(),
                [this](const RunningJob& job) { return !job.ended && slots_[job.slot].gone; });
            Clock::time_point now = Clock::now();
            Clock::time_point until = progress_line_told ? next_tick : last_told + progress_spacing;
            if (held_back_) {
                until = std::min(until, now + load_recheck);
            }
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
            read_job_outputs(
                running_, slots_,
                notice_due ? 1 : static_cast<int>(std::clamp<long long>(wait, 0, 1000)),
                awaiting_token_ ? tokens_->fd : -1);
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
        end_slots(slots_);
        tell_jobs_progress(done_, Clock::now());
        for (const Slot& slot : slots_) {
            if (slot.file.fd >= 0) {
                close(slot.file.fd);
            }
            if (!slot.file.host.empty()) {
                unlink(slot.file.host.c_str());
            }
        }
        if (null_device_ >= 0) {
            close(null_device_);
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
        // A start is one send on the slot's channel (for the slot's first
        // job also the wait while its child turns into cmd), so starting
        // them here one after another keeps up with their ends, and no
        // other thread has to be woken and waited for.
        for (size_t i = 0; i < starting.size(); ++i) {
            Slot& slot = slots_[starting[i].slot];
            const char* failure =
                write_job_file(slot.file, jobs_[starting[i].index].text)
                    ? start_job(starting[i], slot, environment_, null_device_,
                                tokens_ != nullptr ? tokens_->shared_fd : -1, takes_jobs_)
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
            if (job.output >= 0 || !job.ended) {
                ++i;
                continue;
            }
            show_job_output(job.bytes);
            trace_job(job_name(job.index), job.started, Clock::now(), static_cast<ULONG>(job.slot),
                      job.code);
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
    std::string environment_;      // every slot's processor's, without CMD_JOB_FD
    JobTokens* tokens_;            // null: no job server
    int null_device_;              // the processors' output between jobs; -1: none
    // Whether the processor is our own cmd, whose slots take one job after
    // another; another program (a COMSPEC of the user's) runs one job each.
    bool takes_jobs_;
    std::vector<Slot> slots_;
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

// What each slot holds open here: its running job's output pipe, its job
// channel, the descriptor that tells its processor's end and its job command
// file. The spare ones serve a start, the reapers' looks through the
// processes and everything else.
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

}  // namespace

namespace build_session {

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
        // Its slots' processors end with it, once every job has ended.
        JobScheduler scheduler(std::move(jobs), most, name,
                               environment_text(environment_for_processor(false, makeflags)),
                               tokens);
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

void stop_build_jobs() {
    std::lock_guard<std::mutex> lock(job_mutex);
    for (ULONG id : running_job_ids) {
        DosStopSession(STOP_SESSION_SPECIFIED, id);
    }
}

}  // namespace build_session

void adopt_inherited_job_server() {
    std::string auth = job_server_auth(std::getenv("MAKEFLAGS"));
    close_job_tokens(inherited_job_server);
    unreachable_job_server.clear();
    if (!auth.empty() && open_job_server(auth, inherited_job_server) != NO_ERROR) {
        unreachable_job_server = auth;
    }
}
