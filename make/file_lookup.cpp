#include "make/file_lookup.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "language/diagnostics.h"
#include "language/names.h"
#include "language/shell.h"
#include "language/text_store.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"

char base_path[path_buffer_size] = {};
FileStamp last_stamp = 0;
FindResult find_result = {};

namespace {

// The remembered searches of a make: an open-addressed table whose slots
// point into one text of all patterns, so that a look-up touches a slot and
// its pattern and nothing is allocated per pattern.
struct RememberedSearch {
    size_t hash;
    ULONG pattern;  // offset in remembered_patterns
    ULONG length;
    bool used;
    bool found;
    FindResult result;
};

constexpr size_t first_table_size = 4096;  // a power of two

bool stamp_memory_on = false;
std::vector<RememberedSearch> remembered;
std::string remembered_patterns;
size_t remembered_count = 0;

size_t hash_of(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

RememberedSearch& slot_for(size_t hash, std::string_view pattern) {
    size_t mask = remembered.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        RememberedSearch& slot = remembered[i];
        if (!slot.used || (slot.hash == hash && slot.length == pattern.size() &&
                           std::memcmp(remembered_patterns.data() + slot.pattern, pattern.data(),
                                       pattern.size()) == 0)) {
            return slot;
        }
    }
}

// Doubles the table once it is half full; the slots keep their hashes.
void grow_remembered() {
    std::vector<RememberedSearch> old(remembered.size() * 2);
    old.swap(remembered);
    size_t mask = remembered.size() - 1;
    for (const RememberedSearch& search : old) {
        if (search.used) {
            size_t i = search.hash & mask;
            while (remembered[i].used) {
                i = (i + 1) & mask;
            }
            remembered[i] = search;
        }
    }
}

void forget_remembered() {
    remembered.assign(first_table_size, RememberedSearch{});
    remembered_patterns.clear();
    remembered_count = 0;
}

bool search_file_system(const char* pattern, FindResult& result) {
    HDIR directory = HDIR_SYSTEM;
    FILEFINDBUF3 found = {};
    ULONG count = 1;
    APIRET rc = DosFindFirst(pattern, &directory, FILE_ARCHIVED, &found, sizeof found, &count,
                             FIL_STANDARD);
    if (rc != NO_ERROR) {
        return false;
    }
    result.size = found.cbFile;
    result.stamp =
        static_cast<FileStamp>(USHORT(found.fdateLastWrite)) << 16 | USHORT(found.ftimeLastWrite);
    return true;
}

// Writes the first base_length characters of base, one '\' and tail into
// out; leaves out empty when the whole would not fit.
void join_path(const char* base, size_t base_length, const char* tail, char* out) {
    size_t tail_length = std::strlen(tail);
    if (base_length + 1 + tail_length > path_buffer_size - 1) {
        return;
    }
    std::memcpy(out, base, base_length);
    out[base_length] = '\\';
    std::memcpy(out + base_length + 1, tail, tail_length + 1);
}

// The length of base left after climbing one directory up from length.
size_t parent_length(const char* base, size_t length) {
    if (length == 0) {
        return 0;
    }
    if (base[length - 1] == '\\') {
        return length - 1;
    }
    for (size_t i = length - 1; i > 0; --i) {
        if (base[i - 1] == '\\') {
            return i - 1;
        }
    }
    return 0;
}

void resolve_relative(const char* base, const char* name, char* out) {
    if (name[0] == '\\') {
        join_path(base, strnlen(base, 2), name + 1, out);
        return;
    }
    while (name[0] == '.' && name[1] == '\\') {
        name += 2;
    }
    unsigned levels = 0;
    while (name[0] == '.' && name[1] == '.' && name[2] == '\\') {
        name += 3;
        ++levels;
    }
    size_t length = std::strlen(base);
    for (unsigned i = 0; i < levels; ++i) {
        length = parent_length(base, length);
    }
    join_path(base, length, name, out);
}

}  // namespace

bool find_file(const char* pattern) {
    if (!stamp_memory_on) {
        return search_file_system(pattern, find_result);
    }
    std::string_view text(pattern);
    size_t hash = hash_of(text);
    RememberedSearch* search = &slot_for(hash, text);
    if (!search->used) {
        RememberedSearch fresh = {};
        fresh.found = search_file_system(pattern, fresh.result);
        fresh.hash = hash;
        fresh.pattern = static_cast<ULONG>(remembered_patterns.size());
        fresh.length = static_cast<ULONG>(text.size());
        fresh.used = true;
        remembered_patterns.append(text);
        *search = fresh;
        if (++remembered_count * 2 > remembered.size()) {
            grow_remembered();
            search = &slot_for(hash, text);
        }
    }
    // A failed search leaves the find result as it was, remembered or not.
    if (search->found) {
        find_result = search->result;
    }
    return search->found;
}

void begin_stamp_memory() {
    forget_remembered();
    stamp_memory_on = true;
}

void end_stamp_memory() {
    stamp_memory_on = false;
    forget_remembered();
}

PathKind classify_path(const char* name) {
    size_t n = std::strlen(name);
    if (n == 0) {
        return not_a_file_name;
    }
    if (n >= 2 && name[1] == ':') {
        return n == 2 ? not_a_file_name : drive_path;
    }
    if (name[0] == '.') {
        return n <= 2 ? not_a_file_name : relative_path;
    }
    if (name[n - 1] == '\\') {
        return not_a_file_name;
    }
    return std::memchr(name, '\\', n - 1) ? relative_path : plain_name;
}

void resolve_path(const char* base, const char* name, char* out) {
    out[0] = '\0';
    switch (classify_path(name)) {
        case not_a_file_name:
            return;
        case drive_path:
            if (std::strlen(name) < path_buffer_size) {
                std::strcpy(out, name);
            }
            return;
        case relative_path:
            resolve_relative(base, name, out);
            return;
        case plain_name:
            join_path(base, std::strlen(base), name, out);
            return;
    }
}

bool set_base_to_current_directory() {
    ULONG disk = 0;
    ULONG drives = 0;
    if (DosQueryCurrentDisk(&disk, &drives) != NO_ERROR || disk < 1 || disk > 26) {
        return false;
    }
    BYTE directory[path_buffer_size];
    ULONG length = sizeof directory;
    if (DosQueryCurrentDir(0, directory, &length) != NO_ERROR) {
        return false;
    }
    const char drive[3] = {static_cast<char>('A' + disk - 1), ':', '\0'};
    char path[path_buffer_size] = {};
    if (directory[0] == '\0') {
        std::memcpy(path, drive, sizeof drive);
    } else {
        join_path(drive, 2, reinterpret_cast<const char*>(directory), path);
        if (path[0] == '\0') {
            return false;
        }
    }
    std::memcpy(base_path, path, sizeof base_path);
    return true;
}

bool read_file_stamp(const char* name) {
    char out[path_buffer_size];
    resolve_path(base_path, name, out);
    if (out[0] == '\0') {
        force_stop(name, "File Name Error");
        return false;
    }
    last_stamp = find_file(out) ? find_result.stamp : 0;
    return true;
}

bool dependency_is_newer(const char* name) {
    bool result = make_all != 0;
    char out[path_buffer_size];
    resolve_path(base_path, name, out);
    if (out[0] == '\0') {
        force_stop(name, "File Name Error");
        return false;
    }
    Entry* target = nullptr;
    if (find_entry(target_entry, out, target, 0) && target->flag == 1) {
        result = true;
    }
    if (find_file(out)) {
        return find_result.stamp > last_stamp || result;
    }
    if (result) {
        return true;
    }
    force_stop(out, "File Not Found");
    return false;
}
