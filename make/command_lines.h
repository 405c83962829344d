// Where the commands of each rule a make wrote begin in the command file
// (line numbers from 1), so that the line the command processor reports
// running tells which rule of how many runs. Written by the main thread
// while it writes the command file; read there once the session runs.
// While build_jobs asks for parallel jobs it also keeps what a job needs:
// where each ^workpath's and ^out block's lines begin, and each built rule's
// target and dependencies.
#pragma once

#include <string>
#include <vector>

#include "platform/os2types.h"

// How many jobs a build runs at once; 0 runs the command file in one session.
extern ULONG build_jobs;
// After a job fails, the jobs that do not wait for it still run, and the
// build's exit code is the first failure's. A build without build_jobs
// then runs as jobs one at a time.
extern bool keep_going;
// While more processes than this are runnable on the machine, a parallel
// build starts no new job beside those it runs; 0: no limit.
extern ULONG build_load_limit;
// A parallel build serves its slots to the programs it runs through a
// descriptor they inherit ("--jobserver-auth=R,W", which make 4.3, make 4.4
// and cargo read) rather than the FIFO's path ("--jobserver-auth=fifo:PATH",
// which make 4.4 and ninja 1.13 read, and make 4.3 stops at).
extern bool job_server_descriptors;

// A command file is being written: no lines, no rules yet.
void begin_command_lines();
// Text that went into the command file; each "\n" ends a line.
void count_command_lines(const char* text, ULONG size);
// The rule whose commands are written next begins at the next line;
// target_name is its target as the rule writes it.
void note_rule_commands(const char* target_name);

// How many rules the command file holds.
ULONG rules_in_command_file();
// Which rule (from 1) runs when the processor runs line; 0 before the first.
ULONG rule_running_at(ULONG line);

// One stretch of the command file: a ^workpath's drive and CD lines, an ^out
// block's text, or a built rule's commands, which run as one job after the
// jobs of the earlier rules whose targets it names.
enum class CommandPart { workpath, out, rule };
struct CommandStretch {
    CommandPart part;
    ULONG first_line;  // from 1
    std::string target;
    std::vector<std::string> dependencies;
};

// A ^workpath's or an ^out block's lines begin at the next line (what the
// command stream holds is written out first, so that it is counted).
void note_command_part(CommandPart part);
// The rule being decided: its target and each dependency as written, both
// resolved against base_path. Kept only when the rule is built.
void note_rule_target(const char* resolved_target);
void note_rule_dependency(const char* dependency);

// The target, as the rule writes it, of the rule whose commands hold line
// (from 1) of the command file written last; empty when the line is a
// ^workpath's or an ^out block's, or outside every part.
std::string rule_target_at(ULONG line);

// The stretches of the command file written last, in order; empty unless
// it was written for jobs (command_file_jobs not 0).
const std::vector<CommandStretch>& command_stretches();
// build_jobs as it was when the command file was begun, or 1 for one
// begun without it while keep_going was set.
ULONG command_file_jobs();
