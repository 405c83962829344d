#include "platform/cmd/redirection.h"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The target after the operator at text[pos]: a joined stream ("&1", "&2")
// right after it, else a file name after any blanks, in double quotes or up
// to the next blank or '>'. pos moves past it; false when there is none.
bool read_target(const std::string& text, size_t& pos, Redirection& redirection) {
    if (pos + 1 < text.size() && text[pos] == '&' &&
        (text[pos + 1] == '1' || text[pos + 1] == '2')) {
        redirection.to_stream = text[pos + 1] - '0';
        pos += 2;
        return true;
    }
    while (pos < text.size() && is_blank(text[pos])) {
        ++pos;
    }
    if (pos < text.size() && text[pos] == '"') {
        // Without a closing quote the name runs to the end of the text; an empty pair of quotes
        // gives an empty name, which is refused below.
        size_t close = text.find('"', pos + 1);
        size_t end = close == std::string::npos ? text.size() : close;
        redirection.target = text.substr(pos + 1, end - pos - 1);
        pos = close == std::string::npos ? end : close + 1;
    } else {
        size_t start = pos;
        while (pos < text.size() && !is_blank(text[pos]) && text[pos] != '>' && text[pos] != '<') {
            ++pos;
        }
        redirection.target = text.substr(start, pos - start);
    }
    return !redirection.target.empty();
}

}  // namespace

bool take_redirections(const std::string& text, std::string& remaining,
                       std::vector<Redirection>& redirections,
                       const std::vector<bool>& from_argument) {
    auto is_argument = [&from_argument](size_t i) {
        return i < from_argument.size() && from_argument[i];
    };
    remaining.clear();
    bool quoted = false;
    size_t pos = 0;
    while (pos < text.size()) {
        char c = text[pos];
        if (is_argument(pos)) {
            remaining += c;
            ++pos;
            continue;
        }
        if (c == '^') {
            if (pos + 1 < text.size()) {
                remaining += text[pos + 1];
            }
            pos += 2;
            continue;
        }
        bool word_start = pos == 0 || is_blank(text[pos - 1]);
        bool numbered = (c == '1' || c == '2') && word_start && pos + 1 < text.size() &&
                        text[pos + 1] == '>' && !is_argument(pos + 1);
        if (quoted || (c != '>' && !numbered)) {
            quoted = quoted != (c == '"');
            remaining += c;
            ++pos;
            continue;
        }
        Redirection redirection;
        if (numbered) {
            redirection.stream = c - '0';
            ++pos;
        }
        ++pos;  // the '>'
        if (pos < text.size() && text[pos] == '>') {
            redirection.append = true;
            ++pos;
        }
        if (!read_target(text, pos, redirection)) {
            return false;
        }
        while (!remaining.empty() && is_blank(remaining.back())) {
            remaining.pop_back();
        }
        redirections.push_back(redirection);
    }
    return true;
}
