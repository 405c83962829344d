#include "platform/cmd/translate.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "platform/dos/drives.h"

namespace {

bool starts_word_after(char c) {
    return c == ' ' || c == '\t' || std::strchr("\"<>|&;(=", c) != nullptr;
}

bool is_drive_letter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// Characters a shell takes as they are; a host path made of them alone needs
// no quotes.
bool is_plain_path_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::strchr("/._+,:@%-", c) != nullptr;
}

// Which quotes of the shell's the translation stands inside.
enum class Quoting { none, single, double_quotes };

// The host path as one shell word, whatever its directories are called (a
// blank, a quote, "$(...)"): single-quoted where it holds anything special,
// and inside quotes with what stays special there escaped.
std::string quoted_for_shell(const std::string& host, Quoting quoting) {
    std::string out;
    for (char c : host) {
        if (quoting == Quoting::double_quotes && std::strchr("\\$`\"", c) != nullptr) {
            out += '\\';
            out += c;
        } else if (c == '\'' && quoting != Quoting::double_quotes) {
            out += "'\\''";  // ends the single quotes, adds a quote, opens them again
        } else {
            out += c;
        }
    }
    if (quoting != Quoting::none) {
        return out;
    }
    for (char c : host) {
        if (!is_plain_path_character(c)) {
            return "'" + out + "'";
        }
    }
    return out;
}

// The quoting in force after c, as the shell reads the line.
Quoting quoting_after(char c, Quoting quoting) {
    if (c == '"' && quoting != Quoting::single) {
        return quoting == Quoting::none ? Quoting::double_quotes : Quoting::none;
    }
    if (c == '\'' && quoting != Quoting::double_quotes) {
        return quoting == Quoting::none ? Quoting::single : Quoting::none;
    }
    return quoting;
}

// The host path that replaces the drive part "X:" of a word, not yet quoted:
// the drive's root when a separator follows (it starts the rest of the path),
// else the drive's current directory, joined to a following name with '/'.
// False when the drive is not mapped or its current directory is not known.
bool drive_host_text(char letter, char following, std::string& host) {
    bool rooted = following == '\\' || following == '/';
    if (!(rooted ? drive_host_root(letter, host) : drive_host_current_dir(letter, host))) {
        return false;
    }
    while (host.size() > 1 && host.back() == '/') {
        host.pop_back();
    }
    if (rooted) {
        if (host == "/") {
            host.clear();  // the separator that follows supplies the slash
        }
    } else if (following != '\0' && !starts_word_after(following) && host != "/") {
        host += '/';
    }
    return true;
}

bool starts_drive_word(std::string_view text, size_t i) {
    return is_drive_letter(text[i]) && i + 1 < text.size() && text[i + 1] == ':';
}

// What the command is to get of an argument (a run of text that %0..%9 put
// into the line; after is the line's character that follows it): its double
// quotes only grouped its words and go, its drive words and backslashes
// become host paths as the line's own do, and the rest stays as it is. The
// whole is quoted for the shell where the line puts it, so that nothing in it
// is read as shell syntax and it stays one word; an empty quoted argument
// stays a word too.
std::string argument_for_shell(std::string_view argument, char after, bool at_word_start,
                               Quoting quoting) {
    std::string host;
    bool had_quotes = false;
    for (size_t i = 0; i < argument.size(); ++i) {
        char c = argument[i];
        if (c == '"') {
            had_quotes = true;
            at_word_start = true;
            continue;
        }
        if (at_word_start && starts_drive_word(argument, i)) {
            char following = i + 2 < argument.size() ? argument[i + 2] : after;
            std::string drive;
            if (drive_host_text(c, following, drive)) {
                host += drive;
                ++i;
                at_word_start = false;
                continue;
            }
        }
        host += c == '\\' ? '/' : c;
        at_word_start = starts_word_after(c);
    }
    if (host.empty() && had_quotes && quoting == Quoting::none) {
        return "''";
    }
    return quoted_for_shell(host, quoting);
}

}  // namespace

std::string translate_command(const std::string& line, const std::vector<bool>& from_argument) {
    auto is_argument = [&from_argument](size_t i) {
        return i < from_argument.size() && from_argument[i];
    };
    std::string out;
    out.reserve(line.size() + 64);
    bool at_word_start = true;
    Quoting quoting = Quoting::none;
    size_t i = 0;
    while (i < line.size()) {
        if (is_argument(i)) {
            size_t end = i;
            while (end < line.size() && is_argument(end)) {
                ++end;
            }
            char after = end < line.size() ? line[end] : '\0';
            out += argument_for_shell(std::string_view(line).substr(i, end - i), after,
                                      at_word_start, quoting);
            at_word_start = starts_word_after(line[end - 1]);
            i = end;
            continue;
        }
        char c = line[i];
        if (c == '^') {
            if (is_argument(i + 1)) {
                ++i;  // an argument is text already
                continue;
            }
            if (i + 1 < line.size()) {
                out += line[i + 1];
                quoting = quoting_after(line[i + 1], quoting);  // the shell sees it still
            }
            i += 2;
            at_word_start = false;
            continue;
        }
        if (at_word_start && starts_drive_word(line, i)) {
            char following = i + 2 < line.size() ? line[i + 2] : '\0';
            std::string host;
            if (drive_host_text(c, following, host)) {
                out += quoted_for_shell(host, quoting);
                i += 2;
                at_word_start = false;
                continue;
            }
        }
        quoting = quoting_after(c, quoting);
        out += c == '\\' ? '/' : c;
        at_word_start = starts_word_after(c);
        ++i;
    }
    return out;
}
