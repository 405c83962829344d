// Files and drives: reading existing files, finding files with their size,
// stamp and attributes, copying, deleting, creating directories, and the
// drive queries (free space, readiness). Handles are host file descriptors;
// every descriptor the layer opens is close-on-exec. Names go through
// translate_path (drives.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos/errors.h"
#include "platform/os2types.h"

using PHFILE = HFILE*;
using PHDIR = HDIR*;

// Last-write date and time as the file system packs them; local time,
// two-second units, years counted from 1980. Each converts to its 16-bit word.
struct FDATE {
    USHORT day : 5;
    USHORT month : 4;
    USHORT year : 7;
    constexpr operator USHORT() const {
        return static_cast<USHORT>(day | (month << 5) | (year << 9));
    }
};
struct FTIME {
    USHORT twosecs : 5;
    USHORT minutes : 6;
    USHORT hours : 5;
    constexpr operator USHORT() const {
        return static_cast<USHORT>(twosecs | (minutes << 5) | (hours << 11));
    }
};

// File attributes. A name beginning with '.' is hidden; what is neither a
// regular file nor a directory is a system file; a file without write
// permission is read-only; every regular file is archived.
constexpr ULONG FILE_NORMAL = 0x0000;
constexpr ULONG FILE_READONLY = 0x0001;
constexpr ULONG FILE_HIDDEN = 0x0002;
constexpr ULONG FILE_SYSTEM = 0x0004;
constexpr ULONG FILE_DIRECTORY = 0x0010;
constexpr ULONG FILE_ARCHIVED = 0x0020;

// Information levels.
constexpr ULONG FIL_STANDARD = 1;
constexpr ULONG FIL_STANDARDL = 11;  // as FIL_STANDARD, with 64-bit sizes
constexpr ULONG FSIL_ALLOC = 1;
constexpr ULONG FSAIL_QUERYNAME = 1;

// DosOpen: the only open the layer offers is an existing file, read-only,
// shared with everyone.
constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
constexpr ULONG FILE_EXISTED = 1;  // *pulAction after a successful open

// DosFindFirst: the one search handle the layer keeps.
constexpr HDIR HDIR_SYSTEM = 1;

constexpr ULONG DCPY_EXISTING = 0x0001;  // DosCopy replaces an existing target
// DosCopy writes into the file an existing target names, as an editor saves:
// through symbolic links, and in place when the file has other names too.
constexpr ULONG DCPY_KEEPLINKS = 0x0100;

constexpr ULONG FERR_DISABLEHARDERR = 0x0000;
constexpr ULONG FERR_ENABLEHARDERR = 0x0001;

constexpr ULONG CCHMAXPATHCOMP = 256;

struct FILESTATUS3 {
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONG cbFile;       // size in bytes, 4294967295 for anything larger
    ULONG cbFileAlloc;  // allocated bytes, saturating the same way
    ULONG attrFile;
};

// The same with the true sizes, for files of 4 GiB and more.
struct FILESTATUS3L {
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    std::int64_t cbFile;
    std::int64_t cbFileAlloc;
    ULONG attrFile;
};

struct FILEFINDBUF3 {
    ULONG oNextEntryOffset;  // 0: the only entry
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONG cbFile;
    ULONG cbFileAlloc;
    ULONG attrFile;
    UCHAR cchName;
    CHAR achName[CCHMAXPATHCOMP];
};

// Free space of a drive: bytes = units x sectors per unit x bytes per sector,
// a product that needs 64 bits. Only a file system of more than 4294967295
// blocks is answered in larger units, its counts rounded down.
struct FSALLOCATE {
    ULONG idFileSystem;
    ULONG cSectorUnit;
    ULONG cUnit;
    ULONG cUnitAvail;
    USHORT cbSector;
};

// Answer of DosQueryFSAttach: the device name and the file-system name follow
// the header, each NUL-terminated.
struct FSQBUFFER2 {
    USHORT iType;  // FSAT_LOCALDRV
    USHORT cbName;
    USHORT cbFSDName;
    USHORT cbFSAData;
    UCHAR szName[1];
    UCHAR szFSDName[1];
    UCHAR rgFSAData[1];
};
constexpr USHORT FSAT_LOCALDRV = 3;

// Writes all size bytes to the host descriptor fd, again after an
// interruption; false with errno set (ENOSPC for a write that took nothing)
// when it cannot.
bool write_all(int fd, const char* data, std::size_t size);

// A new version of a host file, written under a temporary name beside it and
// renamed over it once complete, so that the file is never seen half written.
struct FileReplacement {
    int fd = -1;            // the temporary file, open for writing; -1: none
    std::string temporary;  // its host path
    std::string target;     // the host path it is renamed to
};

// Creates the temporary file of a replacement of the host file target: named
// prefix (a host path beside target) followed by six letters or digits,
// owner-only until the caller sets its mode, closed on exec, and locked while
// it lives, taken under its directory's shared lock (see
// remove_dead_temporaries). False with errno set.
bool begin_replacement(const std::string& target, const std::string& prefix,
                       FileReplacement& replacement);
// Closes the temporary file and, when complete, renames it over the target;
// otherwise, or when the close or the rename fails, removes it. True when the
// target was replaced; false with errno set when the close or the rename
// failed (and errno as it was when complete is false).
bool finish_replacement(FileReplacement& replacement, bool complete);

// Opens the host file for writing, emptied, as a file only this user may
// read: created owner-only, never through a symbolic link, and without
// waiting (a FIFO there would hold the caller for ever). An existing file
// that is not a regular file of this user with one name only is left alone;
// one that is gets owner-only permissions first. The descriptor (closed on
// exec, writes waiting as usual), or -1.
int open_private_file(const char* host);

// Makes the host directory, mode 0700, when it is missing; true when it is
// then a directory (not a symbolic link) of this user that no one else may
// enter or write, so that what this user keeps there is his alone.
bool make_private_directory(const std::string& host);

// Opens an existing file for reading. fsOpenFlags must be
// OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW and fsOpenMode
// OPEN_ACCESS_READONLY with any share mode; anything else is
// ERROR_INVALID_PARAMETER. cbFile, ulAttribute and peaop2 are ignored. A
// FIFO's open waits until it has a writer.
APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PVOID peaop2);
// Reads up to cbRead bytes; *pcbActual is 0 at the end of a file or when every
// writer of a pipe has closed it. Waits while a pipe is empty.
APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET DosClose(HFILE hFile);
// FIL_STANDARD into a FILESTATUS3.
APIRET DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf);

// FIL_STANDARDL into a FILESTATUS3L for a file or directory, hidden and
// system entries included.
APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf);

// Finds the first entry, in ascending name order, that matches pszFileSpec
// (wild cards * and ? in the last component; "*.*" matches every name) and
// passes the attribute filter: hidden, system and directory entries are found
// only when flAttribute holds their bit. Only HDIR_SYSTEM and one entry at the
// level FIL_STANDARD are offered. ERROR_NO_MORE_FILES when nothing matches.
APIRET DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                    PULONG pcFileNames, ULONG ulInfoLevel);

// Copies a file. A target that is an existing directory receives the file
// under the source's name; an existing file is replaced only with
// DCPY_EXISTING. The copy is written under a temporary name beside the target,
// gets the source's last-write time, and is renamed into place; with verify on
// it is synced and read back before it replaces anything. The temporary file
// is locked while it lives, so that remove_dead_copies can tell it from one
// that a copy which died left behind. With DCPY_KEEPLINKS the copy goes to
// the file a symbolic link names and is renamed into place there; a file
// with several names is rewritten in place instead, after its room has been
// reserved, so that a full disk stops the copy before it changes a byte.
APIRET DosCopy(PCSZ pszSource, PCSZ pszTarget, ULONG ulOption);
// Removes from the directory (a drive path) the temporary files of DosCopy
// that copies which died left behind; those of copies still running stay.
void remove_dead_copies(PCSZ pszDirectory);
// Removes from the host directory the files named as is_temporary says that
// are regular, this user's, and locked by no live writer. A writer takes its
// lock on a new temporary file while it holds the directory's shared lock
// (lock_directory_for_temporary), and the sweep holds it exclusively, so that
// a file created a moment ago is never taken for a dead one.
void remove_dead_temporaries(const std::string& directory,
                             const std::function<bool(std::string_view)>& is_temporary);
// Whether name is one that mkostemp makes from prefix followed by XXXXXX:
// the prefix and six letters or digits.
bool is_temporary_name(std::string_view name, std::string_view prefix);
// The directory's shared lock for the creation of a temporary file: a
// descriptor to close once the file is locked, or -1 (then no lock is held
// and a sweep may run, which only matters on file systems without locks).
int lock_directory_for_temporary(const std::string& directory);
// A text that two paths share exactly when they name one file: the device
// and file number of an existing file, through its links, or else the host
// path with the links of its directory resolved. False for a path that
// cannot be translated.
bool file_identity(PCSZ path, std::string& identity);
// Deletes a file (not a directory; not a read-only file).
APIRET DosDelete(PCSZ pszFile);
// Creates one directory; its parent must exist. peaop2 is ignored.
APIRET DosCreateDir(PCSZ pszDirName, PVOID peaop2);

// Allocation figures of drive disknum (0 = current, 1 = A) at FSIL_ALLOC.
APIRET DosQueryFSInfo(ULONG disknum, ULONG ulInfoLevel, PVOID pBuf, ULONG cbBuf);
// Answers for a device name such as "A:" whether the drive is ready (mapped,
// its directory present and readable); ordinal must be 0.
APIRET DosQueryFSAttach(PCSZ pszDeviceName, ULONG ulOrdinal, ULONG ulFSAInfoLevel,
                        FSQBUFFER2* pfsqb, PULONG pcbBuffLength);
// Hard-error pop-ups do not exist here; the call is kept and does nothing.
APIRET DosError(ULONG error);
// The process-wide write verification that DosCopy honours.
APIRET DosQueryVerify(BOOL* pfVerifyOn);
APIRET DosSetVerify(BOOL fVerifyOn);
// Sleeps msec milliseconds; 0 gives up the processor once.
APIRET DosSleep(ULONG msec);

// The FDATE and FTIME of a host time stamp, in local time, clamped to
// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
void stamp_from_host_time(std::int64_t seconds, FDATE& date, FTIME& time);
// The allocation record for a file system of the given block size and block
// counts, saturating as FSALLOCATE describes.
FSALLOCATE allocation_from_blocks(std::uint64_t block_bytes, std::uint64_t blocks,
                                  std::uint64_t blocks_free);

// The whole of the host file into text, read straight into it (no buffer on
// the caller's stack); flags are added to the open (O_NOFOLLOW, say). False
// when it cannot be opened or a read fails.
bool read_whole_file(const std::string& host, std::string& text, int flags = 0);

// The line of a command file's text that begins at pos, without its line end
// and every CR before it (a makefile value that spans lines keeps its own
// CR LF, and the command file adds one more CR); pos moves past the line end.
std::string_view command_file_line(std::string_view text, std::size_t& pos);
