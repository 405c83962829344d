#include "project/copy_engine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "language/diagnostics.h"
#include "language/shell.h"
#include "language/text_store.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/fixed_fields.h"
#include "platform/pm/dialog.h"
#include "platform/pm/window.h"
#include "project/project_scan.h"

BackupSettings backup_settings;
// Set by the dialogs as they open; owns the "Please insert a disk" boxes.
HWND copy_box_owner = 0;

namespace {

// Appends one formatted line to a pane. Two paths and a message fit whole.
void write_line(PaneId pane, const char* format, ...) {
    char line[3 * path_buffer_size];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    append_output(pane, line);
}

// A hard error of a file: its STOP line, the error alarm and the stop.
void stop_for_file(const char* path, const char* message) {
    write_line(status_pane, "STOP - %s-> %s\n", path, message);
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    stop_requested = 1;
}

// Where the name begins: after the last backslash, or the whole path.
const char* name_of(const char* path) {
    // "C:\WORK\main.c" gives "main.c". A path without a backslash is returned itself, and callers
    // compare the pointers to see that there is no directory part.
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

bool starts_with_root(const char* path) {
    std::size_t length = std::strlen(project_root);
    if (std::strlen(path) < length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        char a = path[i];
        char b = project_root[i];
        // Only a to z are folded, so "C:\work" matches "C:\WORK"; other characters must be equal.
        if ((a >= 'a' && a <= 'z' ? a - 32 : a) != (b >= 'a' && b <= 'z' ? b - 32 : b)) {
            return false;
        }
    }
    return true;
}

// The size of a file that find_file has just found, in 64 bits: the find
// result's figure stops at 4294967295.
std::uint64_t file_bytes(const char* path) {
    FILESTATUS3L status = {};
    if (DosQueryPathInfo(path, FIL_STANDARDL, &status, sizeof status) != NO_ERROR) {
        return find_result.size;
    }
    return static_cast<std::uint64_t>(status.cbFile);
}

// The directory part of a file path, or the empty text for a bare name.
void directory_of(const char* path, char* out) {
    const char* name = name_of(path);
    copy_bounded(out, path_buffer_size,
                 {path, name == path ? 0 : static_cast<std::size_t>(name - 1 - path)});
}

// The directories a backup run has cleared of dead copies already, so that
// each is listed once per run.
std::vector<std::string> cleared_directories;

// Removes what copies that died (a killed program, a lost power) left in
// the directory of the file path, once per run: they hold room that the
// copies of this run may need.
void clear_dead_copies_for(const char* path) {
    char directory[path_buffer_size];
    directory_of(path, directory);
    for (const std::string& done : cleared_directories) {
        if (same_path_text(done.c_str(), directory)) {
            return;
        }
    }
    cleared_directories.emplace_back(directory);
    remove_dead_copies(directory);
}

// What the files of the project list are, by file_identity, sorted: a copy
// never lands on one of them.
std::vector<std::string> project_file_identities() {
    std::vector<std::string> identities;
    EntryWalk walk;
    Entry* e = nullptr;
    char path[path_buffer_size];
    std::string identity;
    while (next_entry_of_kind(file_entry, walk, e)) {
        copy_bounded(path, sizeof path, {entry_value(*e), e->value_length});
        if (file_identity(path, identity)) {
            identities.push_back(identity);
        }
    }
    std::sort(identities.begin(), identities.end());
    return identities;
}

bool is_project_file(const std::vector<std::string>& identities, const char* path) {
    std::string identity;
    return file_identity(path, identity) &&
           std::binary_search(identities.begin(), identities.end(), identity);
}

// A backup in copy mode: waits for a disk with room for size bytes, then
// copies P to target. The new copy is written beside the old one, which goes
// only once the new one is whole, so the old copy's room does not count.
void back_up_file(const char* path, const char* target, std::uint64_t size) {
    const char* backup_path = backup_settings.backup_path;
    clear_dead_copies_for(target);
    std::uint64_t free = drive_free_bytes(backup_path);
    while (!stop_requested && free <= size) {
        // A directory on a fixed disk gains no room from a disk change:
        // Cancel is the way out.
        ULONG answer = WinMessageBox(HWND_DESKTOP, copy_box_owner, "Please insert a disk",
                                     "No More Disk Space", 0, MB_OKCANCEL | MB_WARNING);
        if (answer == MBID_CANCEL) {
            write_line(status_pane, "STOP - %s-> %s\n", target, "No More Disk Space");
            stop_requested = 1;
            break;
        }
        check_drive(backup_path);
        if (!stop_requested) {
            free = drive_free_bytes(backup_path);
        }
    }
    // A wait that ended without a disk copies nothing: the drive is not there,
    // or has no room for the file.
    if (stop_requested) {
        return;
    }
    write_line(status_pane, "File -> %u bytes, %u available\n", saturate(size), saturate(free));
    ensure_directory(target);
    copy_file(path, target, backup_settings.backup_verify);
}

void end_backup() {
    restore_mark();
    const char* backup_path = backup_settings.backup_path;
    write_line(status_pane, "End -> Backup finished:- %s has %u bytes free\n", backup_path,
               free_bytes(backup_path));
}

}  // namespace

ULONG free_bytes(const char* path) {
    return saturate(drive_free_bytes(path));
}

std::uint64_t drive_free_bytes(const char* path) {
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    if (letter < 'A' || letter > 'Z') {
        return 0;
    }
    FSALLOCATE info = {};
    DosError(FERR_DISABLEHARDERR);
    APIRET rc =
        DosQueryFSInfo(static_cast<ULONG>(letter - 'A' + 1), FSIL_ALLOC, &info, sizeof info);
    DosError(FERR_ENABLEHARDERR);
    if (rc != NO_ERROR) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.cUnitAvail) * info.cSectorUnit * info.cbSector;
}

// Uses only the first character of the path. Each failed attempt shows a box, and after the third
// stop_requested is set, so callers may test the flag instead of the result.
bool check_drive(const char* path) {
    char device[3] = {path[0], ':', '\0'};
    for (int attempt = 0; attempt < 3; ++attempt) {
        alignas(FSQBUFFER2) BYTE buffer[792];
        // The call changes length, so it is set again for every attempt.
        ULONG length = sizeof buffer;
        DosError(FERR_DISABLEHARDERR);
        APIRET rc = DosQueryFSAttach(device, 0, FSAIL_QUERYNAME,
                                     reinterpret_cast<FSQBUFFER2*>(buffer), &length);
        DosError(FERR_ENABLEHARDERR);
        if (rc == NO_ERROR) {
            return true;
        }
        WinMessageBox(HWND_DESKTOP, copy_box_owner, "Please insert a disk", device, 0,
                      MB_OK | MB_WARNING);
    }
    write_line(status_pane, "STOP - %.2s-> %s\n", device, "Cannot access drive");
    stop_requested = 1;
    return false;
}

bool ensure_directory(const char* path) {
    const char* name = name_of(path);
    if (name == path) {
        return false;
    }
    char directory[path_buffer_size];
    copy_bounded(directory, sizeof directory, {path, static_cast<std::size_t>(name - 1 - path)});
    char pattern[path_buffer_size + 4];
    std::snprintf(pattern, sizeof pattern, "%s\\*.*", directory);
    if (std::strlen(pattern) < path_buffer_size && find_file(pattern)) {
        return true;
    }
    return DosCreateDir(directory, nullptr) == NO_ERROR;
}

bool copy_file(const char* source, const char* target, bool verify, bool keep_links) {
    // 1.
    BOOL current = FALSE;
    APIRET rc = DosQueryVerify(&current);
    if (rc == NO_ERROR && (current != FALSE) != verify) {
        rc = DosSetVerify(verify ? TRUE : FALSE);
    }
    // 2.
    if (rc == NO_ERROR) {
        write_line(results_pane, "copy %s to %s %s\n", source, target,
                   verify ? "and verify" : "no verify");
        rc = DosCopy(source, target, DCPY_EXISTING | (keep_links ? DCPY_KEEPLINKS : 0));
    }
    // 3.
    if (rc != NO_ERROR) {
        write_line(status_pane, "STOP - %s-> %s %d\n", target, "File Copy Error",
                   static_cast<int>(rc));
        stop_requested = 1;
    }
    return !stop_requested;
}

void backup_directory_for(const char* path, char* out) {
    // 1.
    copy_bounded(out, path_buffer_size, backup_settings.backup_path);
    // 2.
    if (!project_root_known || !starts_with_root(path)) {
        return;
    }
    const char* name = name_of(path);
    std::size_t directory_length = name == path ? 0 : static_cast<std::size_t>(name - 1 - path);
    std::size_t root_length = std::strlen(project_root);
    const char* below = path + std::min(directory_length, root_length);
    std::size_t below_length = directory_length > root_length ? directory_length - root_length : 0;
    std::size_t length = std::strlen(out);
    if (below_length == 0 || below[0] != '\\') {
        if (length + 1 < path_buffer_size) {
            out[length++] = '\\';
        }
    }
    below_length = std::min(below_length, path_buffer_size - 1 - length);
    std::memcpy(out + length, below, below_length);
    length += below_length;
    out[length] = '\0';
    if (length > 0 && out[length - 1] == '\\') {
        out[length - 1] = '\0';
    }
}

void backup_copy_path(const char* path, char* out) {
    char directory[path_buffer_size];
    backup_directory_for(path, directory);
    // Both run_backup and restore_file treat an empty result as a file name error.
    resolve_path(directory, name_of(path), out);
}

bool needs_copy(FileStamp stamp, const char* target) {
    // run_backup reads this size after the call as the size of the old copy, so it must be 0 when
    // there is none.
    find_result.size = 0;
    if (!find_file(target)) {
        return true;
    }
    last_stamp = find_result.stamp;
    if (backup_settings.copy_all) {
        return true;
    }
    // Equal stamps count as up to date.
    return find_result.stamp < stamp;
}

bool backup_copy_taken(const char* path, const char* copy_path) {
    EntryWalk walk;
    Entry* e = nullptr;
    char earlier[path_buffer_size];
    char earlier_copy[path_buffer_size];
    while (next_entry_of_kind(file_entry, walk, e)) {
        copy_bounded(earlier, sizeof earlier, {entry_value(*e), e->value_length});
        if (same_path_text(earlier, path)) {
            return false;
        }
        backup_copy_path(earlier, earlier_copy);
        if (earlier_copy[0] != '\0' && same_path_text(earlier_copy, copy_path)) {
            return true;
        }
    }
    return false;
}

namespace {

// What a restore run learns once instead of for every file it restores:
// the project files' identities. begun: begin_restore has started a run.
struct RestoreRun {
    bool begun = false;
    std::vector<std::string> project_files;
};
RestoreRun restore_run;

}  // namespace

void begin_restore() {
    restore_run.begun = true;
    restore_run.project_files = project_file_identities();
    cleared_directories.clear();
}

void end_restore() {
    restore_run = RestoreRun{};
}

void restore_file(const char* path) {
    // 1-3.
    DosSleep(1);
    char source[path_buffer_size];
    backup_copy_path(path, source);
    if (source[0] == '\0') {
        stop_for_file(path, "File Name Error");
        return;
    }
    // The copy is a file of the project (the backup path lies in the
    // project): it holds that file's text, not a backup of this one.
    std::vector<std::string> identities;
    if (!restore_run.begun) {
        identities = project_file_identities();
    }
    if (is_project_file(restore_run.begun ? restore_run.project_files : identities, source)) {
        write_line(status_pane, "Warning %s-> %s %s\n", path, "Backup Copy Is Project File",
                   source);
        return;
    }
    // The copy belongs to an earlier file of the same name: restoring it here
    // would write that file's content over this one.
    if (backup_copy_taken(path, source)) {
        write_line(status_pane, "Warning %s-> %s\n", path, "Same Backup Name");
        return;
    }
    // 4-6.
    if (backup_settings.restore_test) {
        write_line(results_pane, "Test -> %s to %s\n", source, path);
        return;
    }
    if (!find_file(source)) {
        write_line(status_pane, "Warning %s-> %s\n", source, "File Not Found");
        return;
    }
    ensure_directory(path);
    if (restore_run.begun) {
        clear_dead_copies_for(path);
    } else {
        char directory[path_buffer_size];
        directory_of(path, directory);
        remove_dead_copies(directory);
    }
    // Links of the project file stay: the copy goes into the file they name.
    copy_file(source, path, backup_settings.restore_verify, true);
}

void run_backup() {
    const char* backup_path = backup_settings.backup_path;
    // 1-4.
    clear_pane(results_pane);
    check_drive(backup_path);
    // Kept in 64 bits, so that test mode's figure can go below 0 and show so.
    long long available =
        stop_requested ? 0 : static_cast<long long>(drive_free_bytes(backup_path));
    std::vector<std::string> project_files = project_file_identities();
    cleared_directories.clear();
    // 5.
    EntryWalk walk;
    Entry* e = nullptr;
    while (!stop_requested) {
        bool listed = next_entry_of_kind(file_entry, walk, e);
        DosSleep(1);
        if (stop_requested || !listed) {
            break;
        }
        char path[path_buffer_size];
        copy_bounded(path, sizeof path, {entry_value(*e), e->value_length});
        if (!find_file(path)) {
            stop_for_file(path, "File does not exist");
            restore_mark();
            return;
        }
        std::uint64_t size = file_bytes(path);
        char target[path_buffer_size];
        backup_copy_path(path, target);
        if (target[0] == '\0') {
            stop_for_file(path, "File Name Error");
            restore_mark();
            return;
        }
        // The backup path lies in the project, and the copy would replace a
        // file of it.
        if (is_project_file(project_files, target)) {
            write_line(status_pane, "Warning %s-> %s %s\n", path,
                       "Copy Would Overwrite Project File", target);
            continue;
        }
        // A second file whose copy would land where an earlier one's did
        // would overwrite it, and a restore would then corrupt one of them.
        if (backup_copy_taken(path, target)) {
            write_line(status_pane, "Warning %s-> %s\n", path, "Same Backup Name");
            continue;
        }
        if (!needs_copy(e->stamp, target)) {
            continue;
        }
        if (backup_settings.backup_test) {
            std::uint64_t existing = find_result.size == 0 ? 0 : file_bytes(target);
            available += static_cast<long long>(existing) - static_cast<long long>(size);
            write_line(results_pane, "Test -> %s to %s  ...%u bytes. %lld available\n", path,
                       target, saturate(size), available);
            continue;
        }
        back_up_file(path, target, size);
    }
    // 6.
    end_backup();
}
