#include "make/file_lookup.h"

#include <cstring>

#include "language/diagnostics.h"
#include "language/names.h"
#include "language/startup_flags.h"
#include "language/text_store.h"
#include "make/stamp_memory.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"

char base_path[path_buffer_size] = {};
FileStamp last_stamp = 0;
FindResult find_result = {};
bool target_rebuilt = true;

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

namespace {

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
    return stamp_memory_in_force() ? find_remembered(pattern)
                                   : search_file_system(pattern, find_result);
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

bool current_directory_path(char* out) {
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
    std::memcpy(out, path, sizeof path);
    return true;
}

bool set_base_to_current_directory() {
    return current_directory_path(base_path);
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

NewerReason last_newer_reason = NewerReason::not_newer;

bool dependency_is_newer(const char* name) {
    last_newer_reason = NewerReason::not_newer;
    bool result = make_all != 0;
    NewerReason reason = result ? NewerReason::all_asked : NewerReason::not_newer;
    char out[path_buffer_size];
    resolve_path(base_path, name, out);
    if (out[0] == '\0') {
        force_stop(name, "File Name Error");
        return false;
    }
    Entry* target = nullptr;
    if (target_rebuilt && find_entry(target_entry, out, target, 0) && target->flag == 1) {
        result = true;
        reason = NewerReason::built_above;
    }
    if (find_file(out)) {
        if (find_result.stamp > last_stamp) {
            last_newer_reason =
                last_stamp == 0 ? NewerReason::target_missing : NewerReason::dependency_newer;
            return true;
        }
        last_newer_reason = reason;
        return result;
    }
    if (result) {
        last_newer_reason = reason;
        return true;
    }
    force_stop(out, "File Not Found");
    return false;
}
