// The command processor: runs command files line by line and single command
// lines, with a small set of builtins (drive changes, CD, ECHO with its
// redirections, REM, SET, EXIT, IF ERRORLEVEL) and everything else handed to
// the host shell after path translation (from a temporary script when the
// line is too long for one argument). The drive map and its current
// directories belong to the control-program layer; this module keeps ECHO
// and ERRORLEVEL. Nothing it opens stays open to the commands it runs.
#pragma once

#include <string>
#include <vector>

struct CommandProcessor {
    bool echo = true;
    int errorlevel = 0;             // exit code of the last command, or 1 after a failed builtin
    bool exit_requested = false;    // set by EXIT: no further line runs
    std::vector<std::string> args;  // %0 (the command file as named) and %1..%9
};

// Runs one line of a command file: a leading '@' keeps it from being echoed,
// otherwise it is echoed as "[C:\DIR]line" while ECHO is on.
void run_file_line(CommandProcessor& cp, const std::string& line);

// Runs one line without echo, as "cmd /c COMMAND" does.
void run_command_line(CommandProcessor& cp, const std::string& line);

// Runs the command file file_name (a drive-letter or host path) until its end,
// a 0x1A, EXIT or the first line that leaves ERRORLEVEL other than 0. A file
// that cannot be opened is reported on standard error and sets ERRORLEVEL 1.
// Lines end with LF or CR LF; every CR before the LF is dropped.
void run_command_file(CommandProcessor& cp, const std::string& file_name);

// The progress channel: when CMD_PROGRESS_FD names an inherited pipe, the
// number of each line of a command file (from 1) and a line end go to it
// before the line runs, so that the program that started the processor can
// tell how far the file has got. The variable is taken out of the
// environment and the pipe kept from the commands, so that neither a nested
// processor nor a command sees them. Writes that would wait are dropped.
void open_progress_channel();

// The lock of the build that started the processor: when CMD_LOCK_FD names an
// inherited descriptor of a regular file, the processor holds it open until
// it ends, and the lock with it, while its commands never see it: the lock
// outlasts the program that took it, and a processor told to end ends only
// once its group has gone (or is killed with it). The variable is taken out
// of the environment.
void keep_inherited_lock();

// The job channel (job_channel.h) of a parallel build's slot: when
// CMD_JOB_FD names an inherited socket, "cmd /c FILE" runs FILE once for
// each job the channel sends, until the build closes it. The variable is
// taken out of the environment and the socket kept from the commands.
// Answers the socket, or -1 without one.
int take_job_channel();

// Runs the command file args[0] once for each job that comes on channel,
// each time from the state the processor started in (starting_state.h)
// with a new ECHO, ERRORLEVEL and EXIT, its output on the job's descriptor
// and the null device on standard output and error between jobs; answers
// each with its exit code. Returns 0 once the build has closed the channel.
// An ending signal while it waits for a job ends it as during a job.
int run_jobs(int channel, const std::vector<std::string>& args);

// The text after "/c", split into words: blanks separate, double quotes group
// (and are kept, as %1..%9 show them).
std::vector<std::string> split_words(const std::string& text);

// The whole program: "cmd /c FILE [ARGS]" or "cmd /c COMMAND ...". Returns the
// process exit code: the final ERRORLEVEL, 255 for one outside 0..255.
// SIGTERM, SIGHUP and SIGINT end it with 128 + the signal once the running
// command and what it started (its process group, when it leads one) are
// ended.
int cmd_main(int argc, char** argv);
