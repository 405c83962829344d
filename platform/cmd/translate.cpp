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

// The host path that replaces the drive part "X:" of a word: the drive's root
// when a separator follows (it starts the rest of the path), else the drive's
// current directory, joined to a following name with '/'. False when the drive
// is not mapped or its current directory is not known.
bool drive_replacement(char letter, char following, std::string& out) {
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
    out += host;
    return true;
}

}  // namespace

std::string translate_command(const std::string& line) {
    std::string out;
    out.reserve(line.size() + 64);
    bool at_word_start = true;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == '^') {
            if (i + 1 < line.size()) {
                out += line[i + 1];
            }
            i += 2;
            at_word_start = false;
            continue;
        }
        if (at_word_start && is_drive_letter(c) && i + 1 < line.size() && line[i + 1] == ':') {
            char following = i + 2 < line.size() ? line[i + 2] : '\0';
            if (drive_replacement(c, following, out)) {
                i += 2;
                at_word_start = false;
                continue;
            }
        }
        out += c == '\\' ? '/' : c;
        at_word_start = starts_word_after(c);
        ++i;
    }
    return out;
}
