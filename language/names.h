// File names cut out of makefile text and split into their parts, and the
// lookups over the work area: variables and actions by name prefix, file and
// target entries by whole name, menu records by id. All searches are linear
// and the first match in file order wins.
#pragma once

#include "language/text_store.h"
#include "platform/os2types.h"

enum NamePart : ULONG {
    whole_name = 0,
    file_part = 1,       // after the last backslash
    directory_part = 2,  // before the last backslash
    extension_part = 3,  // from the last '.' among the final five characters
    drive_part = 4,      // up to and including the last ':'
};

// NUL, TAB, LF, CR, SPACE, ',' and ';'.
bool is_name_separator(char c);
// Characters before the first name separator.
ULONG file_name_length(const char* text);
// Where the extension of the length characters at text starts: the last '.'
// among the final five characters (at most four after it), a trailing '.',
// or 0 for the whole name.
ULONG extension_start(const char* text, ULONG length);
// Copies the part of the file name at text to the end of the string table
// (NUL-terminated until the next append); its length goes to length.
char* name_part(const char* text, ULONG& length, NamePart part);
// A file entry (kind 4: extension and whole name) or target entry (kind 5:
// the whole name twice) for the name at text. Returns the characters consumed.
ULONG add_file_entry(EntryKind kind, const char* text, Entry*& entry);
// The nth (from 0) entry of kind that matches text.
bool find_entry(EntryKind kind, const char* text, Entry*& entry, ULONG nth);

// Menu and option records; title and label are kept texts of the string table.
void add_menu(ULONG menu_id, const char* title);
void add_menu_option(ULONG option_id, ULONG menu_id, const char* label, ULONG state);
// The nth (from 0) menu; count receives the number of menus.
bool nth_menu(ULONG& menu_id, Entry*& record, ULONG n, ULONG& count);
// The nth (from 0) option of menu_id; count receives that menu's option count.
bool nth_menu_option(ULONG menu_id, ULONG& option_id, Entry*& record, ULONG n, ULONG& count);
// The first menu or option record carrying id.
bool find_menu_record(ULONG id, Entry*& record);
// The state of the first record carrying id; 0 when none does.
ULONG menu_record_state(ULONG id);
