#include "make/make_driver.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "language/command_sink.h"
#include "language/diagnostics.h"
#include "language/scanning.h"
#include "language/shell.h"
#include "language/startup_flags.h"
#include "language/substitution.h"
#include "language/text_store.h"
#include "make/command_lines.h"
#include "make/file_lookup.h"
#include "make/search_ahead.h"
#include "make/session_runner.h"
#include "make/stamp_memory.h"
#include "make/target_evaluation.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/semaphores.h"
#include "platform/pm/window.h"
#include "platform/sanitizer.h"

char command_file_name[260] = {};
HMTX instance_lock = 0;
int make_aborted = 0;

namespace {

constexpr char lock_name[] = "\\SEM32\\TLVN\\TLVN.SEM";
constexpr char command_file_base[] = "TLVN~~~~.CMD";
// Beside the command file: whoever holds its lock may write that command file
// and the job files beside it.
constexpr char lock_file_base[] = "TLVN~~~~.LCK";
constexpr size_t requested_stack_size = 32768;

// The descriptor that holds the lock beside the command file; -1 for none.
// The build's command processors inherit it, so the lock lasts until the last
// of them has ended, even when this program was killed.
int command_file_lock = -1;

// Set when a make found the lock held by this program's own running session:
// that lock and its handle belong to the session and are not given back.
bool lock_kept_for_session = false;

// Held while the session thread is being started, so that the thread begins
// only after "Starting Make Session..." stands in the status pane.
std::mutex thread_start_mutex;
// Session threads that run a build (until just before they tell the client
// of its end), and those that have not yet returned.
std::atomic<int> threads_running{0};
std::atomic<int> threads_alive{0};

void error_alarm() {
    WinAlarm(HWND_DESKTOP, WA_ERROR);
}

void stop_for_command_file(const char* text) {
    force_stop("MakeFilename", text);
}

void stop_with_code(const char* format, APIRET rc) {
    char text[80];
    std::snprintf(text, sizeof text, format, static_cast<int>(rc));
    stop_for_command_file(text);
}

// Writes to the command file with CR LF line ends, as a text stream does,
// and counts its lines. A write the disk cannot take fails the stream, with
// errno telling why.
ssize_t write_with_crlf(void* cookie, const char* data, size_t size) {
    count_command_lines(data, static_cast<ULONG>(size));
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    std::string text;
    text.reserve(size + size / 8);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            text += '\r';
        }
        text += data[i];
    }
    return write_all(fd, text.data(), text.size()) ? static_cast<ssize_t>(size) : -1;
}

int close_descriptor(void* cookie) {
    return close(static_cast<int>(reinterpret_cast<intptr_t>(cookie)));
}

// The host path of the command file the make opened, so that one that could
// not be written whole is removed.
std::string command_file_host;

// Opens the command file for writing, emptied, owner-only and never through
// a link nor into a FIFO or another user's file (open_private_file). Null
// when it cannot be had.
std::FILE* open_command_stream(const char* name) {
    HostPath path;
    if (translate_path(name, path) != NO_ERROR) {
        return nullptr;
    }
    int fd = open_private_file(path.host.c_str());
    if (fd < 0) {
        return nullptr;
    }
    cookie_io_functions_t functions = {nullptr, write_with_crlf, nullptr, close_descriptor};
    std::FILE* stream =
        fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "w", functions);
    if (stream == nullptr) {
        close(fd);
        return nullptr;
    }
    command_file_host = path.host;
    return stream;
}

// Step 8's close of the command file, taken off the command sink. A file that
// was not written whole (a write or the close failed) is removed, since a cut
// command may do harm (rm -rf a/b/c cut to rm -rf a), and the make ends with
// the STOP, so that nothing runs.
void close_command_stream() {
    std::FILE* stream = detach_command_sink();
    errno = 0;
    bool whole = std::fflush(stream) == 0 && !std::ferror(stream);
    int write_error = errno;
    if (std::fclose(stream) != 0) {
        whole = false;
        write_error = write_error != 0 ? write_error : errno;
    }
    if (whole) {
        return;
    }
    unlink(command_file_host.c_str());
    make_aborted = 1;
    if (!stop_requested) {
        run_pass([write_error] {
            errno = write_error;
            stop_for_unwritten_command_file();
        });
    }
}

void close_command_file_lock() {
    if (command_file_lock >= 0) {
        close(command_file_lock);
        command_file_lock = -1;
    }
}

// Step 9 of the make: release until the lock is free, then close it.
void give_back_lock() {
    close_command_file_lock();
    for (;;) {
        if (DosReleaseMutexSem(instance_lock) != NO_ERROR) {
            break;
        }
        PID owner = 0;
        TID thread = 0;
        ULONG count = 0;
        APIRET rc = DosQueryMutexSem(instance_lock, &owner, &thread, &count);
        if (rc != NO_ERROR) {
            char line[80];
            std::snprintf(line, sizeof line, "Mutual Exclusion Semaphore Error rc = %d",
                          static_cast<int>(rc));
            append_output(status_pane, line);
            error_alarm();
            break;
        }
        if (count == 0) {
            break;
        }
    }
    APIRET rc = DosCloseMutexSem(instance_lock);
    if (rc == NO_ERROR) {
        instance_lock = 0;
        return;
    }
    char line[80];
    std::snprintf(line, sizeof line, "Close Mutual Exclusion Semaphore Error rc = %d",
                  static_cast<int>(rc));
    append_output(status_pane, line);
    error_alarm();
}

void walk_makefile() {
    walk_constructs([](const char* p, SectionKind kind, ULONG) {
        switch (kind) {
            case workpath_section:
                note_command_part(CommandPart::workpath);
                return change_work_path(p);
            case make_section:
                return evaluate_rule(p);
            case out_section:
                note_command_part(CommandPart::out);
                return emit_out_block(p);
            default:
                return skip_construct(p);
        }
    });
}

// The directory of the command file: TMP as it is given (a drive or host
// path). Without TMP, TMPDIR or else /tmp, and where others may write there
// (as in /tmp), a directory of this user's own inside it, talven-UID with
// mode 0700, so that nobody else can put anything at the command file's name
// first. variable is the environment variable the directory comes from.
std::string command_file_directory(const char*& variable) {
    variable = "TMP";
    const char* tmp = std::getenv("TMP");
    if (tmp != nullptr && tmp[0] != '\0') {
        return tmp;
    }
    variable = "TMPDIR";
    const char* tmpdir = std::getenv("TMPDIR");
    std::string base = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
    HostPath path;
    struct stat status;
    if (translate_path(base.c_str(), path) != NO_ERROR || stat(path.host.c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode) || (status.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        return base;  // a directory that is missing fails at the command file
    }
    std::string own =
        path.host + (path.host.back() == '/' ? "" : "/") + "talven-" + std::to_string(geteuid());
    if (!make_private_directory(own)) {
        // The name comes last: a STOP shows 79 characters of its text.
        char text[path_buffer_size + 40];
        std::snprintf(text, sizeof text, "Directory not private to you: %s", own.c_str());
        stop_for_command_file(text);
    }
    return own;
}

// The name of a file in the command file's directory, in command_file_name's
// format ("%s\%s").
void name_in_directory(const std::string& directory, const char* base, char (&name)[260]) {
    std::snprintf(name, sizeof name, "%s\\%s", directory.c_str(), base);
}

// Takes the lock beside the command file, so that two runs that would share
// one command file never both write and run it, whatever else they share.
void lock_command_file_directory(const std::string& directory) {
    char name[sizeof command_file_name];
    name_in_directory(directory, lock_file_base, name);
    HostPath path;
    APIRET rc = translate_path(name, path);
    if (rc == NO_ERROR) {
        rc = lock_file_for_exclusive_use(path.host.c_str(), command_file_lock);
    }
    if (rc == ERROR_TIMEOUT) {
        stop_with_code("Mutual Exclusion lockout, Please try later rq = %d", 1);
    }
    if (rc != NO_ERROR) {
        // In a directory that is not there, it is the command file that cannot be had.
        struct stat status;
        bool missing = stat(path.host.substr(0, path.host.rfind('/') + 1).c_str(), &status) != 0;
        char text[path_buffer_size + 40];
        std::snprintf(text, sizeof text, "Cannot create %s %s",
                      missing ? "Command File" : "Lock File", missing ? command_file_name : name);
        stop_for_command_file(text);
    }
}

// The walk from the program's current directory, which names are resolved
// against until the first ^workpath.
void walk_from_current_directory() {
    if (!set_base_to_current_directory()) {
        force_stop("Directory", "Cannot find current Directory\n");
    }
    walk_makefile();
}

// Steps 5-7 of the make, under its abort point.
void lock_and_walk() {
    if (test_make) {
        append_output(status_pane, "START ***** -> DuviReve ** Test ->MAKE NONE **\n");
    } else {
        open_command_file();
        append_output(status_pane, make_all ? "START ***** -> DuviReve ** MAKE ALL **\n"
                                            : "START ***** -> DuviReve ** MAKE UPDATE **\n");
    }
    walk_from_current_directory();
}

size_t session_stack_size() {
    size_t size = requested_stack_size;
#ifdef TALVEN_ASAN
    // The sanitizer's redzones and fake frames need far more than the 32 KiB
    // the session asks for; the request stays 32768 everywhere else.
    size = std::max<size_t>(size, size_t{1} << 20);
#endif
    long minimum = sysconf(_SC_THREAD_STACK_MIN);
    if (minimum > 0) {
        size = std::max(size, static_cast<size_t>(minimum));
    }
    return size;
}

void* session_thread_main(void* name) {
    { std::lock_guard<std::mutex> gate(thread_start_mutex); }
    // The thread counts as gone before the client is told that the session
    // ended, so that a make the end starts finds none running.
    run_build_session(static_cast<const char*>(name), [] { --threads_running; });
    --threads_alive;
    return nullptr;
}

// Step 11: the session thread, detached, with its announcement written first.
// A command file that needs no command processor is checked here instead.
bool start_session_thread() {
    std::vector<std::string> directory_lines;
    if (command_file_needs_no_processor(command_file_name, directory_lines)) {
        append_output(status_pane, "Starting Make Session...\n");
        prepare_build_session(command_file_lock);
        run_directory_lines(directory_lines);
        return true;
    }
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, session_stack_size());
    std::lock_guard<std::mutex> gate(thread_start_mutex);
    prepare_build_session(command_file_lock);
    ++threads_running;
    ++threads_alive;
    pthread_t thread;
    int rc = pthread_create(&thread, &attributes, session_thread_main, command_file_name);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        --threads_running;
        --threads_alive;
        return false;
    }
    append_output(status_pane, "Starting Make Session...\n");
    return true;
}

}  // namespace

bool open_command_file() {
    lock_kept_for_session = false;
    // 1-2. A handle still open is the one this program's running session holds.
    bool handle_was_open = instance_lock != 0;
    if (!handle_was_open) {
        APIRET rc = DosCreateMutexSem(lock_name, &instance_lock, 0, FALSE);
        if (rc == ERROR_DUPLICATE_NAME) {
            rc = DosOpenMutexSem(lock_name, &instance_lock);
        }
        if (rc != NO_ERROR) {
            instance_lock = 0;
            stop_with_code("Mutual Exclusion Error rc = %d", rc);
        }
    }

    // 3.
    PID owner = 0;
    TID thread = 0;
    ULONG count = 0;
    DosQueryMutexSem(instance_lock, &owner, &thread, &count);
    if (count != 0) {
        lock_kept_for_session = handle_was_open;
        stop_with_code("Mutual Exclusion lockout, Please try later rq = %d", count);
    }

    // 4.
    APIRET rc = DosRequestMutexSem(instance_lock, SEM_IMMEDIATE_RETURN);
    if (rc != NO_ERROR) {
        char text[80];
        std::snprintf(text, sizeof text, "%s Mutual Exclusion Semaphore Error rc = %d", "Request",
                      static_cast<int>(rc));
        stop_for_command_file(text);
    }

    // 5-6, and the lock of the command file's directory.
    const char* variable = nullptr;
    std::string directory = command_file_directory(variable);
    if (directory.size() + 1 + std::strlen(command_file_base) >= sizeof command_file_name) {
        char text[80];
        std::snprintf(text, sizeof text, "Environment String %s too long for the Command File name",
                      variable);
        stop_for_command_file(text);
    }
    name_in_directory(directory, command_file_base, command_file_name);
    lock_command_file_directory(directory);

    // 7.
    begin_command_lines();
    attach_command_sink(open_command_stream(command_file_name), command_file_name);
    if (!command_sink_attached()) {
        char text[path_buffer_size + 40];
        std::snprintf(text, sizeof text, "Cannot create Command File %s", command_file_name);
        stop_for_command_file(text);
    }
    return true;
}

bool refuse_make_while_session_runs() {
    if (instance_lock == 0 || !session_thread_active()) {
        return false;
    }
    stop_requested = 0;  // as the make would, so that its STOP is told
    run_pass([] {
        PID owner = 0;
        TID thread = 0;
        ULONG count = 0;
        DosQueryMutexSem(instance_lock, &owner, &thread, &count);
        // The running build's log stays above it.
        char text[80];
        std::snprintf(text, sizeof text, "Mutual Exclusion lockout, Please try later rq = %d",
                      static_cast<int>(count));
        force_stop_below_log("MakeFilename", text);
    });
    return true;
}

void run_make() {
    // 1-3.
    if (makefile_image.size == 0 || refuse_make_while_session_runs()) {
        return;
    }
    clear_pane(results_pane);
    detach_command_sink();
    stop_requested = 0;
    make_aborted = 0;
    lock_kept_for_session = false;
    ULONG entries = entry_count;
    char* target_names = text_end();  // where the names of the make's target entries begin
    // Nothing the walk does writes to the disk before the session runs, so
    // each file is searched once per make, most of them ahead of the walk.
    begin_stamp_memory();
    begin_search_ahead(makefile_image.base, makefile_image.size);
    target_rebuilt = false;

    // 4-7.
    if (!run_pass(lock_and_walk)) {
        make_aborted = 1;
    }

    // 8.
    end_stamp_memory();
    target_rebuilt = true;
    entry_count = entries;
    // The target entries' names go with them; kept, every make would add its
    // targets' names to the string table for good.
    truncate_text(target_names);
    if (command_sink_attached()) {
        close_command_stream();
    }

    // 9.
    if (make_aborted && !test_make && instance_lock != 0 && !lock_kept_for_session) {
        give_back_lock();
    }

    // 10-11.
    if (test_make || stop_requested) {
        return;
    }
    if (!start_session_thread()) {
        append_output(status_pane, "STOP - Cannot Start Session Thread\n");
        error_alarm();
        give_back_lock();
    }
}

namespace {

// Walks the makefile from the current directory as a make does, with its
// stamp memory and search ahead but without the lock or a session, and puts
// the work area and the string table back afterwards. False after a STOP.
template <class Announce>
bool walk_outside_a_make(Announce announce) {
    ULONG entries = entry_count;
    char* target_names = text_end();
    begin_stamp_memory();
    begin_search_ahead(makefile_image.base, makefile_image.size);
    target_rebuilt = false;
    bool walked = run_pass([&] {
        announce();
        walk_from_current_directory();
    });
    end_stamp_memory();
    target_rebuilt = true;
    entry_count = entries;
    truncate_text(target_names);
    return walked && !stop_requested;
}

}  // namespace

bool write_make_all_text(std::string& text) {
    text.clear();
    if (makefile_image.size == 0) {
        return false;
    }
    int saved_test_make = test_make;
    int saved_make_all = make_all;
    test_make = 0;
    make_all = 1;
    stop_requested = 0;
    char* buffer = nullptr;
    size_t size = 0;
    attach_command_sink(open_memstream(&buffer, &size), "in memory");
    begin_command_lines();
    bool walked =
        command_sink_attached() && walk_outside_a_make([] {
            append_output(status_pane, "START ***** -> DuviReve ** COMPILE COMMANDS **\n");
        });
    if (std::FILE* stream = detach_command_sink()) {
        std::fclose(stream);
    }
    if (buffer != nullptr) {
        if (walked) {
            text.assign(buffer, size);
        }
        std::free(buffer);
    }
    test_make = saved_test_make;
    make_all = saved_make_all;
    return walked;
}

bool decide_rules_quietly() {
    if (makefile_image.size == 0 || refuse_make_while_session_runs()) {
        return false;
    }
    int saved_test = test_make;
    int saved_all = make_all;
    // Neither test mode nor a command sink: emit_text writes nowhere.
    test_make = 0;
    make_all = 0;
    detach_command_sink();
    stop_requested = 0;
    bool decided = walk_outside_a_make([] {});
    test_make = saved_test;
    make_all = saved_all;
    return decided;
}

void release_instance_lock() {
    close_command_file_lock();
    DosReleaseMutexSem(instance_lock);
    DosCloseMutexSem(instance_lock);
    instance_lock = 0;
}

bool session_thread_active() {
    return threads_running > 0;
}

bool session_thread_gone() {
    return threads_alive == 0;
}
