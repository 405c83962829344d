#include "ui/build_messages.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <string_view>

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Whether text at i begins with word in any case.
bool begins_with(std::string_view text, size_t i, std::string_view word) {
    return text.size() - i >= word.size() &&
           strncasecmp(text.data() + i, word.data(), word.size()) == 0;
}

// ": severity" or ": fatal severity", then ':' or a blank, anywhere; or the
// line begins with "severity:".
bool names_severity(std::string_view text, std::string_view severity) {
    if (begins_with(text, 0, severity) && begins_with(text, severity.size(), ":")) {
        return true;
    }
    for (size_t colon = text.find(':'); colon != std::string_view::npos;
         colon = text.find(':', colon + 1)) {
        size_t i = colon + 1;
        while (i < text.size() && is_blank(text[i])) {
            ++i;
        }
        if (begins_with(text, i, "fatal ")) {
            i += 6;
        }
        if (begins_with(text, i, severity)) {
            size_t after = i + severity.size();
            if (after < text.size() && (text[after] == ':' || is_blank(text[after]))) {
                return true;
            }
        }
    }
    return false;
}

// make's own failure: "make: *** [target] Error 2".
bool names_make_failure(std::string_view text) {
    size_t stars = text.find("*** ");
    return stars != std::string_view::npos && text.find(" Error ", stars) != std::string_view::npos;
}

// Reads the digits at i into value; false without one.
bool read_number(std::string_view text, size_t& i, ULONG& value) {
    size_t start = i;
    unsigned long long n = 0;
    while (i < text.size() && is_digit(text[i]) && i - start < 9) {
        n = n * 10 + static_cast<unsigned>(text[i] - '0');
        ++i;
    }
    value = static_cast<ULONG>(n);
    return i > start && (i == text.size() || !is_digit(text[i]));
}

// Where the file name begins: after leading blanks and the prefixes of an
// include chain.
size_t file_start(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_blank(text[i])) {
        ++i;
    }
    for (std::string_view prefix : {"In file included from ", "from "}) {
        if (text.compare(i, prefix.size(), prefix) == 0) {
            return i + prefix.size();
        }
    }
    return i;
}

bool acceptable_file(std::string_view file) {
    if (file.empty()) {
        return false;
    }
    bool digits_only = true;
    for (char c : file) {
        if (is_blank(c) || c == '"' || c == '\'') {
            return false;
        }
        digits_only = digits_only && is_digit(c);
    }
    return !digits_only;
}

// "file:line:" or "file:line:col:" with the first colon at colon.
bool colon_form(std::string_view text, size_t start, size_t colon, SourcePlace& place) {
    size_t i = colon + 1;
    ULONG line = 0, column = 0;
    if (!read_number(text, i, line) || i >= text.size() || text[i] != ':') {
        return false;
    }
    size_t after_line = i + 1;
    place.end = static_cast<ULONG>(i + 1);
    if (read_number(text, after_line, column) && after_line < text.size() &&
        text[after_line] == ':') {
        place.column = column;
        place.end = static_cast<ULONG>(after_line + 1);
    }
    place.file = std::string(text.substr(start, colon - start));
    place.line = line;
    return true;
}

// "file(line):" or "file(line,col):", blanks allowed before the colon. The
// file has an extension or a directory, so that a call such as "printf(3):"
// in an echoed source line is no place.
bool paren_form(std::string_view text, size_t start, size_t open, SourcePlace& place) {
    if (text.substr(start, open - start).find_first_of("./\\") == std::string_view::npos) {
        return false;
    }
    size_t i = open + 1;
    ULONG line = 0, column = 0;
    if (!read_number(text, i, line)) {
        return false;
    }
    if (i < text.size() && text[i] == ',') {
        ++i;
        if (!read_number(text, i, column)) {
            return false;
        }
    }
    if (i >= text.size() || text[i] != ')') {
        return false;
    }
    ++i;
    while (i < text.size() && is_blank(text[i])) {
        ++i;
    }
    if (i >= text.size() || text[i] != ':') {
        return false;
    }
    place.file = std::string(text.substr(start, open - start));
    place.line = line;
    place.column = column;
    place.end = static_cast<ULONG>(i + 1);
    return true;
}

}  // namespace

bool parse_source_place(const char* text, ULONG length, SourcePlace& place) {
    std::string_view line(text, length);
    size_t start = file_start(line);
    for (size_t i = start; i < line.size() && !is_blank(line[i]); ++i) {
        bool colon = line[i] == ':' && i + 1 < line.size() && is_digit(line[i + 1]);
        bool paren = line[i] == '(' && i + 1 < line.size() && is_digit(line[i + 1]);
        if ((colon || paren) && acceptable_file(line.substr(start, i - start))) {
            SourcePlace found;
            if (colon ? colon_form(line, start, i, found) : paren_form(line, start, i, found)) {
                place = found;
                return true;
            }
        }
    }
    return false;
}

LineKind classify_output_line(const char* text, ULONG length) {
    std::string_view line(text, length);
    std::string directory;
    // The echo of a command is the command, whatever words it holds.
    if (echoed_directory(text, length, directory)) {
        return command_line;
    }
    // Every form of a message holds a colon; most output lines hold none.
    if (std::memchr(text, ':', length) == nullptr) {
        return plain_line;
    }
    if (names_severity(line, "error") || names_make_failure(line) ||
        line.find("undefined reference to") != std::string_view::npos) {
        return error_line;
    }
    if (names_severity(line, "warning")) {
        return warning_line;
    }
    SourcePlace place;
    return parse_source_place(text, length, place) ? location_line : plain_line;
}

bool echoed_directory(const char* text, ULONG length, std::string& directory) {
    std::string_view line(text, length);
    if (line.size() < 4 || line[0] != '[' || !std::isalpha(static_cast<unsigned char>(line[1])) ||
        line[2] != ':') {
        return false;
    }
    size_t close = line.find(']');
    if (close == std::string_view::npos) {
        return false;
    }
    directory = std::string(line.substr(1, close - 1));
    return true;
}
