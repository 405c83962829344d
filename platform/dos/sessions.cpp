#include "platform/dos/sessions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/fixed_fields.h"
#include "platform/dos/memory.h"
#include "platform/dos/queues.h"
#include "platform/dos/testing.h"
#include "platform/sanitizer.h"

extern char** environ;

namespace {

// A session's command processor ends its own group two seconds after a stop;
// the SIGKILL here, a little later, reaches what is left when the processor
// is gone or stuck, and never races the processor's own kill.
constexpr auto stop_grace = std::chrono::milliseconds(2500);

// A session runs until its program has ended and nothing else is left in
// its process group. Its program is reaped only then: while it stays a
// zombie its process id, which is the group's id, cannot be given to another
// process, so signalling the group never reaches a stranger.
struct Session {
    pid_t pid = 0;
    bool related = false;
    bool running = true;
    bool stopped = false;  // DosStopSession has signalled it
    HQUEUE queue = 0;      // 0: no end notice
};

// Never destroyed: a reaper thread may still finish while the program exits.
std::mutex& session_mutex = *new std::mutex;
// Told each time a session stops running.
std::condition_variable& session_ended = *new std::condition_variable;
std::map<ULONG, Session>& sessions = *new std::map<ULONG, Session>;
std::vector<StartedSession>& started_sessions = *new std::vector<StartedSession>;
ULONG last_session_id = 0;
bool exit_hook_installed = false;

// The open-file limit this program started with, which the programs of its
// sessions get back: a program that waits with select() cannot use
// descriptors above 1023.
struct rlimit starting_open_file_limit = {};
bool open_file_limit_raised = false;

bool is_command_processor(PCSZ name) {
    return !name || strcasecmp(name, "CMD.EXE") == 0 || strcasecmp(name, "CMD") == 0;
}

bool executable_file(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(host.c_str(), X_OK) == 0;
}

// The command processor: COMSPEC when set, else "cmd" beside this program.
APIRET resolve_program(PCSZ name, std::string& program) {
    const char* comspec = std::getenv("COMSPEC");
    PCSZ wanted = name;
    if (is_command_processor(name)) {
        if (!comspec || !*comspec) {
            char self[4096];
            ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
            if (n <= 0) {
                return ERROR_FILE_NOT_FOUND;
            }
            self[n] = 0;
            program = self;
            program = program.substr(0, program.rfind('/') + 1) + "cmd";
            return executable_file(program) ? NO_ERROR : ERROR_FILE_NOT_FOUND;
        }
        wanted = comspec;
    }
    HostPath path;
    APIRET rc = translate_path(wanted, path);
    if (rc != NO_ERROR) {
        return rc;
    }
    program = path.host;
    return path.exists && executable_file(program) ? NO_ERROR : ERROR_FILE_NOT_FOUND;
}

// Blanks separate arguments; double quotes group and are dropped. Backslashes
// are ordinary characters, since they separate directories.
std::vector<std::string> split_arguments(const char* inputs) {
    std::vector<std::string> arguments;
    if (!inputs) {
        return arguments;
    }
    std::string word;
    bool in_word = false;
    bool quoted = false;
    for (const char* p = inputs; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && (*p == ' ' || *p == '\t')) {
            if (in_word) {
                arguments.push_back(word);
            }
            word.clear();
            in_word = false;
        } else {
            word += *p;
            in_word = true;
        }
    }
    if (in_word) {
        arguments.push_back(word);
    }
    return arguments;
}

std::vector<std::string> environment_of(const BYTE* block) {
    std::vector<std::string> variables;
    if (block) {
        for (const char* p = reinterpret_cast<const char*>(block); *p; p += std::strlen(p) + 1) {
            variables.emplace_back(p);
        }
    } else {
        for (char** e = environ; *e; ++e) {
            variables.emplace_back(*e);
        }
    }
    return variables;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

APIRET spawn_error(int error) {
    return error == ENOMEM || error == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_FILE_NOT_FOUND;
}

// The child's side of spawn_session, between fork and exec: only calls that
// are safe there. A failed exec reports its errno through report.
[[noreturn]] void run_session_child(const char* program, char* const* argv, char* const* envp,
                                    bool background, bool related, int output,
                                    const KeptDescriptors& kept, pid_t parent, int report) {
    setpgid(0, 0);
    if (output >= 0) {
        dup2(output, 1);
        dup2(output, 2);
    }
    for (int descriptor : kept) {
        if (descriptor >= 0) {
            fcntl(descriptor, F_SETFD, 0);
        }
    }
    if (open_file_limit_raised) {
        setrlimit(RLIMIT_NOFILE, &starting_open_file_limit);
    }
    if (background) {
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0 && null != 0) {
            dup2(null, 0);
            close(null);
        }
    }
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        sigaction(signal_number, &default_action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (related) {
        // The kernel sends SIGHUP when the thread that started the session
        // ends, however this program ends; a parent already gone is seen here.
        prctl(PR_SET_PDEATHSIG, SIGHUP);
        if (getppid() != parent) {
            kill(getpid(), SIGHUP);
        }
    }
    execve(program, argv, envp);
    int error = errno;
    ssize_t ignored = write(report, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// What the child of spawn_session needs, made before it starts.
struct ChildStart {
    const char* program;
    char* const* argv;
    char* const* envp;
    bool background;
    bool related;
    int output;
    KeptDescriptors kept;
    pid_t parent;
    int report_read;
    int report_write;
};

int start_child(void* data) {
    const ChildStart& start = *static_cast<const ChildStart*>(data);
    close(start.report_read);
    run_session_child(start.program, start.argv, start.envp, start.background, start.related,
                      start.output, start.kept, start.parent, start.report_write);
}

// The child shares this program's memory until it runs the program (or
// fails to), with a stack of its own, so that starting a session costs no
// copy of this program's page tables, however large it has grown. Under
// the address sanitizer, whose bookkeeping the child would share, it is a
// plain fork. All signals stay blocked until the child has set its own.
pid_t start_child_process(ChildStart& start) {
#ifdef TALVEN_ASAN
    pid_t pid = fork();
    if (pid == 0) {
        start_child(&start);
    }
    return pid;
#else
    // Each thread's children take turns on the thread's own stack for them.
    constexpr std::size_t stack_size = 64 * 1024;
    static thread_local std::unique_ptr<char[]> stack;
    if (!stack) {
        stack = std::make_unique<char[]>(stack_size);
    }
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    // The stack grows down from its 16-byte aligned end.
    char* top = stack.get() + stack_size;
    top -= reinterpret_cast<std::uintptr_t>(top) % 16;
    pid_t pid = clone(start_child, top, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    int error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return pid;
#endif
}

// Starts the program in a process group of its own, so that stopping the
// session reaches everything it started, with every signal at its default
// and none blocked. A related child's program learns that this program has
// ended (SIGHUP) even when it was killed outright.
APIRET spawn_session(const std::string& program, const std::vector<std::string>& arguments,
                     std::vector<std::string> environment, bool background, bool related,
                     int output, const KeptDescriptors& kept, pid_t& pid) {
    // Everything the child needs is made before the fork: it must not allocate.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp = pointers_to(environment);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return spawn_error(errno);
    }
    ChildStart start = {.program = program.c_str(),
                        .argv = argv.data(),
                        .envp = envp.data(),
                        .background = background,
                        .related = related,
                        .output = output,
                        .kept = kept,
                        .parent = getpid(),
                        .report_read = report[0],
                        .report_write = report[1]};
    pid = start_child_process(start);
    int fork_error = errno;
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return spawn_error(fork_error);
    }
    int exec_error = 0;
    ssize_t got = 0;
    while ((got = read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == sizeof exec_error) {
        waitpid(pid, nullptr, 0);
        return spawn_error(exec_error);
    }
    return NO_ERROR;
}

// The exit status, or 128 + the signal that ended the program.
USHORT result_code(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) {
        return static_cast<USHORT>(info.si_status & 0xFF);
    }
    bool signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    return static_cast<USHORT>(signalled ? 128 + info.si_status : 255);
}

void write_end_notice(HQUEUE queue, ULONG id, USHORT result) {
    void* notice = nullptr;
    if (DosAllocMem(&notice, 4, PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR) {
        return;
    }
    USHORT* words = static_cast<USHORT*>(notice);
    words[0] = static_cast<USHORT>(id);
    words[1] = result;
    if (DosWriteQueue(queue, 0, 4, notice, 0) != NO_ERROR) {
        DosFreeMem(notice);
    }
}

// Waits for the session's program, then for the rest of its process group,
// and writes the end notice: as soon as the program has ended, unless the
// session was stopped; a stopped session ends only once the whole group has
// gone (the kill after the grace period reaches whoever is left), so that
// the notice never comes while something it started still runs.
void reap_session(ULONG id, pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    USHORT result = result_code(info);
    HQUEUE queue = 0;
    bool noticed = false;
    // A program that ended by itself gets its notice before the look for
    // what it left running, which reads every process and takes a while.
    {
        std::lock_guard<std::mutex> lock(session_mutex);
        Session& session = sessions[id];
        if (!session.stopped && session.queue) {
            write_end_notice(session.queue, id, result);
            noticed = true;
        }
    }
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        bool others_left = process_group_has_members(pid, pid);
        bool stopped = false;
        {
            std::lock_guard<std::mutex> lock(session_mutex);
            Session& session = sessions[id];
            queue = session.queue;
            stopped = session.stopped;
            if (!others_left) {
                session.running = false;
                session_ended.notify_all();
                break;
            }
        }
        // What outlives a program that ended by itself may run for long; a
        // stopped group is gone within the grace period.
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(stopped ? 100 : 1000));
    }
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (queue && !noticed) {
        write_end_notice(queue, id, result);
    }
}

// SIGTERM now, SIGKILL after the grace period to whatever is left of the
// group, whether the program itself still runs or not.
void stop_locked(ULONG id, Session& session) {
    session.stopped = true;
    kill(-session.pid, SIGTERM);
    pid_t pid = session.pid;
    try {
        std::thread([id, pid] {
            std::this_thread::sleep_for(stop_grace);
            std::lock_guard<std::mutex> lock(session_mutex);
            auto it = sessions.find(id);
            if (it != sessions.end() && it->second.running && it->second.pid == pid) {
                kill(-pid, SIGKILL);
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to wait with: end the session at once.
        kill(-pid, SIGKILL);
    }
}

// Related child sessions end with this program.
void end_related_sessions() {
    std::vector<pid_t> groups;
    {
        std::lock_guard<std::mutex> lock(session_mutex);
        for (const auto& [id, session] : sessions) {
            if (session.related && session.running) {
                kill(-session.pid, SIGTERM);
                groups.push_back(session.pid);
            }
        }
    }
    auto deadline = std::chrono::steady_clock::now() + stop_grace;
    std::unique_lock<std::mutex> lock(session_mutex);
    bool all_ended = groups.empty() || session_ended.wait_until(lock, deadline, [] {
        return std::none_of(sessions.begin(), sessions.end(), [](const auto& entry) {
            return entry.second.related && entry.second.running;
        });
    });
    if (all_ended) {
        return;
    }
    for (const auto& [id, session] : sessions) {
        if (session.related && session.running) {
            kill(-session.pid, SIGKILL);
        }
    }
}

// The state letter and process group of pid from /proc/PID/stat, whose
// second field (the name, in parentheses) may hold blanks and parentheses.
bool read_process_state(pid_t pid, char& state, long& group) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[512];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) {
        return false;
    }
    text[n] = '\0';
    const char* name_end = std::strrchr(text, ')');
    long parent = 0;
    return name_end != nullptr &&
           std::sscanf(name_end + 1, " %c %ld %ld", &state, &parent, &group) == 3;
}

ULONG next_session_id() {
    // Ids travel in a 16-bit word of the end notice.
    last_session_id = last_session_id % 0xFFFF + 1;
    return last_session_id;
}

}  // namespace

bool command_processor_is_own() {
    std::string program;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0 || resolve_program("CMD.EXE", program) != NO_ERROR) {
        return false;
    }
    self[n] = 0;
    std::string own(self);
    own = own.substr(0, own.rfind('/') + 1) + "cmd";
    struct stat used {};
    struct stat beside {};
    return stat(program.c_str(), &used) == 0 && stat(own.c_str(), &beside) == 0 &&
           used.st_dev == beside.st_dev && used.st_ino == beside.st_ino;
}

bool process_group_has_members(pid_t group, pid_t besides) {
    if (kill(-group, 0) != 0 && errno == ESRCH) {
        return false;
    }
    // The kernel counts zombies as members; only a process that runs counts here.
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return true;
    }
    bool found = false;
    while (dirent* entry = readdir(processes)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == besides) {
            continue;
        }
        // One call tells most processes apart; only a member's state is read.
        if (getpgid(static_cast<pid_t>(pid)) != group) {
            continue;
        }
        char state = 0;
        long member_group = 0;
        if (read_process_state(static_cast<pid_t>(pid), state, member_group) &&
            member_group == group && state != 'Z' && state != 'X') {
            found = true;
            break;
        }
    }
    closedir(processes);
    return found;
}

rlim_t raise_open_file_limit() {
    struct rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur == limit.rlim_max) {
        return limit.rlim_cur;
    }
    struct rlimit raised = {limit.rlim_max, limit.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
        return limit.rlim_cur;
    }
    starting_open_file_limit = limit;
    open_file_limit_raised = true;
    return raised.rlim_cur;
}

rlim_t descriptors_left() {
    struct rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return RLIM_INFINITY;
    }
    rlim_t open_now = 0;
    if (DIR* listing = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(listing)) {
            open_now += entry->d_name[0] != '.';
        }
        closedir(listing);
        --open_now;  // the listing's own
    }
    return limit.rlim_cur > open_now ? limit.rlim_cur - open_now : 0;
}

APIRET DosStartSession(STARTDATA* psd, PULONG pidSession, PID* ppid) {
    return start_session_with_output(psd, -1, pidSession, ppid);
}

bool ended_program_result(int ended, USHORT& result) {
    siginfo_t info{};
    if (waitid(P_PIDFD, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT | WNOHANG) != 0 ||
        info.si_pid == 0) {
        return false;
    }
    result = result_code(info);
    return true;
}

APIRET start_session_with_output(STARTDATA* psd, int output, PULONG pidSession, PID* ppid,
                                 int* ended, KeptDescriptors kept) {
    if (ended) {
        *ended = -1;
    }
    if (!psd || psd->Length == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string program;
    APIRET rc = resolve_program(psd->PgmName, program);
    if (rc != NO_ERROR) {
        copy_bounded(psd->ObjectBuffer, psd->ObjectBuffLen,
                     psd->PgmName ? psd->PgmName : "CMD.EXE");
        return rc;
    }
    const char* queue_name = reinterpret_cast<const char*>(psd->TermQ);
    HQUEUE queue = 0;
    if (queue_name && !find_queue(queue_name, queue)) {
        return ERROR_QUE_NAME_NOT_EXIST;
    }
    std::vector<std::string> arguments =
        split_arguments(reinterpret_cast<const char*>(psd->PgmInputs));
    bool related = psd->Related == SSF_RELATED_CHILD;
    // Threads start their sessions side by side; the table is taken once
    // the program runs, before its reaper can look for it there.
    pid_t pid = 0;
    rc = spawn_session(program, arguments, environment_of(psd->Environment),
                       psd->FgBg == SSF_FGBG_BACK, related, output, kept, pid);
    if (rc != NO_ERROR) {
        copy_bounded(psd->ObjectBuffer, psd->ObjectBuffLen, program);
        return rc;
    }
    // Until its reaper runs the program cannot be reaped, so the descriptor
    // names this program and no other that got its process id.
    if (ended) {
        *ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    }
    std::lock_guard<std::mutex> lock(session_mutex);
    if (related && !exit_hook_installed) {
        exit_hook_installed = std::atexit(end_related_sessions) == 0;
    }
    ULONG id = next_session_id();
    Session& session = sessions[id];
    session = Session{};
    session.pid = pid;
    session.related = related;
    session.queue = queue;
    StartedSession record;
    record.id = id;
    record.pid = static_cast<PID>(pid);
    record.program = program;
    record.arguments = arguments;
    record.title = psd->PgmTitle ? psd->PgmTitle : "";
    record.term_queue = queue_name ? queue_name : "";
    record.related = psd->Related;
    record.fgbg = psd->FgBg;
    record.session_type = psd->SessionType;
    record.control = psd->PgmControl;
    started_sessions.push_back(record);
    try {
        std::thread(reap_session, id, pid).detach();
    } catch (const std::system_error&) {
        // Without its reaper the session could never report its end.
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        sessions.erase(id);
        started_sessions.pop_back();
        if (ended && *ended >= 0) {
            close(*ended);
            *ended = -1;
        }
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (pidSession) {
        *pidSession = id;
    }
    if (ppid) {
        *ppid = static_cast<PID>(pid);
    }
    return NO_ERROR;
}

APIRET DosSetSession(ULONG idSession, STATUSDATA* psd) {
    if (!psd) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(session_mutex);
    return sessions.count(idSession) ? NO_ERROR : ERROR_SMG_SESSION_NOT_FOUND;
}

APIRET DosStopSession(ULONG scope, ULONG idSession) {
    std::lock_guard<std::mutex> lock(session_mutex);
    if (scope == STOP_SESSION_ALL) {
        for (auto& [id, session] : sessions) {
            if (session.related && session.running) {
                stop_locked(id, session);
            }
        }
        return NO_ERROR;
    }
    if (scope != STOP_SESSION_SPECIFIED) {
        return ERROR_INVALID_PARAMETER;
    }
    auto it = sessions.find(idSession);
    if (it == sessions.end() || !it->second.running) {
        return ERROR_SMG_SESSION_NOT_FOUND;
    }
    stop_locked(idSession, it->second);
    return NO_ERROR;
}

std::vector<StartedSession> test_started_sessions() {
    std::lock_guard<std::mutex> lock(session_mutex);
    return started_sessions;
}

namespace {

std::mutex load_file_mutex;
std::string load_file = "/proc/loadavg";

}  // namespace

ULONG runnable_processes() {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(load_file_mutex);
        name = load_file;
    }
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char text[128];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) {
        return 0;
    }
    text[got] = '\0';
    double averages[3];
    unsigned long runnable = 0;
    unsigned long total = 0;
    if (std::sscanf(text, "%lf %lf %lf %lu/%lu", &averages[0], &averages[1], &averages[2],
                    &runnable, &total) != 5) {
        return 0;
    }
    return saturate(runnable);
}

void test_set_load_file(const char* host_path) {
    std::lock_guard<std::mutex> lock(load_file_mutex);
    load_file = host_path != nullptr ? host_path : "/proc/loadavg";
}
