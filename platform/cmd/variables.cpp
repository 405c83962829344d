#include "platform/cmd/variables.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace {

// The environment entry whose name equals name without regard to case, or
// null; exact matches are handled by getenv before this is asked.
const char* find_entry_ignoring_case(const std::string& name) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* eq = std::strchr(*entry, '=');
        // Equal lengths are required first, so that "TLV" does not match the entry "TLV_SRC=...".
        if (eq != nullptr && static_cast<size_t>(eq - *entry) == name.size() &&
            strncasecmp(*entry, name.c_str(), name.size()) == 0) {
            return *entry;
        }
    }
    return nullptr;
}

}  // namespace

const char* find_variable(const std::string& name) {
    if (name.empty()) {
        return nullptr;
    }
    if (const char* value = std::getenv(name.c_str())) {
        return value;
    }
    const char* entry = find_entry_ignoring_case(name);
    // The '=' sits at name.size(), so the value starts one further: offset 10 in
    // "Tlv_Mixed=mixed".
    return entry != nullptr ? entry + name.size() + 1 : nullptr;
}

bool set_variable(const std::string& name, const std::string& value) {
    if (name.empty() || name.find('=') != std::string::npos) {
        return false;
    }
    std::string spelling = name;
    if (std::getenv(name.c_str()) == nullptr) {
        if (const char* entry = find_entry_ignoring_case(name)) {
            // Takes the name's letters from the entry, since setenv and unsetenv match case
            // exactly and would miss the existing variable under the caller's spelling.
            spelling.assign(entry, name.size());
        }
    }
    if (value.empty()) {
        return unsetenv(spelling.c_str()) == 0;
    }
    return setenv(spelling.c_str(), value.c_str(), 1) == 0;
}

std::vector<std::string> list_variables() {
    std::vector<std::string> lines;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        lines.emplace_back(*entry);
    }
    return lines;
}

SubstitutedLine substitute_line(const std::string& line, const std::vector<std::string>& args) {
    const std::string_view whole(line);
    SubstitutedLine out;
    out.text.reserve(line.size());
    auto append = [&out](std::string_view text, bool from_argument) {
        out.text += text;
        out.from_argument.insert(out.from_argument.end(), text.size(), from_argument);
    };
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c != '%' || i + 1 == line.size()) {
            append(whole.substr(i, 1), false);
            ++i;
            continue;
        }
        char next = line[i + 1];
        if (next == '%') {
            append("%", false);
            i += 2;
        } else if (next >= '0' && next <= '9') {
            size_t n = static_cast<size_t>(next - '0');
            if (n < args.size()) {
                append(args[n], true);
            }
            i += 2;
        } else {
            size_t close = line.find('%', i + 1);
            if (close == std::string::npos) {
                append(whole.substr(i, 1), false);
                ++i;
                continue;
            }
            if (const char* value = find_variable(line.substr(i + 1, close - i - 1))) {
                append(value, false);
            }
            i = close + 1;
        }
    }
    return out;
}

std::string substitute_variables(const std::string& line, const std::vector<std::string>& args) {
    return substitute_line(line, args).text;
}
