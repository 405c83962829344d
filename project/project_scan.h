// The project scan: one walk over the makefile image that lists the project's
// files (the targets and dependencies of the rules and the entries of the
// ^files sections, each resolved to a full path, listed once, with its stamp)
// after the list mark, and reads the project's root. Owns include_targets,
// project_root and project_root_known; the lookups over the list live here.
#pragma once

#include "language/diagnostics.h"
#include "language/scanning.h"
#include "language/text_store.h"
#include "make/file_lookup.h"
#include "platform/os2types.h"

// Which files a scan lists: 1 all of them (ALL), 0 only those that no rule
// met so far builds (SOURCE). The caller sets it before the scan.
extern int include_targets;

// Whether a scan tells its progress in the status pane (its start, each
// directory, root and rule it meets): 1 as the dialogs scan, 0 for a scan
// that nobody asked to see; its STOPs are told either way.
extern int scan_progress;

// The path of the last valid ^projectroot the last scan or search met.
extern char project_root[path_buffer_size];
// 1 when the last scan or search met a valid ^projectroot.
extern int project_root_known;

// Saves the list mark and lists the project's files after it: file entries
// (kind 4) whose value is the full path and whose stamp is the file's at scan
// time (0 when there is none), mixed with a target entry (kind 5) for every
// rule. stop_requested is set when the scan stopped; the entries added so
// far stay. The caller goes back to the mark when it is done with the list.
void scan_project_files();

// The handlers of the scan's walk. Each takes the construct's text at its
// '^' and returns the construct's length; a STOP on the way ends the pass.
// The file entries they add have their stamps read by the scan once its
// walk is done.
// ^projectroot (also the search's): sets project_root and base_path.
ULONG set_project_root(const char* s);
// ^workpath and ^filepath (also the search's): moves base_path.
ULONG set_scan_directory(const char* s);
// ^make: the rule's target (ALL only) and dependencies.
ULONG collect_rule_files(const char* s);
// ^files: its entries.
ULONG collect_files_block(const char* s);

// Whether two paths are the same, whole, case ignored.
bool same_path_text(const char* a, const char* b);

// The n-th (from 0) entry of kind whose value equals path, case ignored.
bool find_entry_by_path(EntryKind kind, const char* path, Entry*& out, ULONG n);

// The entry at position index (from 0) among the work area's entries of
// kind; index comes back as the number of entries in the work area. Each
// call counts from the first entry: a caller going through a whole list
// walks it with next_entry_of_kind instead.
bool nth_entry_of_kind(EntryKind kind, Entry*& out, ULONG& index);

// A place in a walk over the entries of one kind, kept by the caller.
struct EntryWalk {
    ULONG next_slot = 0;  // where the walk looks next
};
// The next entry of kind after the walk's place; the n-th call gives what
// nth_entry_of_kind gives for index n. False at the end of the work area.
bool next_entry_of_kind(EntryKind kind, EntryWalk& walk, Entry*& out);

// Adds a file entry (kind 4) or target entry (kind 5) for path, copied into
// the string table and kept: its value is the whole path (also one holding a
// blank), its name the path's extension (kind 4) or the whole path (kind 5).
Entry* add_path_entry(EntryKind kind, const char* path);

// ---- Shared with the dependency search ------------------------------------

// A rule's target: its first argument expanded, resolved against base_path
// (empty when it is no file name), and as written for the STOP that then
// names it; both cut to fit.
struct RuleTarget {
    char path[path_buffer_size];
    char written[path_buffer_size];
};
// Reads the target of the ^make at s; the string table is left as it was.
void read_rule_target(const char* s, RuleTarget& target);

// The start of a scan or search: saves the list mark, clears stop_requested
// and project_root_known and sets base_path to the current directory. False,
// after the STOP line and the error alarm, with stop_requested set, when the
// system cannot report the current directory.
bool begin_project_walk();

// Walks the makefile image as the scan does, until its end or a STOP:
// quoted strings are stepped over; ^workpath and ^filepath move base_path,
// ^projectroot sets the root, each ^make goes to on_rule and each ^files to
// on_files (each returning the construct's length), and every other
// construct is skipped whole. Run it under a pass's abort point.
template <typename OnRule, typename OnFiles>
void walk_project_image(OnRule&& on_rule, OnFiles&& on_files) {
    walk_constructs([&](const char* p, SectionKind kind, ULONG) {
        switch (kind) {
            case workpath_section:
            case filepath_section:
                return set_scan_directory(p);
            case make_section:
                return on_rule(p);
            case files_section:
                return on_files(p);
            case projectroot_section:
                return set_project_root(p);
            default:
                return skip_construct(p);
        }
    });
}
