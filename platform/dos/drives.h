// Drives and paths: the map from drive letters to host directories (read from
// OS2DRIVES, default "C=/"), the current drive and each drive's own current
// directory, and the translation of drive-letter paths to host paths with
// names looked up without regard to case. The state is process-wide and
// guarded, so any thread may call.
#pragma once

#include <string>

struct stat;

#include "platform/dos/errors.h"
#include "platform/os2types.h"

// The longest path the layer accepts: 259 characters (260 with the NUL).
constexpr ULONG CCHMAXPATH = 260;

// Answers the current drive (1 = A, 2 = B, ...) and a bit map of the mapped
// drives (bit 0 = A).
APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical);
// Copies the current directory of drive disknum (0 = the current drive) into
// pBuf without drive and leading backslash ("" for the root), NUL-terminated.
// ERROR_BUFFER_OVERFLOW sets *pcbBuf to the size needed.
APIRET DosQueryCurrentDir(ULONG disknum, BYTE* pBuf, PULONG pcbBuf);
// Makes pszDir the current directory of the drive it names (the current drive
// when it names none), without changing the current drive.
APIRET DosSetCurrentDir(PCSZ pszDir);
// What DosSetCurrentDir asks of dir, without making it current: NO_ERROR
// when it names a directory on a mapped drive that can be entered.
APIRET directory_can_be_entered(PCSZ dir);
// Makes drive disknum (1 = A) the current drive; the host working directory
// moves to that drive's current directory.
APIRET DosSetDefaultDisk(ULONG disknum);
// What DosSetDefaultDisk asks of a drive (letter in either case), without
// making it current: mapped, its root there and open to reading and entering.
bool drive_letter_ready(char letter);

// What a path names on the host, as translate_path finds it.
struct HostPath {
    std::string host;     // absolute host path
    char drive = 0;       // 'A'..'Z', or 0 for a host path outside every mapped root
    std::string rest;     // below the drive's root, components joined by '\' ("" for the root)
    bool exists = false;  // false: every directory exists but the last component does not
};

// Translates a drive path ("C:\SRC\A.C", "C:a.c", "\INC\x.h", "src\a.c") or a
// host path beginning with '/' to the host path. '\' and '/' both separate;
// "." and empty components are dropped and ".." goes up, never above the
// drive's root. A component that does not exist as written is looked up in its
// directory without regard to case (exact match first). Errors:
// ERROR_FILENAME_EXCED_RANGE (over 259 characters), ERROR_INVALID_NAME
// (control characters, or wild cards unless allow_wild), ERROR_INVALID_DRIVE
// (not a letter, or not mapped), ERROR_NOT_READY (the drive's directory is
// missing or unreadable), ERROR_PATH_NOT_FOUND (a missing directory on the way,
// or no known current directory for a relative name).
APIRET translate_path(PCSZ path, HostPath& out, bool allow_wild = false);
// The same, also filling status with the host's stat of an existing result,
// so that a caller does not ask the file system twice.
APIRET translate_path(PCSZ path, HostPath& out, bool allow_wild, struct stat& status);

// While the directory memory is on, translate_path opens the directory of
// each full drive path it answers directly once per thread and looks the
// last component up from there, so that the host does not walk the whole
// path again for every file; a name missing from such a directory is
// looked for in other spellings among its names as they were when the
// first name was missing there. A caller turns it on only while it can take
// the directories as they are: one that is renamed or replaced meanwhile
// is still seen as it was opened. Ending closes what the calling thread
// holds; other threads close theirs at their next look-up or when they end.
void begin_directory_memory();
void end_directory_memory();
// The number of the directory memory on now, different for every begin;
// 0 while it is off.
unsigned directory_memory_in_force();

// The host directory mapped to drive letter (either case); false when unmapped.
bool drive_host_root(char letter, std::string& root);
// The host directory of the drive's current directory; false when unmapped or
// its current directory is not known.
bool drive_host_current_dir(char letter, std::string& dir);
// The current drive's letter, 'A'..'Z'.
char current_drive_letter();
// The drive path of a host path: the mapped root that is its longest prefix,
// then the rest with '\' ("C:\" for a root itself); false when no root holds it.
bool drive_path_of_host(const std::string& host, std::string& drive_path);
