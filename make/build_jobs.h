// The jobs of a parallel build: the command file cut into one job per built
// rule and per ^out block, each with the drive and CD lines of the ^workpath
// before it, and the order they must keep. Pure: the session runs them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "make/command_lines.h"

struct BuildJob {
    // The job's own command file: the current drive and CD lines, then the
    // rule's or the block's lines, as the command file holds them.
    std::string text;
    bool has_commands = false;  // false: nothing of its own to run
    bool alone = false;         // an ^out block: no other job runs beside it
    ULONG first_line = 1;       // where its lines begin in the command file, from 1
    // Jobs that must have ended before it starts (earlier ones only), and
    // those that wait for it.
    std::vector<size_t> after;
    std::vector<size_t> before;
};

// The jobs of the command file text cut at stretches, in command-file order.
// A rule's job comes after the job of every earlier rule whose target it
// names; an ^out block's job after every job before it, and every job after
// it waits for it. Text before the first stretch runs alone too.
std::vector<BuildJob> plan_build_jobs(const std::string& text,
                                      const std::vector<CommandStretch>& stretches);
