// How makefile text is cut into constructs, arguments, block entries and
// quoted strings. Every walker of the makefile image reads it with these
// operations; they keep no state and report how many characters they consumed.
#pragma once

#include "language/diagnostics.h"
#include "language/text_store.h"
#include "platform/os2types.h"

enum SectionKind : ULONG {
    unknown_section = 0,  // skipped whole by every walker
    workpath_section = 1,
    make_section = 2,
    out_section = 3,
    menu_section = 4,
    get_section = 5,
    vars_section = 6,
    actions_section = 7,
    files_section = 8,
    filepath_section = 9,
    projectroot_section = 10,
};

// What find_argument and find_block_entry give when there is nothing to find.
extern const char not_found_text[];  // "Not Found"

// TAB, LF, CR and SPACE.
inline bool is_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The kind of the construct whose caret text points at, by keyword prefix.
SectionKind classify_section(const char* text);
// Length of the construct at its caret, up to just past its closing ';' or '}'.
ULONG skip_construct(const char* text);
// Length of the quoted string at its double quote, both quotes included.
ULONG skip_quoted(const char* text);
// Number of leading whitespace characters.
ULONG skip_whitespace(const char* text);
// Start of the n-th argument (from 1); the last one when there are fewer;
// not_found_text when there is no argument list.
const char* find_argument(const char* text, ULONG n);
// Start of the n-th block entry (from 1). On return n holds the number of
// separators met minus one: asked for more than there are, the entry count.
const char* find_block_entry(const char* text, ULONG& n);
// The number of entries of the construct's block, counted to its end.
ULONG block_entry_count(const char* text);
// The block entry after the one at entry. A scan for the first entry from
// there meets the characters a scan from the construct would, so a walk over
// a block reads it once; once the entries have been counted (which met the
// block's end) it raises no STOP of its own.
const char* next_block_entry(const char* entry);

// Walks the makefile image from its first character, until its used length
// or a STOP, as every pass does: quoted strings are stepped over, each
// construct goes to visit (its text at the '^', its kind, its offset in the
// image), which returns the construct's length, and any other character is
// passed over.
// walk_position follows the construct being visited.
template <typename Visit>
void walk_constructs(Visit&& visit) {
    struct PositionKept {
        ~PositionKept() { walk_position = nullptr; }
    } kept;
    const char* image = makefile_image.base;
    ULONG used = makefile_image.size;
    ULONG i = 0;
    while (i < used && !stop_requested) {
        const char* p = image + i;
        if (*p == '"') {
            i += skip_quoted(p);
        } else if (*p == '^') {
            walk_position = p;
            i += visit(p, classify_section(p), i);
        } else {
            ++i;
        }
    }
}
