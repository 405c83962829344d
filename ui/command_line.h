// The command line of talven: which makefile to load, which include file to
// load before it, the option letters that start a make at once, run it in
// test mode, keep the window hidden or close the program afterwards, and the
// file whose dependents -Q asks for, how many jobs a build runs at once and
// under what load it starts more, and whether --compdb asks for the
// compilation database or --graph for the rules' graph.
#pragma once

#include <string>
#include <vector>

#include "platform/os2types.h"

// One bit per option letter in CommandLine::options.
constexpr UCHAR option_a = 0x01;
constexpr UCHAR option_r = 0x02;
constexpr UCHAR option_s = 0x04;
constexpr UCHAR option_t = 0x08;
constexpr UCHAR option_x = 0x10;
constexpr UCHAR option_e = 0x20;
constexpr UCHAR option_k = 0x40;
constexpr UCHAR option_w = 0x80;

struct CommandLine {
    const char* makefile = nullptr;  // the last argument; valid only with has_makefile
    const char* include = nullptr;   // the last -I argument after "-I" and its blanks
    const char* query = nullptr;     // the last -Q argument after "-Q" and its blanks
    UCHAR options = 0;               // option_a ... option_w
    ULONG jobs = 0;                  // the last well-formed -J: jobs at once
    ULONG load_limit = 0;            // the last well-formed -l: runnable processes, 0 none
    bool has_makefile = false;
    bool has_include = false;
    bool has_query = false;
    bool has_options = false;
    bool has_jobs = false;
    bool compdb = false;  // --compdb: print the compile commands and end
    bool has_load_limit = false;
    bool has_graph = false;  // --graph: print the rules' graph and end
    // --trace: the file that each build's trace is written to, as given;
    // null when the option stands last with no name after it.
    const char* trace = nullptr;
    bool has_trace = false;
};

// -Q, --compdb and --graph answer on standard output and end: no window, no
// make.
inline bool answers_and_ends(const CommandLine& line) {
    return line.has_query || line.compdb || line.has_graph;
}

// The most jobs -J takes.
constexpr ULONG most_jobs = 999;

// The number of cores, at least 1 and at most most_jobs: what -J alone asks for.
ULONG core_count();

// A job count written as digits ("8"): false when digits is not a number
// from 1 to most_jobs (an empty text included), count untouched then.
bool parse_job_count(const char* digits, ULONG& count);

// The count of a -J argument ("-J8", "/j"): false when what follows the
// letter is not a number from 1 to most_jobs.
bool jobs_option_count(const char* argument, ULONG& jobs);

// The limit of a -l argument ("-l8", "/L"): false when what follows the
// letter is not a number from 1 to most_jobs. -l alone is no limit (0).
bool load_option_limit(const char* argument, ULONG& limit);

// Reads the arguments after the program name into the one static record and
// returns it; its texts point into argv. An argument that begins with "/" and
// names an existing file is no option but a name, and so is every argument
// after the first "--", which itself names nothing.
const CommandLine& parse_command_line(int argc, char** argv);

// The record of the last parse_command_line.
const CommandLine& command_line();

// Sets the start-up flags (make_all, make_after_load, start_hidden,
// test_make, exit_when_done, exit_check_pending, keep_going) for the option
// letters given; with -Q, --compdb or --graph none of them, as none runs a
// make.
void apply_options(const CommandLine& line);

// An argument that begins with "/" and names a file that exists (not a
// directory): a host path (/tmp/x.mak), never an option.
bool names_existing_file(const char* argument);

// What the command line asks for before anything starts: --help (or -h) or
// --version as any argument before "--" prints its text and ends the program.
enum class CommandLineRequest { run, help, version };
CommandLineRequest command_line_request(int argc, char** argv);

// The arguments that look like options the program does not know: a dash and
// anything but a known letter ("-Z", "--long"), or a slash and one other
// letter ("/q"), and a -J or -l whose count is not a number from 1 to most_jobs.
// Each is still taken as parse_command_line takes it.
std::vector<std::string> unknown_options(int argc, char** argv);

// The host paths that name no file and so read as an option letter
// ("/tmp/x.mak" as /t, "/srv/..." as /s): each is worth a word to the user.
std::vector<std::string> paths_read_as_options(int argc, char** argv);

// The text --help prints: the options, the environment, the exit status.
const char* usage_text();
