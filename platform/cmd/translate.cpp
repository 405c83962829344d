#include "platform/cmd/translate.h"

#include <cctype>
#include <cstring>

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

// The host path that replaces the drive part "X:" of a word: the drive's root
// when a separator follows (it starts the rest of the path), else the drive's
// current directory, joined to a following name with '/'. False when the drive
// is not mapped or its current directory is not known.
bool drive_replacement(char letter, char following, Quoting quoting, std::string& out) {
    bool rooted = following == '\\' || following == '/';
    std::string host;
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
    out += quoted_for_shell(host, quoting);
    return true;
}

}  // namespace

std::string translate_command(const std::string& line) {
    std::string out;
    out.reserve(line.size() + 64);
    bool at_word_start = true;
    Quoting quoting = Quoting::none;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == '^') {
            if (i + 1 < line.size()) {
                out += line[i + 1];
                quoting = quoting_after(line[i + 1], quoting);  // the shell sees it still
            }
            i += 2;
            at_word_start = false;
            continue;
        }
        if (at_word_start && is_drive_letter(c) && i + 1 < line.size() && line[i + 1] == ':') {
            char following = i + 2 < line.size() ? line[i + 2] : '\0';
            if (drive_replacement(c, following, quoting, out)) {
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
