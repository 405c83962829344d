#include "language/loader.h"

#include <cstdio>

#include "language/byte_scan.h"
#include "language/diagnostics.h"
#include "language/image_walk.h"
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

// The walk's SectionReader: ^menu, ^vars and ^actions are read, every other
// construct is left to the walk.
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

bool load_makefile() {
    decommit_buffer(work_area);
    clear_buffer(work_area);
    entry_count = 0;
    reset_string_table();
    stop_requested = 0;
    if (makefile_image.size == 0) {
        return false;
    }
    run_pass([] { walk_image(read_section); });
    return !stop_requested;
}
