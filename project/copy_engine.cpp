/*
 * Copies project files to the backup path and back, as the file entries and backup_settings
 * direct. run_backup checks the drive, then takes each entry through the steps of finding the
 * file, working out its copy's path, skipping name clashes and files that are up to date, and
 * reporting or copying. restore_file works out the same path for one file and copies the other
 * way, so both depend on backup_copy_path giving the same answer. Failures travel through
 * stop_requested, which ends the loops. find_file leaves its answer in the shared find_result,
 * which must be read before the next search.
 */
#include "project/copy_engine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "language/diagnostics.h"
#include "language/shell.h"
#include "language/text_store.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/pm/dialog.h"
#include "platform/pm/window.h"
#include "project/project_scan.h"

BackupSettings backup_settings;
// Set by the dialogs as they open; owns the "Please insert a disk" boxes.
HWND copy_box_owner = 0;

namespace {

constexpr std::uint64_t ulong_max = 0xFFFFFFFFu;

// Holds a large count at 4294967295 where a plain cast would wrap: 4294967312 would turn into 16.
ULONG saturate(std::uint64_t value) {
    return static_cast<ULONG>(std::min(value, ulong_max));
}

// Appends one formatted line to a pane. Two paths and a message fit whole.
void write_line(PaneId pane, const char* format, ...) {
    char line[3 * path_buffer_size];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    append_output(pane, line);
}

// text needs no terminator, but out must hold path_buffer_size characters; longer text is cut.
void copy_bounded(char* out, const char* text, std::size_t length) {
    length = std::min<std::size_t>(length, path_buffer_size - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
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

// The free bytes and the size of the copy being replaced, added without
// wrapping.
std::uint64_t room_for(ULONG free, ULONG existing) {
    // In 32 bits, 4294967000 free and 1000 existing would add up to 704 and look like a full disk.
    // The old copy counts as room because the new one replaces it.
    return static_cast<std::uint64_t>(free) + existing;
}

// A backup in copy mode: waits for a disk with room for size
// bytes, then copies P to target.
void back_up_file(const char* path, const char* target, ULONG size, ULONG existing) {
    const char* backup_path = backup_settings.backup_path;
    ULONG free = free_bytes(backup_path);
    // Room equal to the size is not enough: a file of 100 bytes needs at least 101.
    while (!stop_requested && room_for(free, existing) <= size) {
        WinMessageBox(HWND_DESKTOP, copy_box_owner, "Please insert a disk", "No More Disk Space", 0,
                      MB_OK | MB_WARNING);
        check_drive(backup_path);
        if (!stop_requested) {
            // The disk may have been changed, so the figures of the previous one no longer hold.
            // existing stays 0 if the target is not on this disk.
            existing = 0;
            free = free_bytes(backup_path);
            if (find_file(target)) {
                existing = find_result.size;
            }
        }
    }
    // A wait that ended without a disk copies nothing: the drive is not there,
    // or has no room for the file.
    if (stop_requested) {
        return;
    }
    write_line(status_pane, "File -> %u bytes, %u available\n", size,
               saturate(room_for(free, existing)));
    // DosCopy does not create a missing directory, so this has to come first.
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

// Returns 0 for a path that does not begin with a drive letter and for a drive that cannot be
// queried, so a missing drive looks full.
ULONG free_bytes(const char* path) {
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    if (letter < 'A' || letter > 'Z') {
        return 0;
    }
    FSALLOCATE info = {};
    // With hard errors disabled, an empty drive gives a return code instead of a system popup. The
    // setting is put back before rc is examined, so every way out has it enabled.
    DosError(FERR_DISABLEHARDERR);
    APIRET rc =
        DosQueryFSInfo(static_cast<ULONG>(letter - 'A' + 1), FSIL_ALLOC, &info, sizeof info);
    DosError(FERR_ENABLEHARDERR);
    if (rc != NO_ERROR) {
        return 0;
    }
    // Widened before multiplying: 200000 units of 64 sectors of 512 bytes are 6553600000 bytes,
    // which a 32-bit product could not hold.
    return saturate(static_cast<std::uint64_t>(info.cUnitAvail) * info.cSectorUnit * info.cbSector);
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

// DosCreateDir makes one level, so the parent must already exist. Both callers ignore the result
// and let the copy that follows report a failure.
bool ensure_directory(const char* path) {
    const char* name = name_of(path);
    if (name == path) {
        return false;
    }
    char directory[path_buffer_size];
    // The length leaves out the backslash before the name: "A:\SRC\x.c" gives "A:\SRC".
    copy_bounded(directory, path, static_cast<std::size_t>(name - 1 - path));
    char pattern[path_buffer_size + 4];
    std::snprintf(pattern, sizeof pattern, "%s\\*.*", directory);
    // A pattern too long for a path buffer is not searched for; the code goes straight to creating
    // the directory.
    if (std::strlen(pattern) < path_buffer_size && find_file(pattern)) {
        return true;
    }
    return DosCreateDir(directory, nullptr) == NO_ERROR;
}

bool copy_file(const char* source, const char* target, bool verify) {
    // 1.
    BOOL current = FALSE;
    APIRET rc = DosQueryVerify(&current);
    // A failure to read or set the verify switch leaves rc set, which skips the copy and is
    // reported below like a copy error.
    if (rc == NO_ERROR && (current != FALSE) != verify) {
        rc = DosSetVerify(verify ? TRUE : FALSE);
    }
    // 2.
    if (rc == NO_ERROR) {
        write_line(results_pane, "copy %s to %s %s\n", source, target,
                   verify ? "and verify" : "no verify");
        // DCPY_EXISTING lets an existing target be replaced.
        rc = DosCopy(source, target, DCPY_EXISTING);
    }
    // 3.
    if (rc != NO_ERROR) {
        write_line(status_pane, "STOP - %s-> %s %d\n", target, "File Copy Error",
                   static_cast<int>(rc));
        stop_requested = 1;
    }
    // Answers from the flag and not from rc, so it is also false when a stop was requested
    // earlier.
    return !stop_requested;
}

// Puts the file's directory below the project root under the backup path. With root "C:\WORK" and
// backup path "A:", "C:\WORK\SRC\x.c" leaves "\SRC" and gives "A:\SRC". out must hold
// path_buffer_size characters.
void backup_directory_for(const char* path, char* out) {
    // 1.
    copy_bounded(out, backup_settings.backup_path, std::strlen(backup_settings.backup_path));
    // 2.
    if (!project_root_known || !starts_with_root(path)) {
        // A file outside the root goes directly into the backup directory.
        return;
    }
    const char* name = name_of(path);
    std::size_t directory_length = name == path ? 0 : static_cast<std::size_t>(name - 1 - path);
    std::size_t root_length = std::strlen(project_root);
    const char* below = path + std::min(directory_length, root_length);
    std::size_t below_length = directory_length > root_length ? directory_length - root_length : 0;
    std::size_t length = std::strlen(out);
    // A separator is added when the remainder brings none. With root "C:\", the file "C:\SRC\x.c"
    // leaves "SRC", which needs one.
    if (below_length == 0 || below[0] != '\\') {
        if (length + 1 < path_buffer_size) {
            out[length++] = '\\';
        }
    }
    below_length = std::min(below_length, path_buffer_size - 1 - length);
    std::memcpy(out + length, below, below_length);
    length += below_length;
    out[length] = '\0';
    // For a file in the root itself nothing follows the separator, so "A:\" goes back to "A:".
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

// Looks only at entries before the file's own, so the first of several files that share a copy
// path keeps it. With "A:" as backup path, D:\X\a.c and E:\Y\a.c, both outside the root, map to
// the same copy; the second is refused.
bool backup_copy_taken(const char* path, const char* copy_path) {
    EntryWalk walk;
    Entry* e = nullptr;
    char earlier[path_buffer_size];
    char earlier_copy[path_buffer_size];
    while (next_entry_of_kind(file_entry, walk, e)) {
        copy_bounded(earlier, entry_value(*e), e->value_length);
        // Reaching the file itself ends the search. A path listed twice therefore does not clash
        // with itself.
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

void restore_file(const char* path) {
    // 1-3.
    DosSleep(1);
    char source[path_buffer_size];
    backup_copy_path(path, source);
    if (source[0] == '\0') {
        stop_for_file(path, "File Name Error");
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
        // Answered before the search below, so test mode lists a file whether or not its copy
        // exists.
        write_line(results_pane, "Test -> %s to %s\n", source, path);
        return;
    }
    if (!find_file(source)) {
        // A missing copy is only a warning; stop_requested stays clear and the caller goes on to
        // the next file.
        write_line(status_pane, "Warning %s-> %s\n", source, "File Not Found");
        return;
    }
    ensure_directory(path);
    copy_file(source, path, backup_settings.restore_verify);
}

void run_backup() {
    const char* backup_path = backup_settings.backup_path;
    // 1-4.
    clear_pane(results_pane);
    check_drive(backup_path);
    // Kept in 64 bits, so that test mode's figure can go below 0 and show so.
    long long available = stop_requested ? 0 : free_bytes(backup_path);
    // 5.
    EntryWalk walk;
    Entry* e = nullptr;
    while (!stop_requested) {
        bool listed = next_entry_of_kind(file_entry, walk, e);
        DosSleep(1);
        // The flag is read again because it may have been set during the pause.
        if (stop_requested || !listed) {
            break;
        }
        char path[path_buffer_size];
        copy_bounded(path, entry_value(*e), e->value_length);
        if (!find_file(path)) {
            stop_for_file(path, "File does not exist");
            // These early exits bypass end_backup, so they must drop the extracted entries
            // themselves.
            restore_mark();
            return;
        }
        // Saved now, because needs_copy searches for the target and overwrites find_result.
        ULONG size = find_result.size;
        char target[path_buffer_size];
        backup_copy_path(path, target);
        if (target[0] == '\0') {
            stop_for_file(path, "File Name Error");
            restore_mark();
            return;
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
        ULONG existing = find_result.size;
        if (backup_settings.backup_test) {
            // The cast makes the subtraction signed. Replacing a 20-byte copy with a 14-byte file
            // raises the figure by 6, and a new 14-byte file lowers it by 14.
            available += static_cast<long long>(existing) - size;
            write_line(results_pane, "Test -> %s to %s  ...%u bytes. %lld available\n", path,
                       target, size, available);
            continue;
        }
        // A failed copy or an abandoned wait sets stop_requested, which ends the loop; the End
        // line is still written.
        back_up_file(path, target, size, existing);
    }
    // 6.
    end_backup();
}
