#include "project/project_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "language/diagnostics.h"
#include "language/names.h"
#include "language/scanning.h"
#include "language/shell.h"
#include "language/substitution.h"
#include "make/search_ahead.h"
#include "make/stamp_memory.h"
#include "platform/dos/fixed_fields.h"
#include "platform/pm/window.h"

int include_targets = 1;
int scan_progress = 1;
char project_root[path_buffer_size] = {};
int project_root_known = 0;

namespace {

constexpr ULONG line_buffer_size = 520;

// The work area's case-insensitive compare of whole paths.
bool same_path(const Entry& e, const char* path, size_t length) {
    if (e.value_length != length) {
        return false;
    }
    const char* value = entry_value(e);
    for (size_t i = 0; i < length; ++i) {
        if (lower_ascii(value[i]) != lower_ascii(path[i])) {
            return false;
        }
    }
    return true;
}

std::uint64_t folded_hash(const char* text, size_t length) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (size_t i = 0; i < length; ++i) {
        hash = (hash ^ static_cast<unsigned char>(lower_ascii(text[i]))) * 0x100000001b3u;
    }
    return hash;
}

// While a scan walks: the first file entry and the first target entry of
// each path in the work area, filed by the path's folded hash. The scan asks
// for every name it meets whether it is listed already, and a walk over the
// whole work area for each would grow with the square of the project.
// Nothing but the scan adds entries while it walks, and it files each one.
class ListedPaths {
public:
    void begin() {
        active_ = true;
        for (ULONG i = 0; i < entry_count; ++i) {
            file(i);
        }
    }
    void end() {
        active_ = false;
        files_.clear();
        targets_.clear();
    }
    bool active() const { return active_; }

    void file(ULONG slot) {
        const Entry& e = *entry_at(slot);
        if (Table* table = table_of(e.kind)) {
            table->add(e, slot);
        }
    }

    bool find(EntryKind kind, const char* path) {
        return table_of(kind)->holds(path, std::strlen(path));
    }

private:
    // Open addressing: each place holds a hash and 1 + the entry's slot.
    class Table {
    public:
        void clear() {
            places_.clear();
            used_ = 0;
        }
        bool holds(const char* path, size_t length) const {
            if (places_.empty()) {
                return false;
            }
            std::uint64_t hash = folded_hash(path, length);
            size_t mask = places_.size() - 1;
            for (size_t i = hash & mask; places_[i].entry != 0; i = (i + 1) & mask) {
                if (places_[i].hash == hash &&
                    same_path(*entry_at(places_[i].entry - 1), path, length)) {
                    return true;
                }
            }
            return false;
        }
        void add(const Entry& e, ULONG slot) {
            const char* value = entry_value(e);
            if (holds(value, e.value_length)) {
                return;  // the first entry of a path stands
            }
            if ((used_ + 1) * 2 > places_.size()) {
                grow();
            }
            place({folded_hash(value, e.value_length), slot + 1});
            ++used_;
        }

    private:
        struct Place {
            std::uint64_t hash;
            ULONG entry;  // 0: empty
        };
        void place(const Place& p) {
            size_t mask = places_.size() - 1;
            size_t i = p.hash & mask;
            while (places_[i].entry != 0) {
                i = (i + 1) & mask;
            }
            places_[i] = p;
        }
        void grow() {
            std::vector<Place> old = std::move(places_);
            places_.assign(std::max<size_t>(1024, old.size() * 2), Place{0, 0});
            for (const Place& p : old) {
                if (p.entry != 0) {
                    place(p);
                }
            }
        }
        std::vector<Place> places_;  // a power of two in size
        size_t used_ = 0;
    };

    Table* table_of(ULONG kind) {
        return kind == file_entry ? &files_ : kind == target_entry ? &targets_ : nullptr;
    }

    bool active_ = false;
    Table files_;
    Table targets_;
};

ListedPaths listed;

// Reads the stamps of the file entries from slot first on, the last first.
// The paths are not resolved again (one that climbed above its drive's root,
// \x.h, would name another file then). The thread searching ahead starts
// from the first rule, so the two meet in the middle instead of searching
// the same files side by side.
void read_listed_stamps(ULONG first) {
    for (ULONG i = entry_count; i > first; --i) {
        Entry* e = entry_at(i - 1);
        if (e->kind == file_entry) {
            e->stamp = find_file(entry_value(*e)) ? find_result.stamp : 0;
        }
    }
}

// Whether an entry of kind (file or target) holds path already.
bool is_listed(EntryKind kind, const char* path) {
    if (listed.active()) {
        return listed.find(kind, path);
    }
    Entry* entry = nullptr;
    return find_entry_by_path(kind, path, entry, 0);
}

// Steps 4.1 to 4.4 of a rule, also for each entry of ^files: the name's
// full path, and a file entry unless it is to be skipped.
void collect_file(const char* entry) {
    char* name = expand_argument(entry, true);
    terminate_text();
    char path[path_buffer_size];
    resolve_path(base_path, name, path);
    if (path[0] == '\0') {
        force_stop(name, "File Name Error");
    }
    truncate_text(name);
    if ((!include_targets && is_listed(target_entry, path)) || is_listed(file_entry, path)) {
        return;
    }
    add_path_entry(file_entry, path);
}

void collect_block(const char* s) {
    ULONG n = block_entry_count(s);
    const char* entry = s;
    for (ULONG i = 1; i <= n; ++i) {
        entry = next_block_entry(entry);
        ReadingAt reading(entry);
        collect_file(entry);
    }
}

}  // namespace

bool begin_project_walk() {
    save_mark();
    stop_requested = 0;
    project_root_known = 0;
    if (!set_base_to_current_directory()) {
        append_output(status_pane, "STOP - Cannot find current Directory\n");
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        stop_requested = 1;
        return false;
    }
    return true;
}

void scan_project_files() {
    // 1-4.
    if (makefile_image.size == 0 || !begin_project_walk()) {
        return;
    }
    // 5.
    if (scan_progress) {
        append_status_line("Extracting %s Files...\n", include_targets ? "ALL" : "SOURCE");
    }
    // 6-8. Nothing the scan does writes to the disk, so each path is
    // searched once however many rules name it. Threads search the rules'
    // files from the first rule on while the walk lists them; the stamps
    // are read once the list stands, also after a STOP.
    begin_stamp_memory();
    begin_search_ahead(makefile_image.base, makefile_image.size);
    listed.begin();
    run_pass([] { walk_project_image(collect_rule_files, collect_files_block); });
    read_listed_stamps(list_mark.entry_count);
    listed.end();
    end_stamp_memory();
}

ULONG set_project_root(const char* s) {
    // 1.
    char* path = expand_argument(find_argument(s, 1), false);
    // 2. A root that would not fit the buffer is no full path either.
    if (classify_path(path) == drive_path && std::strlen(path) < path_buffer_size) {
        std::memcpy(project_root, path, std::strlen(path) + 1);
        std::memcpy(base_path, project_root, sizeof base_path);
        project_root_known = 1;
        if (scan_progress) {
            append_status_line("Project Root Path-> %s\n", project_root);
        }
    } else {
        // 3.
        char text[line_buffer_size];
        std::snprintf(text, sizeof text, "%s must be a full path description", path);
        append_output(status_pane, text);
        force_stop("projectroot", text);
    }
    // 4.
    truncate_text(path);
    return skip_construct(s);
}

ULONG set_scan_directory(const char* s) {
    char* directory = expand_argument(find_argument(s, 1), false);
    char out[path_buffer_size];
    resolve_path(base_path, directory, out);
    truncate_text(directory);
    std::memcpy(base_path, out, sizeof base_path);
    if (scan_progress) {
        append_status_line("Directory   -> %s\n", base_path);
    }
    return skip_construct(s);
}

ULONG collect_rule_files(const char* s) {
    // 1.
    RuleTarget target;
    read_rule_target(s, target);
    add_path_entry(target_entry, target.path);
    if (scan_progress) {
        append_status_line("Found Make  -> %s\n", target.path);
    }
    // 2.
    if (target.path[0] == '\0') {
        ReadingAt reading(find_argument(s, 1));
        force_stop(target.written, "File Name Error");
    }
    // 3.
    if (include_targets && !is_listed(file_entry, target.path)) {
        add_path_entry(file_entry, target.path);
    }
    // 4-5.
    collect_block(s);
    return skip_construct(s);
}

ULONG collect_files_block(const char* s) {
    append_output(status_pane, "Found Files ->\n");
    collect_block(s);
    return skip_construct(s);
}

void read_rule_target(const char* s, RuleTarget& target) {
    char* written = expand_argument(find_argument(s, 1), false);
    std::snprintf(target.written, sizeof target.written, "%s", written);
    resolve_path(base_path, written, target.path);
    truncate_text(written);
}

bool same_path_text(const char* a, const char* b) {
    for (; lower_ascii(*a) == lower_ascii(*b); ++a, ++b) {
        if (*a == '\0') {
            return true;
        }
    }
    return false;
}

bool find_entry_by_path(EntryKind kind, const char* path, Entry*& out, ULONG n) {
    size_t length = std::strlen(path);
    ULONG matches = 0;
    for (ULONG i = 0; i < entry_count; ++i) {
        Entry* e = entry_at(i);
        if (e->kind == kind && same_path(*e, path, length) && matches++ == n) {
            out = e;
            return true;
        }
    }
    return false;
}

bool nth_entry_of_kind(EntryKind kind, Entry*& out, ULONG& index) {
    ULONG wanted = index;
    ULONG count = 0;
    bool found = false;
    for (ULONG i = 0; i < entry_count && !found; ++i) {
        Entry* e = entry_at(i);
        if (e->kind == kind && count++ == wanted) {
            out = e;
            found = true;
        }
    }
    index = entry_count;
    return found;
}

bool next_entry_of_kind(EntryKind kind, EntryWalk& walk, Entry*& out) {
    for (ULONG i = walk.next_slot; i < entry_count; ++i) {
        if (entry_at(i)->kind == kind) {
            out = entry_at(i);
            walk.next_slot = i + 1;
            return true;
        }
    }
    walk.next_slot = entry_count;
    return false;
}

Entry* add_path_entry(EntryKind kind, const char* path) {
    ULONG length = static_cast<ULONG>(std::strlen(path));
    char* copy = text_end();
    append_span(copy, path, length);
    terminate_text();
    Entry* e = new_entry();
    e->kind = kind;
    set_entry_value(*e, copy, length);
    ULONG start = kind == file_entry ? extension_start(copy, length) : 0;
    set_entry_name(*e, copy + start, length - start);
    if (listed.active() && entry_count > 0 && e == entry_at(entry_count - 1)) {
        listed.file(entry_count - 1);
    }
    return e;
}
