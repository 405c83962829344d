#include "language/scanning.h"

#include <vector>

#include "language/byte_scan.h"
#include "language/diagnostics.h"

// The text is followed by characters that end every kind of text, so a scan
// or an expansion that is handed it stops right after it instead of running
// on into whatever lies beyond.
const char not_found_text[] = "Not Found\0;)}";

namespace {

struct Keyword {
    const char* text;
    ULONG length;
    SectionKind kind;
};

constexpr Keyword keywords[] = {
    {"^workpath", 9, workpath_section}, {"^make", 5, make_section},
    {"^out", 4, out_section},           {"^menu", 5, menu_section},
    {"^get", 4, get_section},           {"^vars", 5, vars_section},
    {"^actions", 8, actions_section},   {"^filepath", 9, filepath_section},
    {"^files", 6, files_section},       {"^projectroot", 12, projectroot_section},
};

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares the keyword with the text's start, stopping at the first
// difference so that nothing past a short text is read.
bool starts_with_keyword(const char* text, const Keyword& keyword) {
    for (ULONG i = 0; i < keyword.length; ++i) {
        if (fold(text[i]) != keyword.text[i]) {
            return false;
        }
    }
    return true;
}

// One open construct while skip_construct finds an extent.
struct OpenConstruct {
    ULONG start;  // offset of its caret
    bool brace_seen;
};

// The open constructs: nesting is usually shallow, so the first levels live
// on the stack and only deep nesting spills into the heap.
class OpenConstructs {
public:
    void push(OpenConstruct c) {
        if (depth_ < inline_depth) {
            inline_[depth_] = c;
        } else {
            spilled_.push_back(c);
        }
        ++depth_;
    }
    void pop() {
        --depth_;
        if (depth_ >= inline_depth) {
            spilled_.pop_back();
        }
    }
    OpenConstruct& top() { return depth_ <= inline_depth ? inline_[depth_ - 1] : spilled_.back(); }
    ULONG depth() const { return depth_; }

private:
    static constexpr ULONG inline_depth = 16;
    OpenConstruct inline_[inline_depth];
    std::vector<OpenConstruct> spilled_;
    ULONG depth_ = 0;
};

}  // namespace

SectionKind classify_section(const char* text) {
    // No keyword begins another, so at most one matches; the second character
    // leaves at most two to compare.
    const Keyword* first = nullptr;
    const Keyword* second = nullptr;
    switch (fold(text[1])) {
        case 'w':
            first = &keywords[0];
            break;
        case 'm':
            first = &keywords[1];
            second = &keywords[3];
            break;
        case 'o':
            first = &keywords[2];
            break;
        case 'g':
            first = &keywords[4];
            break;
        case 'v':
            first = &keywords[5];
            break;
        case 'a':
            first = &keywords[6];
            break;
        case 'f':
            first = &keywords[7];
            second = &keywords[8];
            break;
        case 'p':
            first = &keywords[9];
            break;
        default:
            return unknown_section;
    }
    if (starts_with_keyword(text, *first)) {
        return first->kind;
    }
    if (second && starts_with_keyword(text, *second)) {
        return second->kind;
    }
    return unknown_section;
}

namespace {

// skip_construct one character at a time, while a STOP is in force.
ULONG skip_construct_stopping(const char* text, OpenConstructs& open) {
    ULONG pos = 1;
    for (;;) {
        char c = text[pos];
        ++pos;
        if (c == '^') {
            open.push({pos - 1, false});
            continue;
        }
        if (stop_check(c, "Function Layout Error", text + open.top().start)) {
            return c == end_mark ? pos - 1 : pos;
        }
    }
}

}  // namespace

ULONG skip_construct(const char* text) {
    // A nested construct is skipped whole with its own brace state; the open
    // constructs are kept in a stack rather than by recursion, so that deeply
    // nested carets cannot exhaust the machine stack.
    OpenConstructs open;
    open.push({0, false});
    if (stop_requested) {
        return skip_construct_stopping(text, open);
    }
    // Before its '{' a construct ends at ';', after it at '}': only those,
    // a nested caret and the end mark need a look.
    ULONG pos = 1;
    for (;;) {
        OpenConstruct& current = open.top();
        const char* p = current.brace_seen ? find_any<'^', '}', end_mark>(text + pos)
                                           : find_any<'^', '{', ';', end_mark>(text + pos);
        pos = static_cast<ULONG>(p - text);
        char c = *p;
        if (c == '^') {
            open.push({pos, false});
        } else if (c == '{') {
            current.brace_seen = true;
        } else if (c == '}' || c == ';') {
            open.pop();
            if (open.depth() == 0) {
                return pos + 1;
            }
        } else {
            stop_check(c, "Function Layout Error", text + current.start);
            return pos;
        }
        ++pos;
    }
}

ULONG skip_quoted(const char* text) {
    ULONG start = text[0] == '"' ? 1 : 0;
    // The character after the opening quote belongs to the string even when it
    // is a quote, but the end mark there still ends the scan.
    if (stop_check(text[start], "Quote String Error", text)) {
        return start;
    }
    ULONG pos = start + 1;
    for (;;) {
        if (!stop_requested) {
            pos = static_cast<ULONG>(find_any<'"', end_mark>(text + pos) - text);
        }
        if (text[pos] == '"') {
            return pos + 1;
        }
        if (stop_check(text[pos], "Quote String Error", text)) {
            return pos;
        }
        ++pos;
    }
}

ULONG skip_whitespace(const char* text) {
    ULONG count = 0;
    while (is_whitespace(text[count])) {
        ++count;
        if (stop_requested) {
            break;
        }
    }
    return count;
}

const char* find_argument(const char* text, ULONG n) {
    ULONG pos = text[0] == '^' ? 1 : 0;
    const char* result = not_found_text;
    ULONG found = 0;
    for (;;) {
        char c = text[pos];
        if (c == '"') {
            pos += skip_quoted(text + pos);
        } else if (c == '(' || c == ',') {
            ++pos;
            pos += skip_whitespace(text + pos);
            ++found;
            result = text + pos;
        } else if (c == '^') {
            pos += skip_construct(text + pos);
        } else if (c != ')') {
            ++pos;
        }
        if (c == ')' || found == n || stop_check(c, "Error in Argument", text)) {
            return result;
        }
    }
}

const char* find_block_entry(const char* text, ULONG& n) {
    ULONG pos = 0;
    ULONG count = 0;
    const char* result = not_found_text;
    for (;;) {
        char c = text[pos];
        if (c == ';' || c == '{') {
            ++pos;
            pos += skip_whitespace(text + pos);
            ++count;
            result = text + pos;
        } else if (c == '"') {
            pos += skip_quoted(text + pos);
        } else if (c != '}') {
            ++pos;
        }
        if (c == '}' || count == n || stop_check(c, "Error in Data Block", text)) {
            break;
        }
    }
    // A '}' before any separator means no entries at all, not count - 1
    // wrapped round to the largest number.
    n = count == 0 ? 0 : count - 1;
    return result;
}
