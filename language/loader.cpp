#include "language/loader.h"

#include <cstdint>
#include <cstdio>

#include "language/byte_scan.h"
#include "language/diagnostics.h"
#include "language/names.h"
#include "language/scanning.h"
#include "language/shell.h"
#include "language/substitution.h"

namespace {

constexpr ULONG line_buffer_size = 520;

const char* section_error(EntryKind kind) {
    return kind == variable_entry ? "Error in Vars" : "Error in Actions";
}

// Expands argument n of text as a number and cuts the string table back.
ULONG read_argument_number(const char* text, ULONG n) {
    char* start = expand_argument(find_argument(text, n), false);
    LONG number = read_number(start);
    truncate_text(start);
    return static_cast<ULONG>(number);
}

// Expands argument n of text and keeps it in the string table.
char* keep_argument(const char* text, ULONG n) {
    char* start = expand_argument(find_argument(text, n), false);
    terminate_text();
    return start;
}

// Reads the construct at its caret when it is one the load keeps; returns
// its length, or 0 for a construct that is only skipped.
ULONG read_section(const char* construct) {
    switch (classify_section(construct)) {
        case menu_section:
            return read_menu(construct);
        case vars_section:
            return read_definitions(construct, variable_entry);
        case actions_section:
            return read_definitions(construct, action_entry);
        default:
            return 0;
    }
}

// Whether the caret may start ^menu, ^vars or ^actions: any other construct
// is skipped whole, so it needs no classify_section.
bool may_be_read(const char* caret) {
    char second = static_cast<char>(caret[1] | 0x20);
    return second == 'v' || second == 'a' || (second == 'm' && (caret[2] | 0x20) == 'e');
}

// Between constructs only a quote or a caret starts something; the end mark
// and NUL stop the search so that it stays inside the image.
using BetweenConstructs = ByteSet<'"', '^', end_mark, '\0'>;

// The walk's place in the image: one 64-byte window, compared once for the
// bytes between constructs and for those skip_construct stops at, with the
// bits before the place cleared in all three masks.
struct WalkWindow {
    const char* base;
    std::uint64_t masks[3];  // BetweenConstructs, BeforeBrace, AfterBrace
};

template <bool Avx2>
__attribute__((always_inline)) inline void load_window(WalkWindow& w, const char* base,
                                                       unsigned from) {
    w.base = base;
#if defined(TALVEN_AVX2_DISPATCH)
    if constexpr (Avx2) {
        window_masks_avx2<BetweenConstructs, BeforeBrace, AfterBrace>(base, from, w.masks);
        return;
    }
#endif
    window_masks<BetweenConstructs, BeforeBrace, AfterBrace>(base, from, w.masks);
}

// The first hit of one mask, loading the windows that follow while it has none.
template <bool Avx2>
__attribute__((always_inline)) inline const char* next_hit(WalkWindow& w, unsigned mask) {
    while (w.masks[mask] == 0) {
        load_window<Avx2>(w, w.base + window_size, 0);
    }
    return w.base + __builtin_ctzll(w.masks[mask]);
}

// Moves the walk on to p, which is not before its place.
template <bool Avx2>
__attribute__((always_inline)) inline void move_to(WalkWindow& w, const char* p) {
    const char* base = window_of(p);
    unsigned from = static_cast<unsigned>(p - base);
    if (base != w.base) {
        load_window<Avx2>(w, base, from);
        return;
    }
    for (std::uint64_t& mask : w.masks) {
        mask &= bits_from(from);
    }
}

// The end of a construct without a nested caret, from the masks: its ';'
// before any '{', or the first '}' after it. Null for any other construct,
// which skip_construct is left to settle.
template <bool Avx2>
__attribute__((always_inline)) inline const char* plain_construct_end(WalkWindow& w,
                                                                      const char* caret) {
    move_to<Avx2>(w, caret + 1);
    const char* p = next_hit<Avx2>(w, 1);
    if (*p == ';') {
        return p + 1;
    }
    if (*p != '{') {
        return nullptr;
    }
    move_to<Avx2>(w, p + 1);
    p = next_hit<Avx2>(w, 2);
    return *p == '}' ? p + 1 : nullptr;
}

// The top-level walk: the bytes up to each construct's end and the next
// caret are compared once, in the same windows, rather than searched again
// for each; only the constructs the load keeps, quoted strings and nested or
// unfinished constructs go through the scanning operations.
template <bool Avx2>
__attribute__((always_inline)) inline void walk_windows() {
    const char* image = makefile_image.base;
    const char* image_end = image + makefile_image.size;
    WalkWindow w;
    load_window<Avx2>(w, window_of(image), static_cast<unsigned>(image - window_of(image)));
    while (!stop_requested) {
        const char* p = next_hit<Avx2>(w, 0);
        if (p >= image_end) {
            return;
        }
        const char* next = nullptr;
        if (*p == '"') {
            next = p + skip_quoted(p);
        } else if (*p == '^') {
            ULONG length = may_be_read(p) ? read_section(p) : 0;
            if (length != 0) {
                next = p + length;
            } else {
                next = plain_construct_end<Avx2>(w, p);
                if (next == nullptr) {
                    next = p + skip_construct(p);
                }
            }
        } else {
            // The end mark or a NUL inside the image is commentary. A window
            // compared byte by byte under AddressSanitizer has no hits past
            // its first end mark, so the walk compares it again from here.
            next = p + 1;
            if (next >= image_end) {
                return;
            }
            load_window<Avx2>(w, window_of(next), static_cast<unsigned>(next - window_of(next)));
            continue;
        }
        if (next >= image_end) {
            return;
        }
        move_to<Avx2>(w, next);
    }
}

#if defined(TALVEN_AVX2_DISPATCH)
__attribute__((target("avx2"), noinline)) void walk_windows_avx2() {
    walk_windows<true>();
}
#endif

void walk_image() {
#if defined(TALVEN_AVX2_DISPATCH)
    if (scan_with_avx2) {
        walk_windows_avx2();
        return;
    }
#endif
    walk_windows<false>();
}

}  // namespace

ULONG read_definitions(const char* text, EntryKind kind) {
    append_output(status_pane,
                  kind == variable_entry ? "Getting Vars...\n" : "Getting Actions...\n");
    const char* message = section_error(kind);
    ULONG pos = 0;
    // The search for the block stops at the end of the image.
    while (text[pos] != '{') {
        if (stop_check(text[pos], message, text)) {
            return pos;
        }
        ++pos;
    }
    ++pos;
    // A block without a definition would make its '}' the first name.
    ULONG first = pos + skip_whitespace(text + pos);
    if (text[first] == '}') {
        force_stop(message, text);
        return first;
    }
    for (;;) {
        pos += read_definition(kind, text + pos);
        pos += skip_whitespace(text + pos);
        if (text[pos] == '}' || stop_check(text[pos], message, text)) {
            return pos;
        }
    }
}

ULONG read_definition(EntryKind kind, const char* text) {
    Entry* entry = new_entry();
    entry->kind = kind;
    const char* name = text + skip_whitespace(text);
    ULONG name_length = 0;
    if (!stop_requested) {
        name_length = static_cast<ULONG>(find_any<' ', end_mark>(name) - name);
    }
    while (name[name_length] != ' ') {
        if (stop_check(name[name_length], "Get Variable", name)) {
            return static_cast<ULONG>(name + name_length - text);
        }
        ++name_length;
    }
    set_entry_name(*entry, name, name_length);
    // What stands between the name and '=' is skipped; a '}' or the end of the
    // image before any '=' means the block holds stray text. The search never
    // leaves the block: past its '}' it would take the '=' of a later section
    // and swallow every construct in between without a word.
    const char* p = name + name_length;
    if (!stop_requested) {
        p = find_any<'=', '}', end_mark>(p);
    }
    while (*p != '=') {
        if (*p == '}' || *p == end_mark) {
            force_stop(section_error(kind), name);
            return static_cast<ULONG>(p - text);
        }
        if (stop_check(*p, section_error(kind), name)) {
            return static_cast<ULONG>(p - text);
        }
        ++p;
    }
    ++p;
    const char* value = p + skip_whitespace(p);
    ULONG value_length = 0;
    if (!stop_requested) {
        value_length = static_cast<ULONG>(find_any<';', end_mark>(value) - value);
    }
    while (value[value_length] != ';') {
        if (stop_check(value[value_length], "Get Variable", name)) {
            return static_cast<ULONG>(value + value_length - text);
        }
        ++value_length;
    }
    set_entry_value(*entry, value, value_length);
    return static_cast<ULONG>(value + value_length + 1 - text);
}

ULONG read_menu(const char* text) {
    ULONG count = ~ULONG{0};
    find_block_entry(text, count);
    ULONG menu_id = read_argument_number(text, 1);
    char* title = keep_argument(text, 2);
    // The title has no length limit of its own; a long one is cut so that the
    // line still ends with its line break.
    char line[line_buffer_size];
    constexpr int title_room = static_cast<int>(line_buffer_size - sizeof "Create Menu -> \n");
    std::snprintf(line, sizeof line, "Create Menu -> %.*s\n", title_room, title);
    append_output(status_pane, line);
    add_menu(menu_id, title);
    // Each option's entry is found from the one before it, which is where a
    // search from the caret would pass anyway, so a long menu stays linear.
    const char* option = text;
    for (ULONG i = 1; i <= count; ++i) {
        ULONG n = 1;
        option = find_block_entry(option, n);
        ULONG option_id = read_argument_number(option, 1);
        char* label = keep_argument(option, 2);
        ULONG state = read_argument_number(option, 3);
        add_menu_option(option_id, menu_id, label, state);
    }
    return skip_construct(text);
}

void load_makefile() {
    decommit_buffer(work_area);
    clear_buffer(work_area);
    entry_count = 0;
    reset_string_table();
    stop_requested = 0;
    if (makefile_image.size == 0) {
        return;
    }
    run_pass(walk_image);
    if (!stop_requested && make_after_load) {
        run_make_after_load();
        make_after_load = 0;
    }
}
