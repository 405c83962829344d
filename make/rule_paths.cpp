#include "make/rule_paths.h"

#include <cstring>
#include <vector>

#include "language/byte_scan.h"
#include "language/text_store.h"
#include "make/file_lookup.h"

// The scan follows the walk's reading of the language (find_argument,
// find_block_entry, expand_argument and skip_construct) but raises no STOP:
// where the walk would stop, or expand something, it gives up on the name or
// on the rest of the image. A name it gets wrong only costs a search the walk
// never asks for, since every answer is filed under the path it was found
// for.

namespace {

struct Cursor {
    const char* p;
    const char* end;

    bool done() const { return p >= end || *p == end_mark; }
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void skip_space(Cursor& at) {
    while (!at.done() && is_space(*at.p)) {
        ++at.p;
    }
}

// At a '"': past its closing quote. The character after the opening quote
// belongs to the string even when it is a quote. False at the end.
bool skip_quoted_string(Cursor& at) {
    ++at.p;
    if (at.done()) {
        return false;
    }
    ++at.p;
    at.p = find_any_before<'"', end_mark>(at.p, at.end);
    if (at.done()) {
        return false;
    }
    ++at.p;
    return true;
}

// At a caret: past its construct. Before a construct's '{' a ';' ends it,
// after it a '}'; nested carets open constructs of their own. Quotes are
// plain characters here. False at the end.
bool skip_whole_construct(Cursor& at) {
    // One per open construct; kept, so that skipping allocates nothing.
    static thread_local std::vector<bool> brace_seen;
    brace_seen.assign(1, false);
    ++at.p;
    while (!at.done()) {
        at.p = find_any_before<'^', '{', ';', '}', end_mark>(at.p, at.end);
        if (at.done()) {
            break;
        }
        char c = *at.p++;
        if (c == '^') {
            brace_seen.push_back(false);
        } else if (c == '{' && !brace_seen.back()) {
            brace_seen.back() = true;
        } else if ((c == ';' && !brace_seen.back()) || (c == '}' && brace_seen.back())) {
            brace_seen.pop_back();
            if (brace_seen.empty()) {
                return true;
            }
        }
    }
    return false;
}

// Whether the caret at p opens the keyword, its letters in either case.
template <ULONG N>
bool opens(const Cursor& at, const char (&keyword)[N]) {
    if (at.end - at.p < static_cast<long>(N - 1)) {
        return false;
    }
    for (ULONG i = 1; i + 1 < N; ++i) {
        if ((at.p[i] | 0x20) != keyword[i]) {
            return false;
        }
    }
    return true;
}

// The text of a name as the walk's expansion copies it: up to the first
// terminator, when it starts with none of '"', '$' and '^' and fits a path.
// False otherwise.
bool written_name(const char* start, const char* end, bool in_block, char* out) {
    if (start >= end || *start == '"' || *start == '$' || *start == '^') {
        return false;
    }
    const char* stop = in_block ? find_any_before<';', '}', end_mark>(start, end)
                                : find_any_before<';', '}', ')', ',', end_mark>(start, end);
    auto length = static_cast<size_t>(stop - start);
    if (stop >= end || *stop == end_mark || length >= path_buffer_size) {
        return false;
    }
    std::memcpy(out, start, length);
    out[length] = '\0';
    return true;
}

// Where the first argument of the construct at the caret starts, as
// find_argument finds it; null when there is none.
const char* first_argument(Cursor at) {
    ++at.p;
    while (!at.done()) {
        at.p = find_any_before<'"', '(', ',', '^', ')', end_mark>(at.p, at.end);
        if (at.done()) {
            break;
        }
        char c = *at.p;
        if (c == '"') {
            if (!skip_quoted_string(at)) {
                return nullptr;
            }
        } else if (c == '(' || c == ',') {
            ++at.p;
            skip_space(at);
            return at.done() ? nullptr : at.p;
        } else if (c == '^') {
            if (!skip_whole_construct(at)) {
                return nullptr;
            }
        } else if (c == ')') {
            return nullptr;
        } else {
            ++at.p;
        }
    }
    return nullptr;
}

// The starts of the block entries of the construct at the caret, as
// find_block_entry counts them: after its '{' and each ';' up to the '}',
// but for the last start, which begins no entry. False at the end.
bool block_entries(Cursor at, std::vector<const char*>& starts) {
    starts.clear();
    while (!at.done()) {
        at.p = find_any_before<';', '{', '"', '}', end_mark>(at.p, at.end);
        if (at.done()) {
            break;
        }
        char c = *at.p;
        if (c == ';' || c == '{') {
            ++at.p;
            skip_space(at);
            starts.push_back(at.p);
        } else if (c == '"') {
            if (!skip_quoted_string(at)) {
                return false;
            }
        } else if (c == '}') {
            if (!starts.empty()) {
                starts.pop_back();
            }
            return true;
        } else {
            ++at.p;
        }
    }
    return false;
}

bool visit_name(const char* base, const char* name, ULONG rule, RulePathVisitor visit,
                void* context) {
    char path[path_buffer_size];
    resolve_path(base, name, path);
    return path[0] == '\0' || visit(path, rule, context);
}

}  // namespace

void scan_rule_paths(const char* image, ULONG size, const char* base_start, RulePathVisitor visit,
                     void* context) {
    char base[path_buffer_size];
    std::strncpy(base, base_start, sizeof base - 1);
    base[sizeof base - 1] = '\0';
    char name[path_buffer_size];
    std::vector<const char*> starts;
    Cursor at = {image, image + size};
    while (at.p < at.end) {
        char c = *at.p;
        if (c == end_mark) {
            return;
        }
        if (c == '"') {
            if (!skip_quoted_string(at)) {
                return;
            }
            continue;
        }
        if (c != '^') {
            at.p = find_any_before<'"', '^', end_mark>(at.p + 1, at.end);
            continue;
        }
        if (opens(at, "^workpath")) {
            const char* argument = first_argument(at);
            char resolved[path_buffer_size];
            if (!argument || !written_name(argument, at.end, false, name)) {
                return;
            }
            resolve_path(base, name, resolved);
            if (resolved[0] == '\0') {
                return;
            }
            std::memcpy(base, resolved, sizeof base);
        } else if (opens(at, "^make")) {
            auto rule = static_cast<ULONG>(at.p - image);
            const char* argument = first_argument(at);
            if (argument && written_name(argument, at.end, false, name) &&
                !visit_name(base, name, rule, visit, context)) {
                return;
            }
            if (!block_entries(at, starts)) {
                return;
            }
            for (const char* entry : starts) {
                if (written_name(entry, at.end, true, name) &&
                    !visit_name(base, name, rule, visit, context)) {
                    return;
                }
            }
        }
        if (!skip_whole_construct(at)) {
            return;
        }
    }
}
