#include "language/text_store.h"

#include <cstring>

#include "language/diagnostics.h"
#include "language/shell.h"
#include "language/startup_flags.h"

GrowBuffer makefile_image = {};
GrowBuffer work_area = {};
GrowBuffer string_table = {};
ULONG reserve_size = 0;
ULONG entry_count = 0;
ULONG first_changed_entry = 0;
Mark list_mark = {};

namespace {

constexpr ULONG panic_margin = 131072;
constexpr ULONG almost_out_of_memory = 41;

// Where new_entry points its caller after a failed commit: the writes land
// here instead of past the committed end, and nothing ever reads it.
Entry discarded_entry;

}  // namespace

bool grow_buffer(ULONG extra, GrowBuffer& buffer) {
    ULONG bytes = (extra / page_size + 1) * page_size;
    if (buffer.committed + bytes >= reserve_size - panic_margin) {
        show_error_box(0, makefile_name, almost_out_of_memory);
    }
    if (DosSetMem(buffer.base + buffer.committed, bytes,
                  PAG_COMMIT | PAG_READ | PAG_WRITE | PAG_EXECUTE) != NO_ERROR) {
        fatal_commit_failed();
        // The program is closing; let the running pass wind down quietly.
        stop_requested = 1;
        return false;
    }
    buffer.committed += bytes;
    return true;
}

bool decommit_buffer(GrowBuffer& buffer) {
    bool ok = true;
    if (buffer.committed != 0) {
        ok = DosSetMem(buffer.base, buffer.committed, PAG_DECOMMIT) == NO_ERROR;
    }
    buffer.committed = 0;
    return ok;
}

void clear_buffer(GrowBuffer& buffer) {
    buffer.pending = 0;
    buffer.size = 0;
    buffer.cursor = 0;
}

void reset_string_table() {
    decommit_buffer(string_table);
    clear_buffer(string_table);
}

char* text_end() {
    return string_table.base + string_table.cursor;
}

ULONG truncate_text(char* p) {
    string_table.cursor = static_cast<ULONG>(p - string_table.base);
    if (string_table.committed != 0) {
        *p = '\0';
    }
    return string_table.cursor;
}

namespace {

// Makes room for the text up to end (a cursor value) and its NUL; false when
// the pages cannot be committed.
bool make_room(ULONG end) {
    string_table.size = end + 2;
    if (end + 2 >= string_table.committed) {
        return grow_buffer(end + 2 - string_table.committed, string_table);
    }
    return true;
}

}  // namespace

char append_char(char c, char* place) {
    if (!make_room(string_table.cursor)) {
        return c;
    }
    place[0] = c;
    place[1] = '\0';
    ++string_table.cursor;
    return c;
}

void append_span(char* place, const char* source, ULONG n) {
    // The span may need more than one page; commit before moving the cursor so
    // that a failed commit leaves the table as it was.
    if (!make_room(string_table.cursor + n)) {
        return;
    }
    string_table.cursor += n;
    std::memmove(place, source, n);
    place[n] = '\0';
}

void terminate_text() {
    append_char('\0', text_end());
}

Entry* new_entry() {
    ULONG count = entry_count + 1;
    if (work_area.committed <= count * sizeof(Entry) && !grow_buffer(sizeof(Entry), work_area)) {
        discarded_entry = Entry{};
        return &discarded_entry;
    }
    entry_count = count;
    work_area.size = entry_count * sizeof(Entry);
    if (entry_count - 1 < first_changed_entry) {
        first_changed_entry = entry_count - 1;
    }
    Entry* entry = entry_at(entry_count - 1);
    *entry = Entry{};
    return entry;
}

void save_mark() {
    list_mark = {entry_count, text_end()};
}

void restore_mark() {
    entry_count = list_mark.entry_count;
    truncate_text(list_mark.text_end);
}
