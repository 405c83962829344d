#include "ui/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "language/startup_flags.h"
#include "make/command_lines.h"
#include "platform/dos/drives.h"

namespace {

CommandLine parsed;

UCHAR option_bit(char letter) {
    switch (std::toupper(static_cast<unsigned char>(letter))) {
        case 'A':
            return option_a;
        case 'R':
            return option_r;
        case 'S':
            return option_s;
        case 'T':
            return option_t;
        case 'X':
            return option_x;
        case 'E':
            return option_e;
        case 'K':
            return option_k;
        case 'W':
            return option_w;
        default:
            return 0;
    }
}

// The name of a -I or -Q argument: after the letter and its blanks.
const char* option_name(const char* argument) {
    const char* name = argument + 2;
    while (*name == ' ') {
        ++name;
    }
    return name;
}

constexpr const char usage[] =
    "usage: talven [-A] [-E] [-Iname] [-J[n]] [-k] [-l[n]] [-R] [-S] [-T] [-W] [-X] "
    "[--trace file] [--] [makefile]\n"
    "       talven -Qname [-Iname] [--] makefile\n"
    "       talven --compdb [-Iname] [--] makefile\n"
    "       talven --graph [-Iname] [--] makefile\n"
    "       talven -h | --help | --version\n"
    "\n"
    "Opens the makefile (the last argument) in the window and makes it on request.\n"
    "Options begin with \"-\" or \"/\" and take either case. An argument that\n"
    "begins with \"/\" and names an existing file is the makefile (/tmp/x.mak), and\n"
    "every argument after \"--\" is a name, never an option:\n"
    "  -A         make every target after loading (Make All)\n"
    "  -E         say after each rule a make builds why it builds it\n"
    "  -Iname     load the file name in front of the makefile\n"
    "  -J[n]      run a build as parallel jobs, n at once (-J alone: one per core)\n"
    "  -k         keep going after a rule's commands fail: every rule that does\n"
    "             not depend on a failed one is still built; the exit code is the\n"
    "             first failure's\n"
    "  -l[n]      start no further job while more than n processes are runnable\n"
    "             (-l alone: no load limit, whatever the profile says)\n"
    "  -R         make what is out of date after loading\n"
    "  -S         start with the window minimised\n"
    "  -T         run makes in test mode: list the commands, run nothing\n"
    "  -W         watch: make after loading, and again after each change to a file\n"
    "             the makefile reads or names, until ESC or a signal ends it\n"
    "  -X         make after loading; close when the build ended with exit code 0\n"
    "  -Qname     print the targets the file name takes part in, one a line, and\n"
    "             end, without a window or a make\n"
    "  --compdb   print the compilation database (compile_commands.json) of the\n"
    "             compile commands Make All would run, and end; nothing is built\n"
    "  --graph    print the rules as a Graphviz digraph (dot): an edge from each\n"
    "             target to its dependencies, the targets a Test Make would make\n"
    "             filled red, the others green; builds nothing and shows no window\n"
    "  --trace file  write each job of every build into file when the build\n"
    "             ends (also after a failure or ESC) as trace events that Perfetto\n"
    "             and chrome://tracing open: the rule's target, its start and\n"
    "             length, its slot as the lane (one lane without -J), its exit code\n"
    "  -h, --help show this text and exit\n"
    "  --version  show the version label and exit\n"
    "\n"
    "Environment:\n"
    "  OS2DRIVES  drive letters and their host directories (default C=/),\n"
    "             e.g. A=/media/backup;C=/;D=/srv/data\n"
    "  TMP        the directory of the command file TLVN~~~~.CMD; without it\n"
    "             TMPDIR, else /tmp; where others may write there, a private\n"
    "             directory talven-UID in it\n"
    "  COMSPEC    the command processor that runs the build (default: cmd beside talven)\n"
    "  USER_INI   the profile file (default ~/.config/os2/OS2.INI)\n"
    "  HELP       directories searched for talven.hlp, separated by \";\"\n"
    "  VISUAL, EDITOR  at first use, the editor that opens files named in the panes\n"
    "  TALVEN_LOG=1    copy the text of the panes to standard output\n"
    "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM  without any of them talven runs\n"
    "             unattended: no window, pane text to standard output, boxes to\n"
    "             standard error, and the run ends once the makefile is loaded and\n"
    "             the make its options ask for has ended, as with -X (with -W it\n"
    "             runs until a signal ends it)\n"
    "\n"
    "Exit status: 0; with -X, or without a display, the exit code of a build that\n"
    "failed, or 1 when the makefile could not be loaded or the make could not run\n"
    "(the makefile not found, a STOP); without a display and without a makefile 2;\n"
    "with -Q or --graph 1 when the search or the decisions could not run; 128 +\n"
    "the signal when SIGTERM, SIGINT or SIGHUP ended the program.\n";

// The letter after the switch character of an argument ("-x", "/X"), upper
// case; '\0' when the argument starts with no switch character.
char option_letter(const char* argument) {
    if (argument[0] != '-' && argument[0] != '/') {
        return '\0';
    }
    return static_cast<char>(std::toupper(static_cast<unsigned char>(argument[1])));
}

bool is_graph_option(const char* argument) {
    return std::strcmp(argument, "--graph") == 0;
}

bool is_trace_option(const char* argument) {
    return std::strcmp(argument, "--trace") == 0;
}

// Whether argument i is the file name of a --trace before it, which is never
// an option nor the makefile.
bool is_trace_file(int i, int end, char** argv) {
    return i >= 2 && i - 1 < end && is_trace_option(argv[i - 1]) && i != end;
}

// An argument that parse_command_line takes as an option.
bool is_known_option(const char* argument) {
    char letter = option_letter(argument);
    ULONG jobs = 0;
    if (letter == 'J') {
        return jobs_option_count(argument, jobs);
    }
    if (letter == 'L') {
        return load_option_limit(argument, jobs);
    }
    return letter == 'I' || letter == 'Q' || option_bit(letter) != 0 || is_graph_option(argument) ||
           is_trace_option(argument);
}

bool is_options_end(const char* argument) {
    return std::strcmp(argument, "--") == 0;
}

bool is_compdb_option(const char* argument) {
    return std::strcmp(argument, "--compdb") == 0;
}

// The arguments that can be options: those before the first "--" (argc
// when there is none).
int options_end(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (is_options_end(argv[i])) {
            return i;
        }
    }
    return argc;
}

}  // namespace

bool names_existing_file(const char* argument) {
    if (argument[0] != '/') {
        return false;
    }
    HostPath path;
    struct stat status;
    return translate_path(argument, path, false, status) == NO_ERROR && path.exists &&
           !S_ISDIR(status.st_mode);
}

const CommandLine& parse_command_line(int argc, char** argv) {
    parsed = CommandLine{};
    int end = options_end(argc, argv);
    // The makefile is the last argument; an options' end that stands last
    // names none, and neither does a --trace or its file that stands last:
    // then the makefile is the last argument that is no option.
    int last = end == argc - 1 ? argc - 2 : argc - 1;
    if (last >= 1 &&
        (is_trace_file(last, end, argv) || (last < end && is_trace_option(argv[last])))) {
        last = 0;
    }
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        char letter = i < end && !names_existing_file(argument) ? option_letter(argument) : '\0';
        if (i == end) {
            continue;
        } else if (i < end && is_trace_option(argument)) {
            parsed.has_trace = true;
            parsed.trace = i + 1 < argc && i + 1 != end ? argv[++i] : nullptr;
        } else if (i < end && is_compdb_option(argument)) {
            parsed.compdb = true;
        } else if (i < end && is_graph_option(argument)) {
            parsed.has_graph = true;
        } else if (letter == 'I') {
            parsed.include = option_name(argument);
            parsed.has_include = true;
        } else if (letter == 'Q') {
            parsed.query = option_name(argument);
            parsed.has_query = true;
        } else if (letter == 'J') {
            ULONG jobs = 0;
            if (jobs_option_count(argument, jobs)) {
                parsed.jobs = jobs;
                parsed.has_jobs = true;
            }
        } else if (letter == 'L') {
            ULONG limit = 0;
            if (load_option_limit(argument, limit)) {
                parsed.load_limit = limit;
                parsed.has_load_limit = true;
            }
        } else if (option_bit(letter) != 0) {
            parsed.options |= option_bit(letter);
            parsed.has_options = true;
        } else {
            // Whichever argument is not an option, the makefile is the last one.
            parsed.has_makefile = true;
            parsed.makefile = last != 0 ? argv[last] : argument;
        }
    }
    return parsed;
}

ULONG core_count() {
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return static_cast<ULONG>(std::clamp<long>(cores, 1, most_jobs));
}

bool parse_job_count(const char* digits, ULONG& count) {
    ULONG value = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p)) || value > most_jobs) {
            return false;
        }
        value = value * 10 + static_cast<ULONG>(*p - '0');
    }
    if (value < 1 || value > most_jobs) {
        return false;
    }
    count = value;
    return true;
}

bool jobs_option_count(const char* argument, ULONG& jobs) {
    const char* digits = argument + 2;
    if (*digits == '\0') {
        jobs = core_count();
        return true;
    }
    return parse_job_count(digits, jobs);
}

bool load_option_limit(const char* argument, ULONG& limit) {
    const char* digits = argument + 2;
    if (*digits == '\0') {
        limit = 0;
        return true;
    }
    return parse_job_count(digits, limit);
}

const CommandLine& command_line() {
    return parsed;
}

void apply_options(const CommandLine& line) {
    if (!line.has_options || answers_and_ends(line)) {
        return;
    }
    if (line.options & option_a) {
        make_all = 1;
        make_after_load = 1;
    }
    if (line.options & option_r) {
        make_after_load = 1;
    }
    if (line.options & option_s) {
        start_hidden = 1;
    }
    if (line.options & option_t) {
        test_make = 1;
    }
    if (line.options & option_e) {
        explain_make = 1;
    }
    if (line.options & option_k) {
        keep_going = true;
    }
    if (line.options & option_x) {
        exit_when_done = 1;
        make_after_load = 1;
        exit_check_pending = 1;
    }
    if (line.options & option_w) {
        make_after_load = 1;
    }
}

CommandLineRequest command_line_request(int argc, char** argv) {
    int end = options_end(argc, argv);
    for (int i = 1; i < end; ++i) {
        const char* argument = argv[i];
        bool short_help = option_letter(argument) == 'H' && argument[2] == '\0';
        if (short_help || std::strcmp(argument, "--help") == 0) {
            return CommandLineRequest::help;
        }
        if (std::strcmp(argument, "--version") == 0) {
            return CommandLineRequest::version;
        }
    }
    return CommandLineRequest::run;
}

std::vector<std::string> unknown_options(int argc, char** argv) {
    std::vector<std::string> unknown;
    int end = options_end(argc, argv);
    for (int i = 1; i < end; ++i) {
        const char* argument = argv[i];
        if (is_trace_file(i, end, argv)) {
            continue;
        }
        // A longer word after a slash is a host path (/home/...), not an option.
        bool looks_like_option =
            (argument[0] == '-' && argument[1] != '\0') ||
            (argument[0] == '/' && std::isalpha(static_cast<unsigned char>(argument[1])) &&
             argument[2] == '\0');
        if (looks_like_option && !is_known_option(argument) && !is_compdb_option(argument) &&
            !names_existing_file(argument)) {
            unknown.emplace_back(argument);
        }
    }
    return unknown;
}

std::vector<std::string> paths_read_as_options(int argc, char** argv) {
    std::vector<std::string> read;
    int end = options_end(argc, argv);
    for (int i = 1; i < end; ++i) {
        const char* argument = argv[i];
        if (is_trace_file(i, end, argv)) {
            continue;
        }
        if (argument[0] == '/' && argument[1] != '\0' && argument[2] != '\0' &&
            option_bit(option_letter(argument)) != 0 && !names_existing_file(argument)) {
            read.emplace_back(argument);
        }
    }
    return read;
}

const char* usage_text() {
    return usage;
}
