#include "language/substitution.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "language/byte_scan.h"
#include "language/command_sink.h"
#include "language/diagnostics.h"
#include "language/names.h"
#include "language/scanning.h"
#include "language/shell.h"
#include "language/startup_flags.h"
#include "language/text_store.h"

namespace {

// Marks a definition as being expanded for as long as its value is walked,
// also when a STOP unwinds the walk, so that a reference reaching the same
// definition again is caught instead of recursing without end.
class ExpansionGuard {
public:
    explicit ExpansionGuard(Entry& e) : entry_(e) { entry_.in_expansion = 1; }
    ~ExpansionGuard() { entry_.in_expansion = 0; }
    ExpansionGuard(const ExpansionGuard&) = delete;
    ExpansionGuard& operator=(const ExpansionGuard&) = delete;

private:
    Entry& entry_;
};

// Values and ^get forms expand by recursion, one level per nested value or
// ^get. Text can nest far deeper than any stack holds, so the expansion ends
// with a STOP while this much of the thread's stack is still free (a quarter
// of a small stack): room for the STOP line and everything it calls.
constexpr std::size_t stack_reserve = std::size_t{1} << 20;

// The lowest address an expansion may use on the running thread's stack;
// null when the stack's extent cannot be learned.
const char* find_stack_floor() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        return nullptr;
    }
    void* base = nullptr;
    std::size_t size = 0;
    int rc = pthread_attr_getstack(&attributes, &base, &size);
    pthread_attr_destroy(&attributes);
    if (rc != 0 || base == nullptr) {
        return nullptr;
    }
    return static_cast<const char*>(base) + std::min(stack_reserve, size / 4);
}

// How deep the running expansion has gone, and the text of its outermost
// reference or ^get: the STOP for nesting too deep shows that place, which
// lies in the text being expanded, not somewhere down the chain.
ULONG nesting_depth = 0;
const char* outermost_text = nullptr;

// True when the stack is too full for one more level, once the STOP is
// raised; in a pass the STOP does not return, so the level is never counted.
// Kept out of line, so that the recursive functions' frames stay small.
__attribute__((noinline)) bool refuse_level(const char* text) {
    if (nesting_depth == 0) {
        outermost_text = text;
    }
    thread_local const char* const floor = find_stack_floor();
    if (static_cast<const char*>(__builtin_frame_address(0)) >= floor) {
        return false;
    }
    force_stop("Nesting Too Deep", outermost_text);
    return true;
}

// One level of nesting for the life of the object; raises the STOP when the
// stack is too full for another.
class NestingLevel {
public:
    explicit NestingLevel(const char* text) : too_deep_(refuse_level(text)) { ++nesting_depth; }
    ~NestingLevel() { --nesting_depth; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
    // True when this level was refused (outside a pass, where the STOP returns).
    bool too_deep() const { return too_deep_; }

private:
    bool too_deep_;
};

// Length of the run of characters from text on, at most limit, that a value
// copies as they are: everything but a quote, '$', '^' and LF.
ULONG plain_value_run(const char* text, ULONG limit) {
    ULONG n = 0;
    while (n < limit) {
        char c = text[n];
        if (c == '"' || c == '$' || c == '^' || c == '\n') {
            break;
        }
        ++n;
    }
    return n;
}

// Length of the run of characters from text on that an output text copies as
// they are: no quote, '$', '^', CR, end mark or terminator among them.
ULONG plain_output_run(const char* text, bool in_block) {
    ULONG n = 0;
    for (;;) {
        char c = text[n];
        if (c == '"' || c == '$' || c == '^' || c == '\r' || c == end_mark ||
            is_terminator(c, in_block)) {
            return n;
        }
        ++n;
    }
}

// A '^' inside a text: a ^get appends its chosen text; any other construct
// is skipped and gives nothing.
ULONG expand_construct(const char* text) {
    return classify_section(text) == get_section ? expand_get(text) : skip_construct(text);
}

// Where an expansion starts. An emptied string table has no page yet; one is
// committed so that an expansion that appends nothing still reads as "".
char* expansion_start() {
    if (string_table.committed == 0) {
        grow_buffer(0, string_table);
    }
    return text_end();
}

}  // namespace

bool is_terminator(char c, bool in_block) {
    return c == ';' || c == '}' || (!in_block && (c == ')' || c == ','));
}

char* expand_argument(const char* text, bool in_block) {
    char* start = expansion_start();
    char c = text[0];
    if (c == '"') {
        copy_quoted(text);
    } else if (c == '$') {
        expand_reference(text + 1, variable_mode);
    } else if (c == '^') {
        expand_construct(text);
    } else if (!stop_requested) {
        // A plain name, as most are: found to its end with the wide scan and
        // copied once. A NUL is copied like any other byte; the scan stops at
        // it only so that it never reads past a text that ends there.
        const char* end = text;
        for (;;) {
            end = in_block ? find_any<';', '}', end_mark, '\0'>(end)
                           : find_any<';', '}', ')', ',', end_mark, '\0'>(end);
            if (*end != '\0') {
                break;
            }
            ++end;
        }
        append_span(text_end(), text, static_cast<ULONG>(end - text));
        stop_check(*end, "Function Argument at EOF", text);
    } else {
        for (ULONG i = 0;; ++i) {
            if (is_terminator(text[i], in_block) ||
                stop_check(text[i], "Function Argument at EOF", text)) {
                break;
            }
            append_char(text[i], text_end());
        }
    }
    return start;
}

ULONG expand_reference(const char* text, ExpandMode mode) {
    Entry* entry = nullptr;
    EntryKind kind = mode == action_mode ? action_entry : variable_entry;
    if (!find_entry(kind, text, entry, 0)) {
        force_stop("Variable not found", text);
        return 0;
    }
    if (entry->in_expansion) {
        force_stop("Recursive Reference", text);
        return entry->name_length;
    }
    NestingLevel level(text);
    if (level.too_deep()) {
        return entry->name_length;
    }
    ExpansionGuard guard(*entry);
    const char* value = entry_value(*entry);
    ULONG length = entry->value_length;
    ULONG pos = 0;
    while (pos < length) {
        char c = value[pos];
        if (c == '"') {
            pos += copy_quoted(value + pos);
        } else if (c == '$') {
            ++pos;
            if (value[pos] == '*' && mode == action_mode) {
                pos += expand_dependency_list(value + pos);
            } else {
                pos += expand_reference(value + pos, variable_mode);
            }
        } else if (c == '^') {
            pos += expand_construct(value + pos);
        } else if (c == '\n') {
            append_char(c, text_end());
            ++pos;
            pos += skip_whitespace(value + pos);
        } else {
            ULONG run = plain_value_run(value + pos, length - pos);
            append_span(text_end(), value + pos, run);
            pos += run;
        }
        if (pos < length && stop_requested) {
            break;
        }
    }
    return entry->name_length;
}

ULONG expand_dependency_list(const char* text) {
    ULONG consumed = file_name_length(text);
    if (stop_requested) {
        return consumed;
    }
    Entry* entry = nullptr;
    for (ULONG n = 0; find_entry(file_entry, text + 1, entry, n) && !stop_requested; ++n) {
        if (n > 0) {
            append_char(' ', text_end());
        }
        append_span(text_end(), entry_value(*entry), entry->value_length);
    }
    return consumed;
}

ULONG expand_get(const char* text) {
    NestingLevel level(text);
    if (level.too_deep()) {
        return skip_construct(text);
    }
    char* start = expand_argument(find_argument(text, 1), false);
    ULONG id = static_cast<ULONG>(read_number(start));
    truncate_text(start);
    ULONG n = menu_record_state(id) != 0 ? 2 : 3;
    expand_argument(find_argument(text, n), false);
    return skip_construct(text);
}

ULONG copy_quoted(const char* text) {
    // The first character belongs to the string even when it is a quote, but
    // the end mark there ends the copy before anything past it is read.
    if (stop_check(text[1], "Quote String Error", text)) {
        return 1;
    }
    ULONG pos = 1;
    for (;;) {
        ULONG run = 1;
        while (text[pos + run] != '"' && text[pos + run] != end_mark && !stop_requested) {
            ++run;
        }
        append_span(text_end(), text + pos, run);
        pos += run;
        if (text[pos] == '"') {
            return pos + 1;
        }
        if (stop_check(text[pos], "Quote String Error", text)) {
            return pos;
        }
    }
}

ULONG expand_to_output(const char* text, ExpandMode mode, bool in_block) {
    char* line = expansion_start();
    ULONG pos = 0;
    if (!is_terminator(text[0], in_block)) {
        for (;;) {
            char c = text[pos];
            if (c == '"') {
                pos += copy_quoted(text + pos);
            } else if (c == '$') {
                ++pos;
                if (text[pos] == '*' && mode == action_mode) {
                    pos += expand_dependency_list(text + pos);
                } else {
                    pos += expand_reference(text + pos, mode);
                }
            } else if (c == '^') {
                pos += expand_construct(text + pos);
            } else if (c == '\r') {
                pos += skip_whitespace(text + pos);
                stop_at_nul(line);
                emit_text(line);
                emit_text("\n");
                truncate_text(line);
            } else if (c == end_mark) {
                // Only the first character can be the end mark here; later
                // ones are met by the check below.
                stop_check(c, "Text Output Overrun", text);
                break;
            } else {
                ULONG run = plain_output_run(text + pos + 1, in_block) + 1;
                append_span(text_end(), text + pos, run);
                pos += run;
            }
            if (is_terminator(text[pos], in_block) ||
                stop_check(text[pos], "Text Output Overrun", text)) {
                break;
            }
        }
    }
    if (!stop_requested) {
        stop_at_nul(line);
        emit_text(line);
    }
    truncate_text(line);
    return pos;
}

void emit_text(const char* text) {
    if (test_make) {
        append_output(results_pane, text);
    } else if (!write_to_command_sink(text)) {
        stop_for_unwritten_command_file();
    }
}

int stop_for_unwritten_command_file() {
    char text[name_buffer_size + 80];
    std::snprintf(text, sizeof text, "Cannot write Command File %s (%s)", command_sink_name(),
                  std::strerror(errno));
    return force_stop("MakeFilename", text);
}

void stop_at_nul(const char* start) {
    const char* end = text_end();
    const char* nul = std::find(start, end, '\0');
    // Only a NUL that text follows cuts anything off; the one that ends
    // not_found_text, copied with it, does not.
    if (std::find_if(nul, end, [](char c) { return c != '\0'; }) == end) {
        return;
    }
    char text[80];
    std::snprintf(text, sizeof text, "column %d: %s", static_cast<int>(nul - start) + 1, start);
    force_stop("NUL Character in Command", text);
}

LONG read_number(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    std::int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX) {
            value = std::int64_t{INT32_MAX} + 1;  // saturated below; stays small
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    return static_cast<LONG>(value < INT32_MIN ? INT32_MIN : value);
}
