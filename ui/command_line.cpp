#include "ui/command_line.h"

#include <cctype>

#include "language/shell.h"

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

}  // namespace

const CommandLine& parse_command_line(int argc, char** argv) {
    parsed = CommandLine{};
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        char first = argument[0];
        char second = first == '\0' ? '\0' : argument[1];
        bool switch_char = first == '-' || first == '/';
        if (switch_char && (second == 'I' || second == 'i')) {
            parsed.include = option_name(argument);
            parsed.has_include = true;
        } else if (switch_char && (second == 'Q' || second == 'q')) {
            parsed.query = option_name(argument);
            parsed.has_query = true;
        } else if (switch_char && option_bit(second) != 0) {
            parsed.options |= option_bit(second);
            parsed.has_options = true;
        } else {
            // Whichever argument is not an option, the makefile is the last one.
            parsed.has_makefile = true;
            parsed.makefile = argv[argc - 1];
        }
    }
    return parsed;
}

const CommandLine& command_line() {
    return parsed;
}

void apply_options(const CommandLine& line) {
    if (!line.has_options || line.has_query) {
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
    if (line.options & option_x) {
        exit_when_done = 1;
        make_after_load = 1;
        exit_check_pending = 1;
    }
}
