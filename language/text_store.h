// The three growable buffers that hold a loaded project: the makefile image,
// the work area (a table of 32-byte entries) and the string table (a bump
// arena of NUL-terminated texts). Each is one reserved range committed page by
// page, so addresses inside it never move. Owns the buffers, the entry count
// and the list mark.
#pragma once

#include "platform/dos/memory.h"
#include "platform/os2types.h"

constexpr ULONG page_size = 4096;

// The character that closes the text of the makefile image.
constexpr char end_mark = 0x1A;

struct GrowBuffer {
    HFILE handle;     // makefile image only: the file being read into it
    char* base;       // start of the reserved range; fixed for the program's life
    ULONG committed;  // bytes committed from base on; a multiple of page_size
    ULONG pending;    // makefile image only: size of the file being read into it
    ULONG size;       // image: used length with the end mark; work area: entries x 32
                      // as of the last new_entry; string table: cursor + 2 as of the
                      // last append
    ULONG cursor;     // string table only: offset of the end of the text
};

extern GrowBuffer makefile_image;
extern GrowBuffer work_area;
extern GrowBuffer string_table;

// Bytes reserved for each buffer: one eighth of QSV_MAXPRMEM.
extern ULONG reserve_size;

// Number of entries in use in the work area.
extern ULONG entry_count;

// Commits floor(extra / 4096) + 1 pages at the buffer's committed end. Shows
// the PANIC 41 box when the buffer nears reserve_size; a failed commit shows
// FATAL Error 32 and reports false.
bool grow_buffer(ULONG extra, GrowBuffer& buffer);
// Gives every committed page back (the reservation stays); committed becomes 0.
bool decommit_buffer(GrowBuffer& buffer);
// Sets pending, size and cursor to 0.
void clear_buffer(GrowBuffer& buffer);
// Empties the string table: decommit_buffer and clear_buffer.
void reset_string_table();

// The string table's end, where the next text is built.
char* text_end();
// Cuts the string table back to p (inside it) and stores a NUL there; size is
// kept. Returns the new cursor.
ULONG truncate_text(char* p);
// Stores c and a NUL at place (the current end) and moves the end one on.
char append_char(char c, char* place);
// Copies n bytes of source to place (the current end), then a NUL.
void append_span(char* place, const char* source, ULONG n);
// Makes the text before the end permanent: the NUL after it stays.
void terminate_text();

enum EntryKind : ULONG {
    variable_entry = 1,
    action_entry = 2,
    menu_entry = 3,
    file_entry = 4,
    target_entry = 5,
};

// One work-area record, 32 bytes of 32-bit words. name and value hold arena
// offsets (arena_offset), so they can only point into the makefile image or
// the string table; read and set them through the accessors below.
struct Entry {
    ULONG kind;  // an EntryKind
    ULONG name;
    ULONG name_length;
    ULONG value;
    ULONG value_length;
    ULONG flag;          // target entry: 1 rebuilt in this make, 0 up to date
    ULONG stamp;         // file entry of a project scan: FDATE << 16 | FTIME
    ULONG in_expansion;  // variable or action: 1 while its value is being expanded
};
static_assert(sizeof(Entry) == 32);

inline const char* entry_name(const Entry& e) {
    return arena_address(e.name);
}
inline const char* entry_value(const Entry& e) {
    return arena_address(e.value);
}
inline void set_entry_name(Entry& e, const char* p, ULONG length) {
    e.name = arena_offset(p);
    e.name_length = length;
}
inline void set_entry_value(Entry& e, const char* p, ULONG length) {
    e.value = arena_offset(p);
    e.value_length = length;
}

// A menu record (kind 3) keeps its label in the name slot and its id, menu id
// and state in the next three words.
inline const char* record_label(const Entry& e) {
    return arena_address(e.name);
}
inline ULONG record_id(const Entry& e) {
    return e.name_length;
}
inline ULONG record_menu_id(const Entry& e) {
    return e.value;
}
inline ULONG record_state(const Entry& e) {
    return e.value_length;
}
inline void set_record_state(Entry& e, ULONG state) {
    e.value_length = state;
}

// The entry at index i of the work area.
inline Entry* entry_at(ULONG i) {
    return reinterpret_cast<Entry*>(work_area.base) + i;
}

// Adds a zeroed entry at the end of the work area, growing it a page at a time.
Entry* new_entry();

// The lowest slot new_entry has handed out since the look-up index (names.h)
// last caught up with the work area; no_changed_entry when none. Slots below
// it keep the entries the index has read.
constexpr ULONG no_changed_entry = 0xFFFFFFFFu;
extern ULONG first_changed_entry;

// The list mark: where temporary file lists begin.
struct Mark {
    ULONG entry_count;
    char* text_end;
};
extern Mark list_mark;

// The list mark becomes (entry_count, text_end()).
void save_mark();
// Sets entry_count back to the mark's and cuts the string table to its end.
void restore_mark();
