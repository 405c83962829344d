// Names resolved against the make's moving base directory, file look-ups and
// the last-write stamps that decide whether a rule is out of date. Owns
// base_path, last_stamp and the find result; the make, the project scans and
// the copy engine all resolve and find files through this module.
#pragma once

#include "platform/os2types.h"

// Paths are held in buffers of this size: 259 characters and a NUL.
constexpr ULONG path_buffer_size = 260;

// The directory names are resolved against: a drive letter and ':', then,
// unless it is a root, '\' and the directory path.
extern char base_path[path_buffer_size];

// What classify_path sees in a name.
enum PathKind : ULONG {
    not_a_file_name = 0,  // empty, a bare drive, . or .., or ending in '\'
    drive_path = 1,       // C:\INC\a.h or C:a.h: used unchanged
    relative_path = 2,    // .\a.c, ..\lib\b.lib, src\a.c, \INC\a.h
    plain_name = 3,       // main.c
};

// 0: no file; otherwise FDATE << 16 | FTIME, so stamps compare as unsigned
// numbers in time, to two seconds.
using FileStamp = ULONG;

// The stamp of the last read_file_stamp: during a rule, its target's stamp.
extern FileStamp last_stamp;

// What find_file reports of the first match; a failed search leaves it alone.
struct FindResult {
    ULONG size;  // bytes
    FileStamp stamp;
};
extern FindResult find_result;

// Looks for the first normal or archived file matching pattern (wild cards
// allowed); directories, hidden and system files never match. While the
// stamp memory is on (stamp_memory.h), each distinct pattern is searched
// once and its answer, found or not, is given again without asking the file
// system.
bool find_file(const char* pattern);
// The same search, always made on the file system: true with result filled
// when a file matches; a failed search leaves result alone.
bool search_file_system(const char* pattern, FindResult& result);

PathKind classify_path(const char* name);

// Writes base joined with name into out (path_buffer_size bytes). out is the
// empty text when name is no file name, or when the result would not fit.
void resolve_path(const char* base, const char* name, char* out);

// Writes the program's current drive and directory as a base into out
// (path_buffer_size bytes); false when the system cannot report them.
bool current_directory_path(char* out);

// Sets base_path to the program's current drive and directory; false when
// the system cannot report them.
bool set_base_to_current_directory();

// Sets last_stamp to the stamp of name resolved against base_path (0 when it
// does not exist). False only after a "File Name Error" STOP.
bool read_file_stamp(const char* name);

// Whether a rule of the running make may have found its target out of
// date; while it is false no target entry is flagged, so dependency_is_newer
// need not look one up. The make clears it as it begins and its rules set
// it; it is true at all other times.
extern bool target_rebuilt;

// True when the dependency name forces the target whose stamp last_stamp
// holds to be rebuilt; ends in a STOP when it is no file name, or when it is
// missing outside Make All and no earlier rule of this make rebuilds it.
bool dependency_is_newer(const char* name);

// Why the last dependency_is_newer answered true, the first that holds of:
// the dependency is newer than the target (target_missing when there is no
// target), an earlier rule of the make built it, Make All asks for it.
enum class NewerReason { not_newer, target_missing, dependency_newer, built_above, all_asked };
extern NewerReason last_newer_reason;
