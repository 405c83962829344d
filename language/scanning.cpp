#include "language/scanning.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "language/byte_scan.h"
#include "language/diagnostics.h"

// The text is followed by characters that end every kind of text, so a scan
// or an expansion that is handed it stops right after it instead of running
// on into whatever lies beyond.
const char not_found_text[] = "Not Found\0;)}";

namespace {

// Whether the text goes on with the keyword's letters from its third
// character, stopping at the first difference so that nothing past a short
// text is read. Keyword letters are lower case, so c | 0x20 equals one
// exactly when c is that letter in either case.
template <ULONG N>
bool continues_with(const char* text, const char (&keyword)[N]) {
    for (ULONG i = 2; i + 1 < N; ++i) {
        if ((text[i] | 0x20) != keyword[i]) {
            return false;
        }
    }
    return true;
}

// "^make" as the first five bytes of a little-endian word, the bytes it
// covers and the case bits of its letters.
constexpr std::uint64_t make_word = 0x656B616D5E;
constexpr std::uint64_t make_bytes = 0xFFFFFFFFFF;
constexpr std::uint64_t make_fold = 0x2020202000;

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
    // Rules far outnumber the other constructs: "^make" is compared in one go
    // where the bytes may be read, and before the jump through the table of
    // second characters otherwise.
    if (span_in_page(text, 8)) {
        std::uint64_t word;
        std::memcpy(&word, text, sizeof word);
        if (((word | make_fold) & make_bytes) == make_word) {
            return make_section;
        }
    }
    if (text[0] != '^') {
        return unknown_section;
    }
    char second = static_cast<char>(text[1] | 0x20);
    if (second == 'm') {
        return continues_with(text, "^make")   ? make_section
               : continues_with(text, "^menu") ? menu_section
                                               : unknown_section;
    }
    switch (second) {
        case 'w':
            return continues_with(text, "^workpath") ? workpath_section : unknown_section;
        case 'o':
            return continues_with(text, "^out") ? out_section : unknown_section;
        case 'g':
            return continues_with(text, "^get") ? get_section : unknown_section;
        case 'v':
            return continues_with(text, "^vars") ? vars_section : unknown_section;
        case 'a':
            return continues_with(text, "^actions") ? actions_section : unknown_section;
        case 'f':
            return continues_with(text, "^filepath") ? filepath_section
                   : continues_with(text, "^files")  ? files_section
                                                     : unknown_section;
        case 'p':
            return continues_with(text, "^projectroot") ? projectroot_section : unknown_section;
        default:
            return unknown_section;
    }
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

template <bool Avx2>
__attribute__((always_inline)) inline void construct_masks(const char* window, unsigned from,
                                                           std::uint64_t (&masks)[2]) {
#if defined(TALVEN_AVX2_DISPATCH)
    if constexpr (Avx2) {
        window_masks_avx2<BeforeBrace, AfterBrace>(window, from, masks);
        return;
    }
#endif
    window_masks<BeforeBrace, AfterBrace>(window, from, masks);
}

// Before its '{' a construct ends at ';', after it at '}': only those, a
// nested caret and the end mark need a look. Each 64-byte window is compared
// once for both states, so a construct costs a compare per window it spans.
template <bool Avx2>
__attribute__((always_inline)) inline ULONG skip_construct_windows(const char* text,
                                                                   OpenConstructs& open) {
    const char* window = window_of(text + 1);
    std::uint64_t masks[2];
    construct_masks<Avx2>(window, static_cast<unsigned>(text + 1 - window), masks);
    bool brace_seen = false;
    for (;;) {
        std::uint64_t hits = masks[brace_seen];
        while (hits == 0) {
            window += window_size;
            construct_masks<Avx2>(window, 0, masks);
            hits = masks[brace_seen];
        }
        unsigned at = static_cast<unsigned>(__builtin_ctzll(hits));
        // Bits up to the hit are done with in both states.
        std::uint64_t later = bits_from(at) << 1;
        masks[0] &= later;
        masks[1] &= later;
        const char* p = window + at;
        ULONG pos = static_cast<ULONG>(p - text);
        char c = *p;
        if (c == '^') {
            open.push({pos, false});
            brace_seen = false;
        } else if (c == '{') {
            open.top().brace_seen = true;
            brace_seen = true;
        } else if (c == '}' || c == ';') {
            open.pop();
            if (open.depth() == 0) {
                return pos + 1;
            }
            brace_seen = open.top().brace_seen;
        } else {
            stop_check(c, "Function Layout Error", text + open.top().start);
            return pos;
        }
    }
}

#if defined(TALVEN_AVX2_DISPATCH)
// The whole scan is inlined here so that the 32-byte compares are too.
__attribute__((target("avx2"), flatten)) ULONG skip_construct_avx2(const char* text,
                                                                   OpenConstructs& open) {
    return skip_construct_windows<true>(text, open);
}

// Most constructs are short, hold no nested caret and end at a ';' before
// any '{' or at the first '}' after it. This settles such a construct from
// the 128 bytes after its caret without a loop, whose trip count would vary
// with the construct's place; it gives 0 for any other construct, and for one
// whose 128 bytes run into the next page, which may not be committed.
__attribute__((target("avx2,bmi"))) ULONG skip_short_construct(const char* text) {
    constexpr unsigned span = 2 * window_size;
    const char* start = text + 1;
    if (!span_in_page(start, span)) {
        return 0;
    }
    std::uint64_t before[2] = {span_mask_avx2(start, BeforeBrace{}),
                               span_mask_avx2(start + window_size, BeforeBrace{})};
    unsigned brace = first_bit(before[0], before[1]);
    if (brace < span && start[brace] == ';') {
        return brace + 2;
    }
    if (brace >= span || start[brace] != '{') {
        return 0;
    }
    // The close hits past the brace: the bits up to the lowest hit before the
    // brace (all of low when low has none) are cleared. Worked out beside the
    // brace's position rather than from it, which keeps the chain from the
    // caret to the length short.
    std::uint64_t at_or_below_low = up_to_lowest_bit(before[0]);
    std::uint64_t at_or_below_high =
        up_to_lowest_bit(before[1]) & (0 - std::uint64_t{before[0] == 0});
    unsigned close =
        first_bit(span_mask_avx2(start, AfterBrace{}) & ~at_or_below_low,
                  span_mask_avx2(start + window_size, AfterBrace{}) & ~at_or_below_high);
    if (close < span && start[close] == '}') {
        return close + 2;
    }
    return 0;
}
#endif

// skip_construct for any construct: nesting, the end mark and a STOP in force.
__attribute__((noinline)) ULONG skip_any_construct(const char* text) {
    // A nested construct is skipped whole with its own brace state; the open
    // constructs are kept in a stack rather than by recursion, so that deeply
    // nested carets cannot exhaust the machine stack.
    OpenConstructs open;
    open.push({0, false});
    if (stop_requested) {
        return skip_construct_stopping(text, open);
    }
#if defined(TALVEN_AVX2_DISPATCH)
    if (scan_with_avx2) {
        return skip_construct_avx2(text, open);
    }
#endif
    return skip_construct_windows<false>(text, open);
}

}  // namespace

ULONG skip_construct(const char* text) {
#if defined(TALVEN_AVX2_DISPATCH)
    if (scan_with_avx2 && !stop_requested) {
        ULONG length = skip_short_construct(text);
        if (length != 0) {
            return length;
        }
    }
#endif
    return skip_any_construct(text);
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
        // Every other byte is stepped over one at a time below; with no STOP
        // in force the wide scan steps over them all at once. It stops at a
        // NUL as well, which is stepped over below, so that it never reads
        // past a text that ends there.
        if (!stop_requested) {
            pos =
                static_cast<ULONG>(find_any<';', '{', '"', '}', end_mark, '\0'>(text + pos) - text);
        }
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

ULONG block_entry_count(const char* text) {
    ULONG n = 0xFFFFFFFFu;
    find_block_entry(text, n);
    return n;
}

const char* next_block_entry(const char* entry) {
    ULONG n = 1;
    return find_block_entry(entry, n);
}
