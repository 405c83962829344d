#include "make/command_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "language/command_sink.h"
#include "make/file_lookup.h"

ULONG build_jobs = 0;
ULONG build_load_limit = 0;
bool job_server_descriptors = true;
bool keep_going = false;

namespace {

ULONG lines_written = 0;
std::vector<ULONG> rule_starts;  // ascending
// Where each rule's commands, ^out block and ^workpath begin, in order; a
// rule's with its target as written.
struct CommandPlace {
    ULONG first_line;  // from 1
    CommandPart part;
    std::string target;
};
std::vector<CommandPlace> places;
std::vector<CommandStretch> stretches;
ULONG jobs_of_file = 0;
CommandStretch rule_being_decided{CommandPart::rule, 0, {}, {}};

}  // namespace

void begin_command_lines() {
    lines_written = 0;
    rule_starts.clear();
    places.clear();
    stretches.clear();
    jobs_of_file = build_jobs != 0 ? build_jobs : (keep_going ? 1 : 0);
}

void count_command_lines(const char* text, ULONG size) {
    // Only newlines count, so a line may arrive in pieces: "a\nb" adds 1, and b's line counts once
    // its own newline comes.
    for (const char* end = text + size;
         (text = static_cast<const char*>(
              std::memchr(text, '\n', static_cast<size_t>(end - text)))) != nullptr;
         ++text) {
        ++lines_written;
    }
}

void note_rule_commands(const char* target_name) {
    rule_starts.push_back(lines_written + 1);
    places.push_back(CommandPlace{lines_written + 1, CommandPart::rule, target_name});
    if (jobs_of_file != 0) {
        rule_being_decided.first_line = lines_written + 1;
        stretches.push_back(std::move(rule_being_decided));
        rule_being_decided = CommandStretch{CommandPart::rule, 0, {}, {}};
    }
}

ULONG rules_in_command_file() {
    return static_cast<ULONG>(rule_starts.size());
}

ULONG rule_running_at(ULONG line) {
    return static_cast<ULONG>(std::upper_bound(rule_starts.begin(), rule_starts.end(), line) -
                              rule_starts.begin());
}

void note_command_part(CommandPart part) {
    // A failed flush leaves the stream's error set, which its close reports.
    if (command_sink_attached()) {
        flush_command_sink();
        places.push_back(CommandPlace{lines_written + 1, part, {}});
    }
    if (jobs_of_file != 0) {
        stretches.push_back(CommandStretch{part, lines_written + 1, {}, {}});
    }
}

std::string rule_target_at(ULONG line) {
    auto after = std::upper_bound(
        places.begin(), places.end(), line,
        [](ULONG wanted, const CommandPlace& place) { return wanted < place.first_line; });
    if (after == places.begin() || (after - 1)->part != CommandPart::rule) {
        return {};
    }
    return (after - 1)->target;
}

void note_rule_target(const char* resolved_target) {
    if (jobs_of_file != 0) {
        // Replacing the whole stretch also drops the dependencies of a rule that was not built.
        rule_being_decided = CommandStretch{CommandPart::rule, 0, resolved_target, {}};
    }
}

void note_rule_dependency(const char* dependency) {
    if (jobs_of_file == 0) {
        return;
    }
    char resolved[path_buffer_size];
    resolve_path(base_path, dependency, resolved);
    // A name that is no file name, or too long once joined, resolves to empty and is left out.
    if (resolved[0] != '\0') {
        rule_being_decided.dependencies.emplace_back(resolved);
    }
}

const std::vector<CommandStretch>& command_stretches() {
    return stretches;
}

ULONG command_file_jobs() {
    return jobs_of_file;
}
