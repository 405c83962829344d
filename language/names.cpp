#include "language/names.h"

#include "language/diagnostics.h"
#include "language/scanning.h"

namespace {

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Both compares stop at the first difference, so a short text is never read
// past its end.
bool same_bytes(const char* a, const char* b, ULONG n) {
    for (ULONG i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

bool same_folded(const char* a, const char* b, ULONG n) {
    for (ULONG i = 0; i < n; ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// Offset of the last c among the first length characters, or -1.
LONG last_of(const char* text, ULONG length, char c) {
    for (ULONG i = length; i > 0; --i) {
        if (text[i - 1] == c) {
            return static_cast<LONG>(i - 1);
        }
    }
    return -1;
}

// Where the extension starts: the last '.' among the final five characters
// (at most four after it), a trailing '.', or 0 for the whole name.
ULONG extension_start(const char* text, ULONG length) {
    if (length == 0) {
        return 0;
    }
    if (text[length - 1] == '.') {
        return length - 1;
    }
    if (length >= 5) {
        for (ULONG i = length - 1; i >= length - 5 + 1; --i) {
            if (text[i - 1] == '.') {
                return i - 1;
            }
        }
    }
    return 0;
}

}  // namespace

bool is_name_separator(char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ';';
}

ULONG file_name_length(const char* text) {
    ULONG count = 0;
    while (!is_name_separator(text[count])) {
        if (stop_check(text[count], "Get FileName Error", text)) {
            break;
        }
        ++count;
    }
    return count;
}

char* name_part(const char* text, ULONG& length, NamePart part) {
    ULONG whole = file_name_length(text);
    ULONG start = 0;
    ULONG end = whole;
    switch (part) {
        case whole_name:
            break;
        case file_part:
            start = static_cast<ULONG>(last_of(text, whole, '\\') + 1);
            break;
        case directory_part: {
            LONG slash = last_of(text, whole, '\\');
            end = slash > 0 ? static_cast<ULONG>(slash) : 0;
            break;
        }
        case extension_part:
            start = extension_start(text, whole);
            break;
        case drive_part:
            end = static_cast<ULONG>(last_of(text, whole, ':') + 1);
            break;
    }
    char* copy = text_end();
    length = end - start;
    append_span(copy, text + start, length);
    return copy;
}

ULONG add_file_entry(EntryKind kind, const char* text, Entry*& entry) {
    entry = new_entry();
    entry->kind = kind;
    ULONG p = skip_whitespace(text);
    ULONG length = 0;
    char* name = name_part(text + p, length, kind == target_entry ? whole_name : extension_part);
    set_entry_name(*entry, name, length);
    char* value = name_part(text + p, length, whole_name);
    set_entry_value(*entry, value, length);
    return p + length;
}

bool find_entry(EntryKind kind, const char* text, Entry*& entry, ULONG nth) {
    bool whole_names = kind == file_entry || kind == target_entry;
    // The text's name length is measured once, when the first candidate needs it.
    LONG text_length = -1;
    ULONG matches = 0;
    for (ULONG i = 0; i < entry_count; ++i) {
        Entry* e = entry_at(i);
        if (e->kind != kind) {
            continue;
        }
        bool match;
        if (kind == variable_entry || kind == action_entry) {
            match = same_bytes(entry_name(*e), text, e->name_length);
        } else if (whole_names) {
            if (text_length < 0) {
                text_length = static_cast<LONG>(file_name_length(text));
            }
            match = static_cast<ULONG>(text_length) == e->name_length &&
                    same_folded(entry_name(*e), text, e->name_length);
        } else {
            match = same_folded(entry_name(*e), text, e->name_length);
        }
        if (match && matches++ == nth) {
            entry = e;
            return true;
        }
    }
    return false;
}

void add_menu(ULONG menu_id, const char* title) {
    add_menu_option(menu_id, menu_id, title, 0);
}

void add_menu_option(ULONG option_id, ULONG menu_id, const char* label, ULONG state) {
    Entry* e = new_entry();
    e->kind = menu_entry;
    e->name = arena_offset(label);
    e->name_length = option_id;
    e->value = menu_id;
    e->value_length = state;
}

bool nth_menu(ULONG& menu_id, Entry*& record, ULONG n, ULONG& count) {
    bool found = false;
    count = 0;
    for (ULONG i = 0; i < entry_count; ++i) {
        Entry* e = entry_at(i);
        if (e->kind != menu_entry || record_id(*e) != record_menu_id(*e)) {
            continue;
        }
        if (count++ == n) {
            menu_id = record_id(*e);
            record = e;
            found = true;
        }
    }
    return found;
}

bool nth_menu_option(ULONG menu_id, ULONG& option_id, Entry*& record, ULONG n, ULONG& count) {
    bool found = false;
    count = 0;
    for (ULONG i = 0; i < entry_count; ++i) {
        Entry* e = entry_at(i);
        if (e->kind != menu_entry || record_id(*e) == record_menu_id(*e) ||
            record_menu_id(*e) != menu_id) {
            continue;
        }
        if (count++ == n) {
            option_id = record_id(*e);
            record = e;
            found = true;
        }
    }
    return found;
}

bool find_menu_record(ULONG id, Entry*& record) {
    for (ULONG i = 0; i < entry_count; ++i) {
        Entry* e = entry_at(i);
        if (e->kind == menu_entry && record_id(*e) == id) {
            record = e;
            return true;
        }
    }
    return false;
}

ULONG menu_record_state(ULONG id) {
    Entry* record = nullptr;
    return find_menu_record(id, record) ? record_state(*record) : 0;
}
