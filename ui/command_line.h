// The command line of talven: which makefile to load, which include file to
// load before it, and the option letters that start a make at once, run it
// in test mode, keep the window hidden or close the program afterwards.
#pragma once

#include "platform/os2types.h"

// One bit per option letter in CommandLine::options.
constexpr UCHAR option_a = 0x01;
constexpr UCHAR option_r = 0x02;
constexpr UCHAR option_s = 0x04;
constexpr UCHAR option_t = 0x08;
constexpr UCHAR option_x = 0x10;

struct CommandLine {
    const char* makefile = nullptr;  // the last argument; valid only with has_makefile
    const char* include = nullptr;   // the last -I argument after "-I" and its blanks
    UCHAR options = 0;               // option_a ... option_x
    bool has_makefile = false;
    bool has_include = false;
    bool has_options = false;
};

// Reads the arguments after the program name into the one static record and
// returns it; its texts point into argv.
const CommandLine& parse_command_line(int argc, char** argv);

// The record of the last parse_command_line.
const CommandLine& command_line();

// Sets the start-up flags (make_all, make_after_load, start_hidden,
// test_make, exit_when_done, exit_check_pending) for the option letters given.
void apply_options(const CommandLine& line);
