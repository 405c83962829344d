#include "language/names.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "language/diagnostics.h"
#include "language/scanning.h"
#include "platform/dos/fixed_fields.h"

namespace {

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
        if (lower_ascii(a[i]) != lower_ascii(b[i])) {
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

// The name separators and the end mark.
constexpr auto ends_file_name = [] {
    std::array<bool, 256> ends = {};
    for (unsigned char c : {'\0', '\t', '\n', '\r', ' ', ',', ';'}) {
        ends[c] = true;
    }
    ends[static_cast<unsigned char>(end_mark)] = true;
    return ends;
}();

}  // namespace

ULONG extension_start(const char* text, ULONG length) {
    if (length == 0) {
        return 0;
    }
    if (text[length - 1] == '.') {
        return length - 1;
    }
    // A short name has its extension like any other (A.C has .C), so that
    // $*.c lists a.c.
    ULONG lowest = length >= 5 ? length - 5 : 0;
    for (ULONG i = length - 1; i > lowest; --i) {
        if (text[i - 1] == '.') {
            return i - 1;
        }
    }
    return 0;
}

bool is_name_separator(char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ';';
}

ULONG file_name_length(const char* text) {
    ULONG count = 0;
    // Names are measured for every dependency of every rule: the common case,
    // no STOP in force, runs on a table and leaves the end mark to the loop
    // below.
    if (!stop_requested) {
        while (!ends_file_name[static_cast<unsigned char>(text[count])]) {
            ++count;
        }
    }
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

namespace {

// The look-up index beside the work area. Variables and actions (names that
// compare exactly) and file and target entries (names that compare without
// regard to case) are filed under their name, each name with its slots in
// ascending order, so the first match in entry order stays the answer. Each
// kind is read only once it is looked up, and catches up with the work area
// at every look-up: slots at or above the entry count, and slots new_entry
// has handed out again, are dropped; slots not read yet are added. Menu
// records and other kinds are searched linearly.
//
// The names of a kind sit in one open-addressed table over one text of all
// keys, and each name chains its slots in order, so a look-up touches little
// memory and adding or dropping a slot allocates nothing as a rule.
constexpr ULONG no_position = 0xFFFFFFFFu;
constexpr size_t first_table_size = 1024;  // a power of two

// One distinct name of a kind and the chain of its slots.
struct IndexedName {
    size_t hash;
    ULONG key;  // offset in KindIndex::keys
    ULONG length;
    ULONG first;  // positions in KindIndex::slots; no_position while count is 0
    ULONG last;
    ULONG count;
};

// What the index took from one slot, so that the slot can be dropped again.
struct IndexedSlot {
    ULONG slot;
    ULONG name;  // in KindIndex::names
    ULONG previous;
    ULONG next;
    bool name_has_nul;
};

struct KindIndex {
    std::vector<ULONG> table;  // 0: empty; otherwise 1 + a position in names
    std::vector<IndexedName> names;
    std::string keys;
    std::vector<IndexedSlot> slots;  // ascending
    ULONG read_below = 0;            // every slot below it has been read
    std::map<ULONG, ULONG> lengths;  // variables, actions: name length -> entries with it
    ULONG names_with_nul = 0;        // variables, actions: such a kind is searched linearly
};

constexpr EntryKind indexed_kinds[] = {variable_entry, action_entry, file_entry, target_entry};
KindIndex kind_index[target_entry + 1];
std::string index_key;  // reused for every key

bool in_index(ULONG kind) {
    return kind == variable_entry || kind == action_entry || kind == file_entry ||
           kind == target_entry;
}

bool compares_exactly(ULONG kind) {
    return kind == variable_entry || kind == action_entry;
}

// Puts the key of a name into index_key: the name as it is, or folded.
void make_key(ULONG kind, const char* name, ULONG length) {
    index_key.assign(name, length);
    if (!compares_exactly(kind)) {
        char* key = index_key.data();
        for (ULONG i = 0; i < length; ++i) {
            key[i] = lower_ascii(key[i]);
        }
    }
}

// The table place of index_key (hash given): its name's, or the empty
// place where it would go.
ULONG& table_place(KindIndex& index, size_t hash) {
    size_t mask = index.table.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        ULONG& place = index.table[i];
        if (place == 0) {
            return place;
        }
        const IndexedName& name = index.names[place - 1];
        if (name.hash == hash && name.length == index_key.size() &&
            std::memcmp(index.keys.data() + name.key, index_key.data(), name.length) == 0) {
            return place;
        }
    }
}

// The name filed under index_key, or null.
const IndexedName* find_name(KindIndex& index) {
    if (index.table.empty()) {
        return nullptr;
    }
    ULONG place = table_place(index, std::hash<std::string>{}(index_key));
    return place == 0 ? nullptr : &index.names[place - 1];
}

// The name filed under index_key, filed now when it is new.
ULONG file_name(KindIndex& index) {
    if (index.table.empty()) {
        index.table.assign(first_table_size, 0);
    }
    size_t hash = std::hash<std::string>{}(index_key);
    ULONG& place = table_place(index, hash);
    if (place != 0) {
        return place - 1;
    }
    index.names.push_back({hash, static_cast<ULONG>(index.keys.size()),
                           static_cast<ULONG>(index_key.size()), no_position, no_position, 0});
    index.keys += index_key;
    place = static_cast<ULONG>(index.names.size());
    if (index.names.size() * 2 > index.table.size()) {
        index.table.assign(index.table.size() * 2, 0);
        size_t mask = index.table.size() - 1;
        for (ULONG n = 0; n < index.names.size(); ++n) {
            size_t i = index.names[n].hash & mask;
            while (index.table[i] != 0) {
                i = (i + 1) & mask;
            }
            index.table[i] = n + 1;
        }
    }
    return static_cast<ULONG>(index.names.size() - 1);
}

void drop_last_slot(EntryKind kind) {
    KindIndex& index = kind_index[kind];
    const IndexedSlot& slot = index.slots.back();
    IndexedName& name = index.names[slot.name];
    if (compares_exactly(kind)) {
        auto length = index.lengths.find(name.length);
        if (--length->second == 0) {
            index.lengths.erase(length);
        }
        index.names_with_nul -= slot.name_has_nul ? 1 : 0;
    }
    name.last = slot.previous;
    if (name.last != no_position) {
        index.slots[name.last].next = no_position;
    }
    if (--name.count == 0) {
        name.first = no_position;
    }
    index.slots.pop_back();
    // With no slot left the names go too, so that they do not pile up.
    if (index.slots.empty()) {
        index.table.clear();
        index.names.clear();
        index.keys.clear();
    }
}

void add_slot(EntryKind kind, ULONG i) {
    KindIndex& index = kind_index[kind];
    const Entry& e = *entry_at(i);
    const char* name_text = entry_name(e);
    make_key(kind, name_text, e.name_length);
    ULONG n = file_name(index);
    IndexedName& name = index.names[n];
    ULONG position = static_cast<ULONG>(index.slots.size());
    IndexedSlot slot = {i, n, name.last, no_position, false};
    if (name.last != no_position) {
        index.slots[name.last].next = position;
    } else {
        name.first = position;
    }
    name.last = position;
    ++name.count;
    if (compares_exactly(kind)) {
        ++index.lengths[e.name_length];
        slot.name_has_nul =
            std::find(name_text, name_text + e.name_length, '\0') != name_text + e.name_length;
        index.names_with_nul += slot.name_has_nul ? 1 : 0;
    }
    index.slots.push_back(slot);
}

// Appends the slots chained to name, in order, at most limit of them.
void append_chain(const KindIndex& index, const IndexedName& name, std::vector<ULONG>& found,
                  size_t limit) {
    for (ULONG p = name.first; p != no_position && limit > 0; p = index.slots[p].next, --limit) {
        found.push_back(index.slots[p].slot);
    }
}

// Drops from every kind what is no longer so in the work area, then reads
// the slots of kind that have not been read yet.
void catch_up_index(EntryKind kind) {
    ULONG unchanged_below = std::min(first_changed_entry, entry_count);
    first_changed_entry = no_changed_entry;
    for (EntryKind k : indexed_kinds) {
        KindIndex& index = kind_index[k];
        if (index.read_below <= unchanged_below) {
            continue;
        }
        index.read_below = unchanged_below;
        while (!index.slots.empty() && index.slots.back().slot >= unchanged_below) {
            drop_last_slot(k);
        }
    }
    KindIndex& index = kind_index[kind];
    for (ULONG i = index.read_below; i < entry_count; ++i) {
        if (entry_at(i)->kind == kind) {
            add_slot(kind, i);
        }
    }
    index.read_below = entry_count;
}

// Forgets every kind, so that each is read afresh at its next look-up.
void forget_index() {
    for (EntryKind k : indexed_kinds) {
        KindIndex& index = kind_index[k];
        while (!index.slots.empty()) {
            drop_last_slot(k);
        }
        index.read_below = 0;
    }
}

// The linear search the index stands in for, and the search of the kinds
// outside it. text_length is the text's file-name length when it has been
// measured already, else -1.
bool scan_entries(EntryKind kind, const char* text, Entry*& entry, ULONG nth, LONG text_length) {
    bool whole_names = kind == file_entry || kind == target_entry;
    ULONG matches = 0;
    for (ULONG i = 0; i < entry_count; ++i) {
        Entry* e = entry_at(i);
        if (e->kind != kind) {
            continue;
        }
        bool match;
        if (compares_exactly(kind)) {
            match = same_bytes(entry_name(*e), text, e->name_length);
        } else if (whole_names) {
            // Measured once, when the first candidate needs it.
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

// The slots of variables or actions whose names the text begins with, in
// ascending order: one name per name length present.
void gather_prefix_matches(EntryKind kind, const char* text, std::vector<ULONG>& found) {
    KindIndex& index = kind_index[kind];
    // No name holds a NUL, so none matches past a NUL in the text.
    ULONG available = 0;
    for (const auto& [length, count] : index.lengths) {
        while (available < length && text[available] != '\0') {
            ++available;
        }
        if (available < length) {
            break;
        }
        make_key(kind, text, length);
        if (const IndexedName* name = find_name(index)) {
            append_chain(index, *name, found, name->count);
        }
    }
    std::sort(found.begin(), found.end());
}

// Whether the entry at slot i matches the text as the linear search decides.
bool matches_text(ULONG i, EntryKind kind, const char* text, ULONG text_length) {
    const Entry& e = *entry_at(i);
    if (e.kind != kind) {
        return false;
    }
    if (compares_exactly(kind)) {
        return same_bytes(entry_name(e), text, e.name_length);
    }
    return text_length == e.name_length && same_folded(entry_name(e), text, e.name_length);
}

// The nth of the candidate slots, each checked against the entry it names.
// An entry changed under the index without new_entry: every slot is read
// again at the next look-up and this one is answered linearly.
bool pick_match(const std::vector<ULONG>& found, EntryKind kind, const char* text, LONG text_length,
                Entry*& entry, ULONG nth) {
    if (nth >= found.size()) {
        return false;
    }
    for (ULONG i = 0; i <= nth; ++i) {
        if (!matches_text(found[i], kind, text, static_cast<ULONG>(text_length))) {
            forget_index();
            return scan_entries(kind, text, entry, nth, text_length);
        }
    }
    entry = entry_at(found[nth]);
    return true;
}

}  // namespace

bool find_entry(EntryKind kind, const char* text, Entry*& entry, ULONG nth) {
    if (!in_index(kind)) {
        return scan_entries(kind, text, entry, nth, -1);
    }
    catch_up_index(kind);
    KindIndex& index = kind_index[kind];
    // The linear search measures the text only when it meets an entry of the
    // kind, and measuring can raise a STOP; so does this one.
    if (index.slots.empty()) {
        return false;
    }
    static std::vector<ULONG> found;
    found.clear();
    if (!compares_exactly(kind)) {
        LONG text_length = static_cast<LONG>(file_name_length(text));
        make_key(kind, text, static_cast<ULONG>(text_length));
        const IndexedName* name = find_name(index);
        if (name == nullptr) {
            return false;
        }
        append_chain(index, *name, found, size_t{nth} + 1);
        return pick_match(found, kind, text, text_length, entry, nth);
    }
    if (index.names_with_nul != 0) {
        return scan_entries(kind, text, entry, nth, -1);
    }
    gather_prefix_matches(kind, text, found);
    return pick_match(found, kind, text, 0, entry, nth);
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
