#include "make/command_lines.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

ULONG lines_written = 0;
std::vector<ULONG> rule_starts;  // ascending

}  // namespace

void begin_command_lines() {
    lines_written = 0;
    rule_starts.clear();
}

void count_command_lines(const char* text, ULONG size) {
    for (const char* end = text + size;
         (text = static_cast<const char*>(
              std::memchr(text, '\n', static_cast<size_t>(end - text)))) != nullptr;
         ++text) {
        ++lines_written;
    }
}

void note_rule_commands() {
    rule_starts.push_back(lines_written + 1);
}

ULONG rules_in_command_file() {
    return static_cast<ULONG>(rule_starts.size());
}

ULONG rule_running_at(ULONG line) {
    return static_cast<ULONG>(std::upper_bound(rule_starts.begin(), rule_starts.end(), line) -
                              rule_starts.begin());
}
