// The copy engine: backs up the files of the project file list that a scan
// has just extracted to the backup path, and restores single files from
// their backup copies, reporting each step in the panes. Owns the backup and
// restore options (backup_settings) and the owner of its message boxes.
#pragma once

#include <cstdint>

#include "make/file_lookup.h"
#include "platform/os2types.h"

// The backup and restore options; one instance for the program's life.
struct BackupSettings {
    char backup_path[260] = "A:";  // first character is the drive letter
    bool backup_test = true;
    bool backup_verify = false;
    bool copy_all = false;  // the Backup dialog shows the inverse as "Updated only"
    bool backup_all_files = false;
    bool restore_test = true;
    bool restore_verify = false;
    int restore_selection = 0;  // 0 Selected files, 1 Source files only, 2 All project files
};

extern BackupSettings backup_settings;

// The window that owns the engine's message boxes: the main window's client,
// which the dialogs set from their owner. 0 leaves them to the desktop.
extern HWND copy_box_owner;

// Free bytes on the drive that the path's first character names (either
// case), saturating at 4294967295; 0 when the drive cannot be queried.
ULONG free_bytes(const char* path);
// The same in 64 bits, which is what every decision compares.
std::uint64_t drive_free_bytes(const char* path);

// True when the drive of the path answers. After three failed tries, each
// followed by a "Please insert a disk" box, writes the STOP line, sets
// stop_requested and answers false.
bool check_drive(const char* path);

// Makes sure the directory of the file path exists by creating its last
// level when no file is found in it; true when a file was found or the
// directory was created.
bool ensure_directory(const char* path);

// Copies source over target with write verification on or off, writing the
// copy line or the STOP line. With keep_links the copy goes into the file
// that target names, so that its symbolic and hard links stay. True when
// stop_requested is clear afterwards.
bool copy_file(const char* source, const char* target, bool verify, bool keep_links = false);

// The directory (path_buffer_size bytes) that holds the backup copy of the
// project file at path: the backup path, and below the project root the
// file's directory under the root.
void backup_directory_for(const char* path, char* out);

// The backup copy path (path_buffer_size bytes) of the project file at path;
// empty when it cannot be formed.
void backup_copy_path(const char* path, char* out);

// True when a file of the given stamp must be copied to target: no target,
// copy all on, or the target older. find_result.size holds the target's size
// afterwards (0 when there is none).
bool needs_copy(FileStamp stamp, const char* target);

// True when an entry of the project file list before the one for path (all
// of them, when none is for path) has copy_path as its backup copy path too,
// so that the copy is not the file's own.
bool backup_copy_taken(const char* path, const char* copy_path);

// Restores the project file at path from its backup copy; reports, and sets
// stop_requested on a hard error.
void restore_file(const char* path);
// Frame a restore of many files: between them the project files' identities
// are taken once and each directory is cleared of dead copies once, not for
// every file restored.
void begin_restore();
void end_restore();

// Backs up every file of the project file list that the scan has just made,
// then goes back to the list mark.
void run_backup();
