#include "platform/cmd/processor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/cmd/job_channel.h"
#include "platform/cmd/redirection.h"
#include "platform/cmd/starting_state.h"
#include "platform/cmd/translate.h"
#include "platform/cmd/variables.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/sessions.h"

namespace {

constexpr int failed_builtin = 1;
constexpr char end_of_file_mark = 0x1A;
// How long the running command has to end after the processor passed its
// own ending signal on, before everything left in the group is killed,
// counted by the clock: each look through the processes takes time too.
constexpr auto end_grace = std::chrono::seconds(2);

// The progress channel's descriptor; -1 without one.
int progress_fd = -1;

void report_line(size_t number) {
    if (progress_fd < 0) {
        return;
    }
    char text[24];
    int length = std::snprintf(text, sizeof text, "%zu\n", number);
    // A reader that has fallen behind misses a line; the processor never waits.
    (void)!write(progress_fd, text, static_cast<size_t>(length));
}

// The temporary script that runs a line too long for one argument, while
// it runs; "" otherwise. An ending signal removes it.
std::string temporary_script;

// ---- Ending signals ----

// SIGTERM (the session is stopped), SIGHUP (the program that started the
// session has died) and SIGINT end the processor. They stay blocked, with
// SIGCHLD, and are taken synchronously: while a command runs and before each
// line, so that none slips by between two commands.
sigset_t ending_signals;
sigset_t waited_signals;    // the ending signals and SIGCHLD
sigset_t original_signals;  // the mask the processor started with, for its children

void block_ending_signals() {
    sigemptyset(&ending_signals);
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        sigaddset(&ending_signals, signal_number);
    }
    waited_signals = ending_signals;
    sigaddset(&waited_signals, SIGCHLD);
    sigprocmask(SIG_BLOCK, &waited_signals, &original_signals);
}

// An ending signal that has arrived and not been taken yet; 0 for none.
int pending_ending_signal() {
    timespec no_wait = {0, 0};
    siginfo_t info;
    int signal_number = sigtimedwait(&ending_signals, &info, &no_wait);
    return signal_number > 0 ? signal_number : 0;
}

// Waits up to the grace period until nothing is left to end: nothing of the
// processor's group but itself when it leads one (also what an earlier line
// left running, or what the command left behind when it ended), else the
// child. Every child that ends meanwhile is reaped. True when nothing is left.
bool ended_within_grace(pid_t child, bool leads_group) {
    sigset_t child_signal;
    sigemptyset(&child_signal);
    sigaddset(&child_signal, SIGCHLD);
    auto deadline = std::chrono::steady_clock::now() + end_grace;
    for (;;) {
        bool child_gone = child <= 0 || waitpid(child, nullptr, WNOHANG) != 0;
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (leads_group ? !process_group_has_members(getpid(), getpid()) : child_gone) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        timespec slice_time = {0, 10 * 1000 * 1000};
        siginfo_t info;
        sigtimedwait(&child_signal, &info, &slice_time);
    }
}

// Ends the processor for signal_number: the running command and everything
// it started get SIGTERM, then SIGKILL when anything of them outlasts the
// grace period. They are the processor's process group when it leads one (as
// a session does), and the SIGKILL then ends the processor with them;
// otherwise only the command it runs, so that a processor started from a
// shell never signals the shell's own group.
[[noreturn]] void end_by_signal(int signal_number, pid_t child) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (!temporary_script.empty()) {
        unlink(temporary_script.c_str());
    }
    bool leads_group = getpgrp() == getpid();
    if (leads_group) {
        kill(0, SIGTERM);  // the processor's own copy stays blocked
    } else if (child > 0) {
        kill(child, SIGTERM);
    }
    if ((leads_group || child > 0) && !ended_within_grace(child, leads_group)) {
        kill(leads_group ? 0 : child, SIGKILL);
    }
    _exit(128 + signal_number);
}

// The processor's own output is flushed at once, so that it keeps its order
// with what the children write to the same pipe.
void write_output(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void write_error(CommandProcessor& cp, const std::string& text) {
    std::fflush(stdout);
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
    cp.errorlevel = failed_builtin;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Where text is left once its leading and trailing blanks are off: from first,
// length bytes.
void unblanked_part(const std::string& text, size_t& first, size_t& length) {
    first = 0;
    while (first < text.size() && is_blank(text[first])) {
        ++first;
    }
    size_t last = text.size();
    while (last > first && is_blank(text[last - 1])) {
        --last;
    }
    length = last - first;
}

std::string trim(const std::string& text) {
    size_t first = 0;
    size_t length = 0;
    unblanked_part(text, first, length);
    return text.substr(first, length);
}

bool equals_ignoring_case(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// The part of line from pos, count bytes long (npos: to its end), with its marks.
SubstitutedLine slice(const SubstitutedLine& line, size_t pos, size_t count = std::string::npos) {
    SubstitutedLine part;
    part.text = line.text.substr(pos, count);
    auto first = line.from_argument.begin() + static_cast<std::ptrdiff_t>(pos);
    part.from_argument.assign(first, first + static_cast<std::ptrdiff_t>(part.text.size()));
    return part;
}

SubstitutedLine trim(const SubstitutedLine& line) {
    size_t first = 0;
    size_t length = 0;
    unblanked_part(line.text, first, length);
    return slice(line, first, length);
}

std::string strip_quotes(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

// ---- The drive map, through the control-program layer ----

// "C:\DIR" for the current directory of drive (0: the current drive).
bool drive_directory_text(char drive, std::string& out) {
    ULONG disk = 0;
    ULONG logical = 0;
    if (drive == 0) {
        if (DosQueryCurrentDisk(&disk, &logical) != NO_ERROR) {
            return false;
        }
    } else {
        disk = static_cast<ULONG>(std::toupper(static_cast<unsigned char>(drive)) - 'A' + 1);
    }
    char dir[CCHMAXPATH] = {};
    ULONG length = sizeof dir;
    if (DosQueryCurrentDir(disk, reinterpret_cast<BYTE*>(dir), &length) != NO_ERROR) {
        return false;
    }
    out = std::string(1, static_cast<char>('A' + disk - 1)) + ":\\" + dir;
    return true;
}

bool is_drive_change(const std::string& command) {
    return command.size() == 2 && std::isalpha(static_cast<unsigned char>(command[0])) &&
           command[1] == ':';
}

// ---- Builtins ----

void run_drive_change(CommandProcessor& cp, char letter) {
    ULONG disk = static_cast<ULONG>(std::toupper(static_cast<unsigned char>(letter)) - 'A' + 1);
    if (DosSetDefaultDisk(disk) != NO_ERROR) {
        write_error(
            cp, std::string("The drive ") + static_cast<char>('A' + disk - 1) + ": is not ready.");
    }
}

void run_cd(CommandProcessor& cp, const std::string& argument) {
    std::string path = strip_quotes(trim(argument));
    std::string shown;
    if (path.empty() || is_drive_change(path)) {
        if (!drive_directory_text(path.empty() ? 0 : path[0], shown)) {
            write_error(cp, path.empty() ? "The current directory cannot be found."
                                         : "The drive " + path + " is not ready.");
            return;
        }
        write_output(shown + "\n");
        return;
    }
    if (DosSetCurrentDir(path.c_str()) != NO_ERROR) {
        write_error(cp, "The system cannot find the path " + path + ".");
    }
}

// Where ECHO writes: standard output, standard error or a file it opened.
struct EchoOutput {
    int fd = 1;
    std::string name;  // the file as the line names it; "" for 1 and 2
};

void file_error(CommandProcessor& cp, const std::string& name) {
    write_error(cp, "The file " + name + " cannot be written (" + std::strerror(errno) + ").");
}

// Opens a redirection's file (NUL is the null device), emptied or for
// appending; -1 after the error is told.
int open_redirection(CommandProcessor& cp, const Redirection& redirection) {
    std::string host = "/dev/null";
    if (!equals_ignoring_case(redirection.target, "NUL")) {
        HostPath path;
        if (translate_path(redirection.target.c_str(), path) != NO_ERROR) {
            write_error(cp, "The system cannot find the path " + redirection.target + ".");
            return -1;
        }
        host = path.host;
    }
    int flags =
        O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | (redirection.append ? O_APPEND : O_TRUNC);
    int fd = open(host.c_str(), flags, 0666);
    if (fd < 0) {
        file_error(cp, redirection.target);
    }
    return fd;
}

void close_echo_output(EchoOutput& out) {
    if (out.fd > 2) {
        close(out.fd);
    }
    out = EchoOutput{};
}

// Follows the redirections in their order. A file for standard error is
// created or emptied, since ECHO writes nothing there. False after the error
// is told; out then holds nothing open.
bool open_echo_output(CommandProcessor& cp, const std::vector<Redirection>& redirections,
                      EchoOutput& out) {
    for (const Redirection& redirection : redirections) {
        if (redirection.to_stream != 0) {
            if (redirection.stream == 1 && redirection.to_stream == 2) {
                close_echo_output(out);
                out.fd = 2;
            }
            continue;
        }
        int fd = open_redirection(cp, redirection);
        if (fd < 0) {
            close_echo_output(out);
            return false;
        }
        if (redirection.stream == 2) {
            close(fd);
            continue;
        }
        close_echo_output(out);
        out.fd = fd;
        out.name = redirection.target;
    }
    return true;
}

void write_echo(CommandProcessor& cp, const EchoOutput& out, const std::string& text) {
    if (out.fd == 1) {
        write_output(text);
    } else if (out.fd == 2) {
        std::fflush(stdout);
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    } else if (!write_all(out.fd, text.data(), text.size())) {
        file_error(cp, out.name);
    }
}

// ECHO, with its text and the redirections that say where it goes.
void run_echo(CommandProcessor& cp, const SubstitutedLine& line_rest) {
    std::string rest;
    std::vector<Redirection> redirections;
    if (!take_redirections(line_rest.text, rest, redirections, line_rest.from_argument)) {
        write_error(cp, "The syntax of the command is incorrect.");
        return;
    }
    EchoOutput out;
    if (!open_echo_output(cp, redirections, out)) {
        return;
    }
    std::string text = trim(rest);
    if (!rest.empty() && rest[0] == '.') {
        write_echo(cp, out, rest.substr(1) + "\n");
    } else if (text.empty()) {
        write_echo(cp, out, cp.echo ? "ECHO is on.\n" : "ECHO is off.\n");
    } else if (equals_ignoring_case(text, "ON")) {
        cp.echo = true;
    } else if (equals_ignoring_case(text, "OFF")) {
        cp.echo = false;
    } else {
        write_echo(cp, out, rest.substr(1) + "\n");
    }
    if (out.fd > 2 && close(out.fd) != 0) {
        file_error(cp, out.name);
    }
}

void run_set(CommandProcessor& cp, const std::string& argument) {
    std::string text = trim(argument);
    if (text.empty()) {
        std::string listing;
        for (const auto& line : list_variables()) {
            listing += line + "\n";
        }
        write_output(listing);
        return;
    }
    size_t eq = text.find('=');
    if (eq == std::string::npos) {
        // Shown under the spelling the environment holds, which may differ in case.
        for (const auto& line : list_variables()) {
            if (line.size() > text.size() && line[text.size()] == '=' &&
                strncasecmp(line.c_str(), text.c_str(), text.size()) == 0) {
                write_output(line + "\n");
                return;
            }
        }
        write_error(cp, "The environment variable " + text + " is not defined.");
        return;
    }
    std::string name = trim(text.substr(0, eq));
    if (!set_variable(name, argument.substr(argument.find('=') + 1))) {
        write_error(cp, "The syntax of the command is incorrect.");
    }
}

// A decimal number with an optional sign; false when text holds anything else.
bool parse_number(const std::string& text, int& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || n > 65535 || n < -65535) {
        return false;
    }
    value = static_cast<int>(n);
    return true;
}

void run_exit(CommandProcessor& cp, const std::string& argument) {
    std::string text = trim(argument);
    int code = cp.errorlevel;
    if (!text.empty() && !parse_number(text, code)) {
        write_error(cp, "The syntax of the command is incorrect.");
        return;
    }
    cp.errorlevel = code;
    cp.exit_requested = true;
}

// The next blank-separated word of text from pos on; pos moves past it.
std::string next_word(const std::string& text, size_t& pos) {
    while (pos < text.size() && is_blank(text[pos])) {
        ++pos;
    }
    size_t start = pos;
    while (pos < text.size() && !is_blank(text[pos])) {
        ++pos;
    }
    return text.substr(start, pos - start);
}

void run_command(CommandProcessor& cp, const SubstitutedLine& line);

void run_if(CommandProcessor& cp, const SubstitutedLine& argument) {
    size_t pos = 0;
    std::string word = next_word(argument.text, pos);
    bool negate = equals_ignoring_case(word, "NOT");
    if (negate) {
        word = next_word(argument.text, pos);
    }
    int level = 0;
    std::string number = next_word(argument.text, pos);
    SubstitutedLine command = trim(slice(argument, pos));
    if (!equals_ignoring_case(word, "ERRORLEVEL") || !parse_number(number, level) ||
        command.text.empty()) {
        write_error(cp, "The syntax of the command is incorrect.");
        return;
    }
    if ((cp.errorlevel >= level) != negate) {
        run_command(cp, command);
    }
}

// ---- Host commands ----

void remove_temporary_script() {
    if (!temporary_script.empty()) {
        unlink(temporary_script.c_str());
        temporary_script.clear();
    }
}

int exit_code_of(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return failed_builtin;
}

// The longest text the kernel passes as one argument of a program, with its NUL.
constexpr size_t argument_limit = 128 * 1024;

// Writes command to a new temporary script (owner-only, in TMPDIR or /tmp)
// and names it in temporary_script; false after the error is told.
bool write_temporary_script(CommandProcessor& cp, const std::string& command) {
    const char* directory = std::getenv("TMPDIR");
    std::string name = directory != nullptr && directory[0] == '/' ? directory : "/tmp";
    name += "/cmd-line-XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        write_error(cp,
                    "The command line is too long for one argument, and no temporary file "
                    "can hold it (" +
                        std::string(std::strerror(errno)) + ").");
        return false;
    }
    std::string script = command + "\n";
    bool written = write_all(fd, script.data(), script.size());
    int error = errno;
    written = close(fd) == 0 && written;
    if (!written) {
        unlink(name.c_str());
        errno = error != 0 ? error : errno;
        write_error(cp,
                    "The command line is too long for one argument, and the temporary file "
                    "cannot hold it (" +
                        std::string(std::strerror(errno)) + ").");
        return false;
    }
    temporary_script = name;
    return true;
}

// Characters the shell passes on as they are, within a word.
bool is_plain_word_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::strchr("/._+,:@%-=", c) != nullptr;
}

// The shell's own words: a line starting with one of them needs the shell.
constexpr const char* shell_words[] = {
    "!",     ".",       ":",       "[",        "alias", "bg",       "break",  "case",
    "cd",    "chdir",   "command", "continue", "do",    "done",     "echo",   "elif",
    "else",  "esac",    "eval",    "exec",     "exit",  "export",   "false",  "fc",
    "fg",    "fi",      "for",     "getopts",  "hash",  "if",       "in",     "jobs",
    "kill",  "local",   "printf",  "pwd",      "read",  "readonly", "return", "set",
    "shift", "test",    "then",    "times",    "trap",  "true",     "type",   "ulimit",
    "umask", "unalias", "unset",   "until",    "wait",  "while",    "{",      "}",
};

// The words of a command the shell would run as one program with these
// arguments, unchanged: blanks between words of plain characters, no
// variable set before the program's name, and a name that is none of the
// shell's own. Empty when the shell must read the line.
std::vector<std::string> plain_command_words(const std::string& command) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < command.size()) {
        if (is_blank(command[pos])) {
            ++pos;
            continue;
        }
        size_t end = pos;
        while (end < command.size() && !is_blank(command[end])) {
            if (!is_plain_word_character(command[end])) {
                return {};
            }
            ++end;
        }
        words.push_back(command.substr(pos, end - pos));
        pos = end;
    }
    // Without PATH the shell looks for programs in places of its own.
    if (words.empty() || words[0].find('=') != std::string::npos ||
        std::getenv("PATH") == nullptr) {
        return {};
    }
    for (const char* word : shell_words) {
        if (words[0] == word) {
            return {};
        }
    }
    return words;
}

// PWD as the shell sets it for what it runs: the one inherited when it
// names the current directory, else the current directory's own path.
void set_working_directory_variable() {
    const char* inherited = std::getenv("PWD");
    struct stat named;
    struct stat current;
    if (inherited != nullptr && inherited[0] == '/' && stat(inherited, &named) == 0 &&
        stat(".", &current) == 0 && named.st_dev == current.st_dev &&
        named.st_ino == current.st_ino) {
        return;
    }
    char path[PATH_MAX];
    if (getcwd(path, sizeof path) != nullptr) {
        setenv("PWD", path, 1);
    }
}

void run_host_command(CommandProcessor& cp, const SubstitutedLine& line) {
    std::string command = translate_command(line.text, line.from_argument);
    // A line the kernel would refuse as one argument (a long link line) is
    // run from a temporary script instead.
    bool from_script = command.size() + 1 > argument_limit;
    if (from_script && !write_temporary_script(cp, command)) {
        return;
    }
    // Without a known current directory (the host one lies outside every
    // mapped root) the command runs where the processor was started.
    std::string directory;
    bool known = drive_host_current_dir(current_drive_letter(), directory);
    // A plain command runs without a shell between: one program fewer to
    // start for each line. Should it fail to start, the shell runs the line
    // and tells why, as it always has.
    std::vector<std::string> words =
        from_script ? std::vector<std::string>{} : plain_command_words(command);
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child < 0) {
        write_error(cp, "The command cannot be started.");
        remove_temporary_script();
        return;
    }
    if (child == 0) {
        sigprocmask(SIG_SETMASK, &original_signals, nullptr);
        // Never run a command in another directory than the one it was meant for.
        if (known && chdir(directory.c_str()) != 0) {
            std::fprintf(stderr, "The directory %s cannot be entered.\n", directory.c_str());
            _exit(failed_builtin);
        }
        if (!words.empty()) {
            set_working_directory_variable();
            execvp(argv[0], argv.data());
        }
        if (from_script) {
            execl("/bin/sh", "sh", temporary_script.c_str(), static_cast<char*>(nullptr));
        } else {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        }
        std::fprintf(stderr, "The command cannot be started: /bin/sh: %s.\n", std::strerror(errno));
        _exit(127);
    }
    // SIGCHLD stays pending until it is waited for here, so the end of the
    // command is never missed, nor an ending signal that comes first.
    int status = 0;
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            write_error(cp, "The command cannot be waited for.");
            remove_temporary_script();
            return;
        }
        siginfo_t info;
        int signal_number = sigwaitinfo(&waited_signals, &info);
        if (signal_number > 0 && sigismember(&ending_signals, signal_number)) {
            end_by_signal(signal_number, child);
        }
    }
    remove_temporary_script();
    cp.errorlevel = exit_code_of(status);
}

// ---- Dispatch ----

// The builtin named by the leading letters of line, and the text after them,
// when the name is followed by the end, a blank or (for ECHO and CD) the
// characters those commands take without a blank.
void run_command(CommandProcessor& cp, const SubstitutedLine& line) {
    const std::string& text = line.text;
    if (is_drive_change(text)) {
        run_drive_change(cp, text[0]);
        return;
    }
    size_t length = 0;
    while (length < text.size() && std::isalpha(static_cast<unsigned char>(text[length]))) {
        ++length;
    }
    std::string name = text.substr(0, length);
    std::string rest = text.substr(length);
    char next = rest.empty() ? ' ' : rest[0];
    bool separated = is_blank(next);
    bool is_cd = equals_ignoring_case(name, "CD") || equals_ignoring_case(name, "CHDIR");
    if (is_cd && (separated || next == '.' || next == '\\')) {
        run_cd(cp, rest);
    } else if (equals_ignoring_case(name, "ECHO") && (separated || next == '.')) {
        run_echo(cp, slice(line, length));
    } else if (equals_ignoring_case(name, "REM") && separated) {
        // a remark: nothing runs
    } else if (equals_ignoring_case(name, "SET") && separated) {
        run_set(cp, rest);
    } else if (equals_ignoring_case(name, "EXIT") && separated) {
        run_exit(cp, rest);
    } else if (equals_ignoring_case(name, "IF") && separated) {
        run_if(cp, slice(line, length));
    } else {
        run_host_command(cp, line);
    }
}

std::string prompt_text() {
    std::string directory;
    if (!drive_directory_text(0, directory)) {
        char host[4096];
        return std::string("[") + (getcwd(host, sizeof host) != nullptr ? host : "") + "]";
    }
    return "[" + directory + "]";
}

}  // namespace

void run_file_line(CommandProcessor& cp, const std::string& line) {
    SubstitutedLine substituted = substitute_line(line, cp.args);
    const std::string& text = substituted.text;
    size_t start = 0;
    while (start < text.size() && is_blank(text[start])) {
        ++start;
    }
    bool quiet = start < text.size() && text[start] == '@';
    SubstitutedLine command = trim(slice(substituted, quiet ? start + 1 : start));
    if (command.text.empty()) {
        return;
    }
    if (cp.echo && !quiet) {
        write_output(prompt_text() + command.text + "\n");
    }
    run_command(cp, command);
}

void run_command_line(CommandProcessor& cp, const std::string& line) {
    SubstitutedLine command = trim(substitute_line(line, cp.args));
    if (!command.text.empty()) {
        run_command(cp, command);
    }
}

// The file is read whole and closed before anything runs, so that no command
// sees it open.
void run_command_file(CommandProcessor& cp, const std::string& file_name) {
    HostPath path;
    std::string text;
    if (translate_path(file_name.c_str(), path) != NO_ERROR || !path.exists ||
        !read_whole_file(path.host, text)) {
        write_error(cp, "The command file " + file_name + " cannot be opened.");
        return;
    }
    text = text.substr(0, text.find(end_of_file_mark));
    // A line that fails ends the file: its status is the processor's exit
    // code, so a build whose compile failed never reads as a success because
    // a later line worked.
    size_t pos = 0;
    size_t number = 0;
    while (pos < text.size() && !cp.exit_requested && cp.errorlevel == 0) {
        int signal_number = pending_ending_signal();
        if (signal_number != 0) {
            end_by_signal(signal_number, 0);
        }
        std::string line(command_file_line(text, pos));
        report_line(++number);
        run_file_line(cp, line);
    }
}

namespace {

// The descriptor above 2 that the environment variable names, taken out of
// the environment and kept from the commands (closed on exec), so that
// neither a nested processor nor a command sees either; -1 when the
// variable is missing or names no open descriptor of the kind wanted.
int take_inherited_descriptor(const char* variable, bool (*wanted)(const struct stat&)) {
    const char* value = std::getenv(variable);
    if (value == nullptr) {
        return -1;
    }
    char* end = nullptr;
    long fd = std::strtol(value, &end, 10);
    bool number = end != value && *end == '\0' && fd > 2 && fd <= INT_MAX;
    unsetenv(variable);
    struct stat status;
    if (!number || fstat(static_cast<int>(fd), &status) != 0 || !wanted(status)) {
        return -1;
    }
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
}

}  // namespace

void open_progress_channel() {
    progress_fd = take_inherited_descriptor(
        "CMD_PROGRESS_FD", [](const struct stat& status) { return S_ISFIFO(status.st_mode); });
    if (progress_fd >= 0) {
        fcntl(progress_fd, F_SETFL, fcntl(progress_fd, F_GETFL) | O_NONBLOCK);
    }
}

void keep_inherited_lock() {
    // Never closed: the processor's end gives the lock back, with the last
    // copy of the descriptor.
    take_inherited_descriptor("CMD_LOCK_FD",
                              [](const struct stat& status) { return S_ISREG(status.st_mode); });
}

int take_job_channel() {
    return take_inherited_descriptor(
        "CMD_JOB_FD", [](const struct stat& status) { return S_ISSOCK(status.st_mode); });
}

namespace {

// Waits until a job or an ending signal comes; an ending signal ends the
// processor as it does while a command runs.
void wait_for_job(int channel, int signals) {
    pollfd watched[2] = {{channel, POLLIN, 0}, {signals, POLLIN, 0}};
    for (;;) {
        int ready = poll(watched, signals >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (signals >= 0 && (watched[1].revents & POLLIN)) {
            int signal_number = pending_ending_signal();
            if (signal_number != 0) {
                end_by_signal(signal_number, 0);
            }
        }
        if (watched[0].revents != 0) {
            return;
        }
    }
}

// The process exit code of a final ERRORLEVEL: 255 for one outside 0..255.
int exit_code_of_errorlevel(int errorlevel) {
    return errorlevel >= 0 && errorlevel <= 255 ? errorlevel : 255;
}

// Standard output and error go to output, or back to the null device.
void direct_output(int output) {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(output, 1);
    dup2(output, 2);
}

}  // namespace

int run_jobs(int channel, const std::vector<std::string>& args) {
    StartingState start = save_starting_state();
    int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
    int signals = signalfd(-1, &ending_signals, SFD_CLOEXEC | SFD_NONBLOCK);
    // The jobs' commands read the null device, whatever the processor was given.
    dup2(null_device, 0);
    direct_output(null_device);
    // The processor ends well only when the build closed the channel; a
    // channel that failed (a job that could not be taken) ends it as failed,
    // so that the job is not taken for done.
    int ended = 0;
    for (;;) {
        wait_for_job(channel, signals);
        int output = -1;
        int received = receive_job(channel, output);
        if (received != 1) {
            ended = received == 0 ? 0 : failed_builtin;
            break;
        }
        direct_output(output);
        close(output);
        restore_starting_state(start);
        CommandProcessor cp;
        cp.args = args;
        run_command_file(cp, strip_quotes(args[0]));
        // The job's output ends here unless something it started still holds it.
        direct_output(null_device);
        if (!send_job_end(channel, exit_code_of_errorlevel(cp.errorlevel))) {
            break;
        }
    }
    return ended;
}

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && is_blank(text[pos])) {
            ++pos;
        }
        if (pos == text.size()) {
            break;
        }
        std::string word;
        bool quoted = false;
        while (pos < text.size() && (quoted || !is_blank(text[pos]))) {
            quoted = quoted != (text[pos] == '"');
            word += text[pos++];
        }
        words.push_back(word);
    }
    return words;
}

namespace {

bool names_command_file(const std::string& word) {
    std::string name = strip_quotes(word);
    if (name.size() < 4) {
        return false;
    }
    std::string extension = name.substr(name.size() - 4);
    return equals_ignoring_case(extension, ".CMD") || equals_ignoring_case(extension, ".BAT");
}

bool holds_blank(const std::string& text) {
    return text.find_first_of(" \t") != std::string::npos;
}

bool names_existing_command_file(const std::string& name) {
    HostPath path;
    return names_command_file(name) && translate_path(name.c_str(), path) == NO_ERROR &&
           path.exists;
}

// The text after "/c": the rest of the first argument when it was passed as
// one string ("/c FILE"), the one argument after "/c" as it is, or several
// arguments joined by blanks, each quoted when it holds a blank (so that a
// command file's argument keeps its words together). The one argument is
// quoted too when it names an existing command file whose name holds a blank.
bool command_tail(int argc, char** argv, std::string& tail) {
    if (argc < 2) {
        return false;
    }
    std::string first = argv[1];
    if (first.size() > 3 && (first.compare(0, 2, "/c") == 0 || first.compare(0, 2, "/C") == 0) &&
        is_blank(first[2])) {
        tail = first.substr(3);
        return argc == 2;
    }
    if (!equals_ignoring_case(first, "/c")) {
        return false;
    }
    if (argc == 3) {
        tail = argv[2];  // one argument is the whole command text
        if (holds_blank(tail) && names_existing_command_file(tail)) {
            tail = "\"" + tail + "\"";
        }
        return true;
    }
    tail.clear();
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        if (holds_blank(word) && word.front() != '"') {
            word = "\"" + word + "\"";
        }
        tail += (i > 2 ? " " : "") + word;
    }
    return true;
}

}  // namespace

int cmd_main(int argc, char** argv) {
    block_ending_signals();
    open_progress_channel();
    keep_inherited_lock();
    int job_channel = take_job_channel();
    std::string tail;
    if (!command_tail(argc, argv, tail)) {
        std::fputs("Usage: cmd /c FILE [ARGS] | cmd /c COMMAND\n", stderr);
        return failed_builtin;
    }
    CommandProcessor cp;
    std::vector<std::string> words = split_words(tail);
    if (!words.empty() && names_command_file(words[0]) && job_channel >= 0) {
        return run_jobs(job_channel, words);
    }
    if (!words.empty() && names_command_file(words[0])) {
        cp.args = words;
        run_command_file(cp, strip_quotes(words[0]));
    } else {
        run_command_line(cp, tail);
    }
    std::fflush(stdout);
    return exit_code_of_errorlevel(cp.errorlevel);
}
