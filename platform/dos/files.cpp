#include "platform/dos/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/fixed_fields.h"
#include "platform/dos/testing.h"

namespace {

// Held in 64 bits so that values are compared with it before they are narrowed to ULONG.
constexpr std::uint64_t ulong_max = 0xFFFFFFFFu;

// DosCopy reads this once as it starts copying, so a change made meanwhile affects the next copy
// and not the running one.
std::atomic<bool> verify_on{false};

// The test interface's faults; see testing.h.
std::mutex fault_lock;
// One list per drive letter, A first, guarded by fault_lock. An empty list leaves the host's real
// figures in place.
std::vector<long long> free_space_answers[26];
// Queries still to be let through before the failures counted below begin; also guarded by
// fault_lock.
int drive_query_skips[26] = {};
int drive_query_failures[26] = {};
// The number of bytes a copy may write before it fails; -1 means no fault is set.
std::atomic<long long> copy_fault_after{-1};
std::atomic<bool> damage_verified_copy{false};

// Clearing bit 0x20 folds lower case to upper: 'c' (0x63) becomes 'C' (0x43) and gives 2. A digit
// such as '1' becomes 0x11, falls outside the range and gives -1.
int drive_index(char letter) {
    char upper = static_cast<char>(letter & ~0x20);
    return upper >= 'A' && upper <= 'Z' ? upper - 'A' : -1;
}

// Write permission as the calling user has it, from the mode bits alone so
// that a lookup costs nothing beyond its stat (the user's ids are asked once).
bool writable(const struct stat& st) {
    static const uid_t user = geteuid();
    static const gid_t group = getegid();
    // For root, one write bit of any class is enough. A file of mode 0444 thus counts as read-only
    // here, even though the host would let root write to it.
    if (user == 0) {
        return st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH);
    }
    // The first class that fits decides, as on the host: an owner without the write bit is refused
    // even when others may write.
    if (st.st_uid == user) {
        return st.st_mode & S_IWUSR;
    }
    if (st.st_gid == group) {
        return st.st_mode & S_IWGRP;
    }
    return st.st_mode & S_IWOTH;
}

// What is neither a directory nor a regular file, such as a fifo or a device, is reported as a
// system file. A leading dot makes an entry hidden, so a caller that passes an empty name never
// gets that bit. Directories are not marked read-only, whatever their mode.
ULONG attributes_of(std::string_view name, const struct stat& st) {
    ULONG attributes = FILE_NORMAL;
    if (S_ISDIR(st.st_mode)) {
        attributes |= FILE_DIRECTORY;
    } else if (S_ISREG(st.st_mode)) {
        attributes |= FILE_ARCHIVED;
    } else {
        attributes |= FILE_SYSTEM;
    }
    if (!name.empty() && name[0] == '.') {
        attributes |= FILE_HIDDEN;
    }
    if (!S_ISDIR(st.st_mode) && !writable(st)) {
        attributes |= FILE_READONLY;
    }
    return attributes;
}

// The filter's low bits let hidden, system and directory entries through;
// its high byte names attributes an entry must have.
bool passes_filter(ULONG attributes, ULONG filter) {
    constexpr ULONG may_have = FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;
    ULONG must_have = (filter >> 8) & 0x37;
    return (attributes & may_have & ~filter) == 0 && (attributes & must_have) == must_have;
}

// A record's size field: the 32-bit ones saturate, the 64-bit ones are exact.
void set_bytes(ULONG& field, std::uint64_t bytes) {
    field = saturate(bytes);
}
void set_bytes(std::int64_t& field, std::uint64_t bytes) {
    field = static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX));
}

template <typename Record>
void fill_status(Record& record, std::string_view name, const struct stat& st) {
    // The host keeps no creation time; the last write stands in for it.
    stamp_from_host_time(st.st_mtime, record.fdateLastWrite, record.ftimeLastWrite);
    record.fdateCreation = record.fdateLastWrite;
    record.ftimeCreation = record.ftimeLastWrite;
    if (st.st_atime / 2 == st.st_mtime / 2) {
        record.fdateLastAccess = record.fdateLastWrite;
        record.ftimeLastAccess = record.ftimeLastWrite;
    } else {
        stamp_from_host_time(st.st_atime, record.fdateLastAccess, record.ftimeLastAccess);
    }
    set_bytes(record.cbFile, S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0);
    set_bytes(record.cbFileAlloc, static_cast<std::uint64_t>(st.st_blocks) * 512);
    record.attrFile = attributes_of(name, st);
}

// Runs without recursion by remembering only the latest star and where its match may resume. For
// "*.c" and "a.b.c", the first dot matches but 'c' fails against 'b'; the star then takes one more
// character at a time until ".c" meets the end of the name.
bool wild_match(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && lower_ascii(*pattern) == lower_ascii(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            // Lets the latest star swallow one more character and tries the rest of the pattern
            // again from there.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which can match nothing, may remain in the pattern.
    while (*pattern == '*') {
        ++pattern;
    }
    return *pattern == 0;
}

// "NAME.*" also matches a name without an extension, so "*.*" matches all.
bool name_matches(const std::string& pattern, const char* name) {
    if (wild_match(pattern.c_str(), name)) {
        return true;
    }
    // "MAKEFILE.*" is tried again as "MAKEFILE", and "*.*" as "*".
    std::size_t n = pattern.size();
    return n >= 2 && pattern.compare(n - 2, 2, ".*") == 0 &&
           wild_match(pattern.substr(0, n - 2).c_str(), name);
}

// Orders names without regard to ASCII case, with a name that begins another one first. Names that
// differ only in case fall back to byte order, so FILE.c comes before file.c and the order never
// depends on how the directory lists them.
bool name_before(const std::string& a, const std::string& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char x = lower_ascii(a[i]);
        char y = lower_ascii(b[i]);
        if (x != y) {
            // Compared as unsigned, so that bytes above 0x7F sort after the ASCII characters even
            // where char is signed.
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The view points into host, which must outlive it and stay unchanged meanwhile. For "/" it is
// empty.
std::string_view last_component(const std::string& host) {
    return std::string_view(host).substr(host.rfind('/') + 1);
}

// Expects an absolute path: "/a/b" gives "/a", and "/a" gives "/" rather than an empty string.
std::string parent_of(const std::string& host) {
    std::size_t slash = host.rfind('/');
    return slash == 0 ? "/" : host.substr(0, slash);
}

APIRET fill_find_entry(std::string_view name, const struct stat& st, PVOID pfindbuf, ULONG cbBuf) {
    // The buffer has to hold the record up to the name, the name and its NUL, not the full size of
    // the structure. Both limits are checked before anything is written, so an overflow leaves the
    // buffer untouched.
    if (name.size() >= CCHMAXPATHCOMP ||
        cbBuf < offsetof(FILEFINDBUF3, achName) + name.size() + 1) {
        return ERROR_BUFFER_OVERFLOW;
    }
    auto* entry = static_cast<FILEFINDBUF3*>(pfindbuf);
    // Zero marks the last record; one record is returned per call.
    entry->oNextEntryOffset = 0;
    fill_status(*entry, name, st);
    entry->cchName = static_cast<UCHAR>(name.size());
    std::memcpy(entry->achName, name.data(), name.size());
    entry->achName[name.size()] = 0;
    return NO_ERROR;
}

// Called with the errno of the failed step. Codes with no closer counterpart become
// ERROR_WRITE_FAULT.
APIRET error_of_write(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        default:
            return ERROR_WRITE_FAULT;
    }
}

// Codes not listed here, a refused permission among them, are reported as ERROR_ACCESS_DENIED.
APIRET error_of_open(int error) {
    switch (error) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        default:
            return ERROR_ACCESS_DENIED;
    }
}

// Reads until size bytes or the end; the count, or -1 on an error.
ssize_t read_full(int fd, char* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Copies source into the open temporary file and, with verify, syncs it and
// reads both back to compare.
APIRET copy_contents(int source, int copy, bool verify) {
    std::vector<char> buffer(1 << 16);
    std::vector<char> check(verify ? buffer.size() : 0);
    off_t offset = 0;
    for (;;) {
        ssize_t n = read_full(source, buffer.data(), buffer.size(), offset);
        if (n < 0) {
            return ERROR_READ_FAULT;
        }
        if (n == 0) {
            break;
        }
        // Takes the fault out and puts it back if this block does not reach it. With a fault at
        // 70000 and a file of 100000 bytes, the first block of 65536 goes through; the second
        // writes 70000 - 65536 = 4464 bytes and reports a full disk.
        long long fault = copy_fault_after.exchange(-1);
        if (fault >= 0 && fault < offset + n) {
            write_all(copy, buffer.data(), static_cast<std::size_t>(fault - offset));
            return ERROR_DISK_FULL;
        }
        copy_fault_after.store(fault);
        if (!write_all(copy, buffer.data(), static_cast<std::size_t>(n))) {
            return error_of_write(errno);
        }
        offset += n;
    }
    if (!verify) {
        return NO_ERROR;
    }
    // The data must be on the disk before the cached pages are dropped below, as dirty pages would
    // stay in the cache.
    if (fsync(copy) != 0) {
        return error_of_write(errno);
    }
    // An empty file has no byte to damage, so the flag stays set for a later verified copy.
    if (offset > 0 && damage_verified_copy.exchange(false)) {
        char first = 0;
        if (pread(copy, &first, 1, 0) == 1) {
            // The exclusive or with a nonzero value changes the byte whatever it was, so the
            // comparison is bound to find a difference.
            first = static_cast<char>(first ^ 0x55);
            if (pwrite(copy, &first, 1, 0) != 1) {
                return error_of_write(errno);
            }
        }
    }
    // Drop the cached pages so that the comparison reads what reached the disk.
    posix_fadvise(copy, 0, 0, POSIX_FADV_DONTNEED);
    for (off_t at = 0; at < offset;) {
        ssize_t a = read_full(source, buffer.data(), buffer.size(), at);
        ssize_t b = read_full(copy, check.data(), check.size(), at);
        // The test for a <= 0 comes first: it ends the loop when the source has shrunk or cannot
        // be read, and keeps a negative count from reaching memcmp as a huge size.
        if (a <= 0 || a != b ||
            std::memcmp(buffer.data(), check.data(), static_cast<std::size_t>(a)) != 0) {
            return ERROR_WRITE_FAULT;
        }
        at += a;
    }
    return NO_ERROR;
}

// The target after DosCopy's rule: an existing directory receives the file
// under the source's name.
APIRET copy_target(PCSZ pszTarget, const std::string& source_name, HostPath& target) {
    APIRET rc = translate_path(pszTarget, target);
    if (rc != NO_ERROR) {
        return rc;
    }
    struct stat st;
    // A target that is missing or is no directory stays as it was named.
    if (!target.exists || stat(target.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return NO_ERROR;
    }
    // For a drive's root rest is empty and the text becomes "D:\\Main.c" with two backslashes;
    // translate_path drops the empty component between them.
    std::string inside =
        target.drive ? std::string(1, target.drive) + ":\\" + target.rest + "\\" + source_name
                     : target.host + "/" + source_name;
    // The second translation finds a file already there under another case, so the copy replaces
    // it instead of adding a second spelling.
    return translate_path(inside.c_str(), target);
}

}  // namespace

// Opens without O_TRUNC, so that a file which fails the checks below keeps its contents.
// O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps a fifo from
// holding up the open. The caller owns the descriptor returned.
int open_private_file(const char* host) {
    int fd = open(host, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat status;
    // The order counts: the first tests only look, and the changes come after them. A link count
    // of 1 shows that no other name shares the file, fchmod narrows the mode of a file that
    // existed before, F_SETFL makes writes block again, and the truncation comes last.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
        status.st_nlink != 1 || fchmod(fd, S_IRUSR | S_IWUSR) != 0 || fcntl(fd, F_SETFL, 0) != 0 ||
        ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool make_private_directory(const std::string& host) {
    mkdir(host.c_str(), 0700);
    struct stat status;
    return lstat(host.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == geteuid() && (status.st_mode & 0077) == 0;
}

// Goes on after short writes and interrupted calls. On false, errno tells the cause, which callers
// here hand to error_of_write.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                // A write of no bytes sets no errno, so one is supplied; error_of_write turns it
                // into ERROR_DISK_FULL.
                errno = ENOSPC;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// The stamps of the last seconds converted on this thread while a
// directory memory was on, by second. localtime_r holds a lock of the
// whole process, so threads searching at once would queue on it for every
// file; within one directory memory (a make) the zone does not change, so
// the same second gives the same stamp, and files written together share
// their seconds.
struct KnownStamp {
    unsigned memory;  // the directory memory it was converted under; 0: none
    std::int64_t seconds;
    FDATE date;
    FTIME time;
};
constexpr std::size_t known_stamps = 64;  // a power of two
// One table per thread needs no lock. It starts zeroed, and memory 0 is never taken as a match.
thread_local KnownStamp known[known_stamps];

// Mixes higher bits into the slot number, so times 64 seconds apart do not all meet in one slot: 0
// goes to slot 0 and 64 to slot 1. The value is made unsigned first, because times before 1970 are
// negative.
KnownStamp& known_slot(std::int64_t seconds) {
    auto n = static_cast<std::uint64_t>(seconds);
    return known[(n ^ n >> 6 ^ n >> 12) & (known_stamps - 1)];
}

void convert_host_time(std::int64_t seconds, FDATE& date, FTIME& time);

}  // namespace

void stamp_from_host_time(std::int64_t seconds, FDATE& date, FTIME& time) {
    unsigned memory = directory_memory_in_force();
    KnownStamp& slot = known_slot(seconds);
    // A new directory memory has a new number, so older entries stop matching by themselves and
    // the table needs no clearing.
    if (memory != 0 && slot.memory == memory && slot.seconds == seconds) {
        date = slot.date;
        time = slot.time;
        return;
    }
    convert_host_time(seconds, date, time);
    if (memory != 0) {
        // Overwrites what the slot held; a second that lost its place is simply converted again.
        slot = {memory, seconds, date, time};
    }
}

namespace {

// The date keeps the year as an offset from 1980 in seven bits, which covers 1980 to 2107. Times
// outside that span are moved to its nearest end instead of wrapping into a wrong year.
void convert_host_time(std::int64_t seconds, FDATE& date, FTIME& time) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    int year = 1980;
    if (localtime_r(&t, &local)) {
        year = local.tm_year + 1900;
    }
    if (year < 1980) {
        local = std::tm{};
        local.tm_mday = 1;
        year = 1980;
    } else if (year > 2107) {
        local = std::tm{};
        local.tm_mon = 11;
        local.tm_mday = 31;
        local.tm_hour = 23;
        local.tm_min = 59;
        // 58 is the last second that steps of two can express.
        local.tm_sec = 58;
        year = 2107;
    }
    date.day = static_cast<USHORT>(local.tm_mday);
    date.month = static_cast<USHORT>(local.tm_mon + 1);
    date.year = static_cast<USHORT>(year - 1980);
    // A leap second, 60, is taken as 59 and gives 29, the highest step of a minute; 37 gives 18.
    time.twosecs = static_cast<USHORT>(std::min(local.tm_sec, 59) / 2);
    time.minutes = static_cast<USHORT>(local.tm_min);
    time.hours = static_cast<USHORT>(local.tm_hour);
}

}  // namespace

FSALLOCATE allocation_from_blocks(std::uint64_t block_bytes, std::uint64_t blocks,
                                  std::uint64_t blocks_free) {
    FSALLOCATE out{};
    blocks_free = std::min(blocks_free, blocks);
    // Larger units until the counts fit their fields; what a unit cannot
    // hold whole is left out, so the free space is never overstated.
    while (blocks > ulong_max && block_bytes <= ulong_max / 2) {
        block_bytes *= 2;
        blocks /= 2;
        blocks_free /= 2;
    }
    if (block_bytes % 512 == 0) {
        out.cbSector = 512;
        out.cSectorUnit = saturate(block_bytes / 512);
    } else if (block_bytes <= 0xFFFF) {
        out.cbSector = static_cast<USHORT>(block_bytes);
        out.cSectorUnit = 1;
    } else {
        out.cbSector = 1;
        out.cSectorUnit = saturate(block_bytes);
    }
    out.cUnit = saturate(blocks);
    out.cUnitAvail = saturate(blocks_free);
    return out;
}

// Returns true only when the end was reached; after a failed read, text holds what came before it.
// The caller's flags are added to those of the open.
bool read_whole_file(const std::string& host, std::string& text, int flags) {
    int fd = open(host.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | flags);
    if (fd < 0) {
        return false;
    }
    // One read takes a file that is as large as it says, and the read after
    // it finds the end.
    struct stat status;
    // Some files, such as those under /proc, report a size of 0 and are read in pieces of 65536
    // bytes.
    std::size_t chunk = fstat(fd, &status) == 0 && status.st_size > 0
                            ? static_cast<std::size_t>(status.st_size) + 1
                            : 65536;
    text.clear();
    ssize_t got = 0;
    for (;;) {
        std::size_t used = text.size();
        text.resize(used + chunk);
        got = read(fd, text.data() + used, chunk);
        // Cuts the text back to what was really read; a failed read adds nothing.
        text.resize(used + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
    }
    close(fd);
    return got == 0;
}

// Takes the line at pos without its line end and moves pos past it. For "a\r\nb" the calls give
// "a" with pos 3, then "b" with pos 5, one past the size of 4, because the last line counts as
// ended too. A caller must therefore stop once pos reaches the size; the view lives no longer than
// text.
std::string_view command_file_line(std::string_view text, std::size_t& pos) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
        end = text.size();
    }
    std::size_t length = end - pos;
    while (length > 0 && text[pos + length - 1] == '\r') {
        --length;
    }
    std::string_view line = text.substr(pos, length);
    pos = end + 1;
    return line;
}

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG, ULONG, ULONG fsOpenFlags,
               ULONG fsOpenMode, PVOID) {
    if (!phf || !pulAction) {
        return ERROR_INVALID_PARAMETER;
    }
    if (fsOpenFlags != (OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW) ||
        (fsOpenMode & 0x7) != OPEN_ACCESS_READONLY) {
        return ERROR_INVALID_PARAMETER;
    }
    HostPath path;
    APIRET rc = translate_path(pszFileName, path);
    if (rc != NO_ERROR) {
        return rc;
    }
    if (!path.exists) {
        return ERROR_FILE_NOT_FOUND;
    }
    // A FIFO is opened as the reader of a pipe: the open waits for its
    // writer, where a reader that did not wait would meet the end at once.
    int fd = -1;
    do {
        fd = open(path.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return error_of_open(errno);
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return ERROR_ACCESS_DENIED;
    }
    *phf = static_cast<HFILE>(fd);
    *pulAction = FILE_EXISTED;
    return NO_ERROR;
}

APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
    if (!pBuffer || !pcbActual) {
        return ERROR_INVALID_PARAMETER;
    }
    *pcbActual = 0;
    int fd = static_cast<int>(hFile);
    struct stat st;
    // Serves both as the check of the handle and as the source of the file type that ends the loop
    // below.
    if (fstat(fd, &st) != 0) {
        return ERROR_INVALID_HANDLE;
    }
    char* data = static_cast<char*>(pBuffer);
    ULONG done = 0;
    // A file is read to the count asked for; a pipe answers what it holds.
    while (done < cbRead) {
        ssize_t n = read(fd, data + done, cbRead - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *pcbActual = done;
            return errno == EBADF ? ERROR_INVALID_HANDLE : ERROR_READ_FAULT;
        }
        done += static_cast<ULONG>(n);
        // Anything but a regular file is read once, since waiting for the full count could block
        // on a pipe whose writer has paused.
        if (n == 0 || !S_ISREG(st.st_mode)) {
            break;
        }
    }
    *pcbActual = done;
    return NO_ERROR;
}

APIRET DosClose(HFILE hFile) {
    // On Linux the descriptor is released even when close is interrupted. A second try could close
    // one that another thread has just been given.
    return close(static_cast<int>(hFile)) == 0 || errno == EINTR ? NO_ERROR : ERROR_INVALID_HANDLE;
}

namespace {

// What every information query asks of its level and buffer.
APIRET check_info_request(ULONG level, ULONG offered_level, PVOID info, ULONG size,
                          std::size_t needed) {
    if (level != offered_level) {
        return ERROR_INVALID_LEVEL;
    }
    if (!info) {
        return ERROR_INVALID_PARAMETER;
    }
    return size < needed ? ERROR_BUFFER_OVERFLOW : NO_ERROR;
}

}  // namespace

APIRET DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf) {
    APIRET rc =
        check_info_request(ulInfoLevel, FIL_STANDARD, pInfo, cbInfoBuf, sizeof(FILESTATUS3));
    if (rc != NO_ERROR) {
        return rc;
    }
    struct stat st;
    if (fstat(static_cast<int>(hf), &st) != 0) {
        return ERROR_INVALID_HANDLE;
    }
    fill_status(*static_cast<FILESTATUS3*>(pInfo), std::string(), st);
    return NO_ERROR;
}

APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf) {
    APIRET rc =
        check_info_request(ulInfoLevel, FIL_STANDARDL, pInfo, cbInfoBuf, sizeof(FILESTATUS3L));
    if (rc != NO_ERROR) {
        return rc;
    }
    HostPath path;
    struct stat st;
    rc = translate_path(pszPathName, path, false, st);
    if (rc != NO_ERROR) {
        return rc;
    }
    if (!path.exists) {
        return ERROR_FILE_NOT_FOUND;
    }
    fill_status(*static_cast<FILESTATUS3L*>(pInfo), last_component(path.host), st);
    return NO_ERROR;
}

// Answers at most one entry, the first in name order that passes the filter, and opens no search
// to be continued. The checks come first, and the count is zeroed before the look-up, so failures
// after that point report no entries.
APIRET DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                    PULONG pcFileNames, ULONG ulInfoLevel) {
    if (!phdir || !pfindbuf || !pcFileNames || *pcFileNames == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    if (*phdir != HDIR_SYSTEM) {
        return ERROR_INVALID_HANDLE;
    }
    if (ulInfoLevel != FIL_STANDARD) {
        return ERROR_INVALID_LEVEL;
    }
    *pcFileNames = 0;
    // Kept between calls, so that its texts keep their room: a make asks for
    // many thousands of files.
    static thread_local HostPath path;
    struct stat st;
    APIRET rc = translate_path(pszFileSpec, path, true, st);
    if (rc != NO_ERROR) {
        return rc;
    }
    std::string_view last = last_component(path.host);
    // Without wild cards the directory is not read at all; the stat that translate_path filled in
    // is enough.
    if (last.find('*') == std::string_view::npos && last.find('?') == std::string_view::npos) {
        // A root has no name of its own to report, so it is never found as an entry.
        bool root = last.empty() || (path.drive != 0 && path.rest.empty());
        // The test of exists must stay in front, because st is filled for an existing file only.
        if (!path.exists || root || !passes_filter(attributes_of(last, st), flAttribute)) {
            return ERROR_NO_MORE_FILES;
        }
        rc = fill_find_entry(last, st, pfindbuf, cbBuf);
        *pcFileNames = rc == NO_ERROR ? 1 : 0;
        return rc;
    }
    std::string pattern(last);
    std::string dir = parent_of(path.host);
    DIR* listing = opendir(dir.c_str());
    if (!listing) {
        return ERROR_PATH_NOT_FOUND;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
            name_matches(pattern, entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(listing);
    // The host lists names in no fixed order; sorting makes the answer the same on each run.
    std::sort(names.begin(), names.end(), name_before);
    for (const std::string& name : names) {
        std::string host = dir == "/" ? "/" + name : dir + "/" + name;
        // A name whose stat fails, such as a link that leads nowhere or a file just removed, is
        // passed over.
        if (stat(host.c_str(), &st) == 0 && passes_filter(attributes_of(name, st), flAttribute)) {
            rc = fill_find_entry(name, st, pfindbuf, cbBuf);
            *pcFileNames = rc == NO_ERROR ? 1 : 0;
            // A buffer too small for this name ends the search as well; later names are not tried
            // in its place.
            return rc;
        }
    }
    return ERROR_NO_MORE_FILES;
}

namespace {

// DosCopy's temporary files: this prefix and what mkostemp puts after it.
constexpr std::string_view copy_prefix = ".tlvcopy-";

bool is_copy_temporary(std::string_view name) {
    return is_temporary_name(name, copy_prefix);
}

// The file a host path names once its symbolic links are followed, also
// when the last link names a file that is not there yet; false for a loop or
// a link that cannot be read.
bool follow_links(std::string path, std::string& file) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            file = path;
            return true;
        }
        char link[PATH_MAX];
        ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n < 0) {
            return false;
        }
        link[n] = '\0';
        path = link[0] == '/' ? std::string(link) : parent_of(path) + "/" + link;
    }
    return false;
}

// Gives the copy the source's access and last-write times.
APIRET take_times_of(const struct stat& source_stat, int copy) {
    struct timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
    return futimens(copy, times) == 0 ? NO_ERROR : error_of_write(errno);
}

// Writes the copy into the temporary file and renames it over the target.
APIRET copy_by_rename(int in, const struct stat& source_stat, const std::string& target,
                      mode_t mode, bool verify) {
    FileReplacement copy;
    if (!begin_replacement(target, parent_of(target) + "/" + std::string(copy_prefix), copy)) {
        return error_of_write(errno);
    }
    APIRET rc = copy_contents(in, copy.fd, verify);
    if (rc == NO_ERROR) {
        fchmod(copy.fd, mode);
        rc = take_times_of(source_stat, copy.fd);
    }
    if (!finish_replacement(copy, rc == NO_ERROR) && rc == NO_ERROR) {
        rc = error_of_write(errno);
    }
    return rc;
}

// Rewrites a file that has several names in place, so that every name keeps
// it. Its room is reserved first where the file system can, so that a full
// disk ends the copy before the file has changed.
APIRET copy_in_place(int in, const struct stat& source_stat, const std::string& target,
                     bool verify) {
    int out = open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (out < 0) {
        return error_of_open(errno);
    }
    APIRET rc = NO_ERROR;
    if (source_stat.st_size > 0 &&
        fallocate(out, FALLOC_FL_KEEP_SIZE, 0, source_stat.st_size) != 0 && errno != EOPNOTSUPP) {
        rc = error_of_write(errno);
    }
    if (rc == NO_ERROR) {
        rc = copy_contents(in, out, verify);
    }
    if (rc == NO_ERROR &&
        (ftruncate(out, source_stat.st_size) != 0 || (verify && fsync(out) != 0))) {
        rc = error_of_write(errno);
    }
    if (rc == NO_ERROR) {
        rc = take_times_of(source_stat, out);
    }
    if (close(out) != 0 && rc == NO_ERROR) {
        rc = error_of_write(errno);
    }
    return rc;
}

}  // namespace

APIRET DosCopy(PCSZ pszSource, PCSZ pszTarget, ULONG ulOption) {
    HostPath source;
    APIRET rc = translate_path(pszSource, source);
    if (rc != NO_ERROR) {
        return rc;
    }
    struct stat source_stat;
    if (!source.exists || stat(source.host.c_str(), &source_stat) != 0) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (!S_ISREG(source_stat.st_mode)) {
        return ERROR_ACCESS_DENIED;
    }
    HostPath target;
    rc = copy_target(pszTarget, std::string(last_component(source.host)), target);
    if (rc != NO_ERROR) {
        return rc;
    }
    std::string file = target.host;
    if ((ulOption & DCPY_KEEPLINKS) && !follow_links(target.host, file)) {
        return ERROR_ACCESS_DENIED;
    }
    struct stat target_stat;
    bool replaces = stat(file.c_str(), &target_stat) == 0;
    if (replaces &&
        (!(ulOption & DCPY_EXISTING) || !S_ISREG(target_stat.st_mode) || !writable(target_stat))) {
        return ERROR_ACCESS_DENIED;
    }
    int in = open(source.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in < 0) {
        return error_of_open(errno);
    }
    bool verify = verify_on.load();
    bool keep_links = (ulOption & DCPY_KEEPLINKS) && replaces;
    if (keep_links && target_stat.st_nlink > 1) {
        rc = copy_in_place(in, source_stat, file, verify);
    } else {
        mode_t mode = (keep_links ? target_stat.st_mode : source_stat.st_mode) & 0777;
        rc = copy_by_rename(in, source_stat, file, mode, verify);
    }
    close(in);
    if (rc == NO_ERROR && verify) {
        int dir = open(parent_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
    }
    return rc;
}

bool begin_replacement(const std::string& target, const std::string& prefix,
                       FileReplacement& replacement) {
    replacement.target = target;
    replacement.temporary = prefix + "XXXXXX";
    int guard = lock_directory_for_temporary(parent_of(replacement.temporary));
    replacement.fd = mkostemp(replacement.temporary.data(), O_CLOEXEC);
    int error = errno;
    if (replacement.fd >= 0) {
        flock(replacement.fd, LOCK_EX | LOCK_NB);
    }
    if (guard >= 0) {
        close(guard);
    }
    errno = error;
    return replacement.fd >= 0;
}

bool finish_replacement(FileReplacement& replacement, bool complete) {
    if (replacement.fd < 0) {
        return false;
    }
    // The close gives the file's own lock up: the directory's shared lock,
    // held until the rename, keeps a sweep from taking it for dead meanwhile.
    int error = errno;
    int guard = lock_directory_for_temporary(parent_of(replacement.temporary));
    errno = error;
    bool replaced = close(replacement.fd) == 0 && complete &&
                    rename(replacement.temporary.c_str(), replacement.target.c_str()) == 0;
    replacement.fd = -1;
    error = errno;
    if (!replaced) {
        unlink(replacement.temporary.c_str());
    }
    if (guard >= 0) {
        close(guard);
    }
    errno = error;
    return replaced;
}

bool is_temporary_name(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) {
        return false;
    }
    return std::all_of(
        name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
}

int lock_directory_for_temporary(const std::string& directory) {
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_SH) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void remove_dead_temporaries(const std::string& directory,
                             const std::function<bool(std::string_view)>& is_temporary) {
    DIR* listing = opendir(directory.c_str());
    if (!listing) {
        return;
    }
    int at = dirfd(listing);
    // Without the directory's lock a file just made could not be told from a
    // dead one, so nothing is removed.
    if (flock(at, LOCK_EX) != 0) {
        closedir(listing);
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        if (!is_temporary(entry->d_name)) {
            continue;
        }
        int fd = openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat opened {};
        struct stat named {};
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            unlinkat(at, entry->d_name, 0);
        }
        close(fd);
    }
    closedir(listing);
}

void remove_dead_copies(PCSZ pszDirectory) {
    HostPath directory;
    if (translate_path(pszDirectory, directory) == NO_ERROR && directory.exists) {
        remove_dead_temporaries(directory.host, is_copy_temporary);
    }
}

bool file_identity(PCSZ path, std::string& identity) {
    HostPath host;
    if (translate_path(path, host) != NO_ERROR) {
        return false;
    }
    struct stat st;
    if (host.exists && stat(host.host.c_str(), &st) == 0) {
        identity = "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        return true;
    }
    char directory[PATH_MAX];
    if (!realpath(parent_of(host.host).c_str(), directory)) {
        return false;
    }
    // Names are looked up without regard to case, so a file that is not
    // there yet is the same whatever the case it is written in.
    std::string name(last_component(host.host));
    std::transform(name.begin(), name.end(), name.begin(), lower_ascii);
    identity = "path " + std::string(directory) + "/" + name;
    return true;
}

APIRET DosDelete(PCSZ pszFile) {
    HostPath path;
    APIRET rc = translate_path(pszFile, path);
    if (rc != NO_ERROR) {
        return rc;
    }
    struct stat st;
    // lstat judges a symbolic link itself, not what it points to, just as unlink removes the link.
    if (!path.exists || lstat(path.host.c_str(), &st) != 0) {
        return ERROR_FILE_NOT_FOUND;
    }
    // The host deletes a read-only file if the directory is writable, so the OS/2 refusal has to
    // be made here.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !writable(st))) {
        return ERROR_ACCESS_DENIED;
    }
    return unlink(path.host.c_str()) == 0 ? NO_ERROR : error_of_write(errno);
}

APIRET DosCreateDir(PCSZ pszDirName, PVOID) {
    HostPath path;
    APIRET rc = translate_path(pszDirName, path);
    if (rc != NO_ERROR) {
        return rc;
    }
    // An existing entry of whatever kind, a plain file included, is refused the same way.
    if (path.exists) {
        return ERROR_ACCESS_DENIED;
    }
    if (mkdir(path.host.c_str(), 0777) == 0) {
        return NO_ERROR;
    }
    return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : error_of_write(errno);
}

APIRET DosQueryFSInfo(ULONG disknum, ULONG ulInfoLevel, PVOID pBuf, ULONG cbBuf) {
    if (ulInfoLevel != FSIL_ALLOC) {
        return ERROR_INVALID_LEVEL;
    }
    if (!pBuf) {
        return ERROR_INVALID_PARAMETER;
    }
    if (cbBuf < sizeof(FSALLOCATE)) {
        return ERROR_BUFFER_OVERFLOW;
    }
    ULONG current = 0;
    ULONG logical = 0;
    DosQueryCurrentDisk(&current, &logical);
    ULONG drive = disknum == 0 ? current : disknum;
    std::string root;
    // The number is checked before it is turned into a letter; 3 becomes 'C'.
    if (drive > 26 || !drive_host_root(static_cast<char>('A' + drive - 1), root)) {
        return ERROR_INVALID_DRIVE;
    }
    struct statvfs vfs;
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || statvfs(root.c_str(), &vfs) != 0) {
        return ERROR_NOT_READY;
    }
    // f_frsize is the unit in which the block counts are given, and f_bavail leaves out the blocks
    // reserved for privileged users.
    FSALLOCATE info = allocation_from_blocks(vfs.f_frsize, vfs.f_blocks, vfs.f_bavail);
    {
        std::lock_guard<std::mutex> hold(fault_lock);
        std::vector<long long>& answers = free_space_answers[drive - 1];
        if (!answers.empty()) {
            auto bytes = static_cast<std::uint64_t>(std::max(answers.front(), 0LL));
            // Counted in blocks of one byte, with a total of at least 1, so that an answer of 0
            // describes a full disk and not one without any size.
            info = allocation_from_blocks(1, std::max<std::uint64_t>(bytes, 1), bytes);
            // The last answer stays: after 500 and 100 are set, the queries give 500, 100, 100 and
            // so on.
            if (answers.size() > 1) {
                answers.erase(answers.begin());
            }
        }
    }
    // Set after the test answers, since those replace the whole record.
    info.idFileSystem = static_cast<ULONG>(vfs.f_fsid);
    *static_cast<FSALLOCATE*>(pBuf) = info;
    return NO_ERROR;
}

APIRET DosQueryFSAttach(PCSZ pszDeviceName, ULONG, ULONG ulFSAInfoLevel, FSQBUFFER2* pfsqb,
                        PULONG pcbBuffLength) {
    if (ulFSAInfoLevel != FSAIL_QUERYNAME) {
        return ERROR_INVALID_LEVEL;
    }
    if (!pszDeviceName || !pfsqb || !pcbBuffLength) {
        return ERROR_INVALID_PARAMETER;
    }
    // Looks at no more than three characters, enough to tell "C:" from anything longer.
    if (strnlen(pszDeviceName, 3) != 2 || pszDeviceName[1] != ':') {
        return ERROR_INVALID_DRIVE;
    }
    std::string root;
    if (!drive_host_root(pszDeviceName[0], root)) {
        return ERROR_INVALID_DRIVE;
    }
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        access(root.c_str(), R_OK | X_OK) != 0) {
        return ERROR_NOT_READY;
    }
    {
        std::lock_guard<std::mutex> hold(fault_lock);
        int index = drive_index(pszDeviceName[0]);
        // With a skip of 2 and a count of 1, two queries succeed, the third fails and later ones
        // succeed again.
        if (drive_query_skips[index] > 0) {
            --drive_query_skips[index];
        } else if (drive_query_failures[index] > 0) {
            --drive_query_failures[index];
            return ERROR_NOT_READY;
        }
    }
    static const char file_system[] = "HOST";
    char device[3] = {static_cast<char>(pszDeviceName[0] & ~0x20), ':', 0};
    // Beyond the fixed part this takes three bytes for the device, five for the name with its NUL
    // and one closing zero, nine in all.
    ULONG needed =
        static_cast<ULONG>(offsetof(FSQBUFFER2, szName) + sizeof device + sizeof file_system + 1);
    if (*pcbBuffLength < needed) {
        *pcbBuffLength = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    pfsqb->iType = FSAT_LOCALDRV;
    // The lengths leave out the NULs, though the texts below are stored with them, so the second
    // text starts cbName + 1 bytes after the first.
    pfsqb->cbName = 2;
    pfsqb->cbFSDName = sizeof file_system - 1;
    pfsqb->cbFSAData = 0;
    UCHAR* text = reinterpret_cast<UCHAR*>(pfsqb) + offsetof(FSQBUFFER2, szName);
    std::memcpy(text, device, sizeof device);
    std::memcpy(text + sizeof device, file_system, sizeof file_system);
    text[sizeof device + sizeof file_system] = 0;
    *pcbBuffLength = needed;
    return NO_ERROR;
}

// Takes any setting and succeeds without changing anything.
APIRET DosError(ULONG) {
    return NO_ERROR;
}

APIRET DosQueryVerify(BOOL* pfVerifyOn) {
    if (!pfVerifyOn) {
        return ERROR_INVALID_PARAMETER;
    }
    *pfVerifyOn = verify_on.load() ? TRUE : FALSE;
    return NO_ERROR;
}

APIRET DosSetVerify(BOOL fVerifyOn) {
    // Values other than TRUE and FALSE are refused and leave the switch as it was.
    if (fVerifyOn != TRUE && fVerifyOn != FALSE) {
        return ERROR_INVALID_PARAMETER;
    }
    verify_on.store(fVerifyOn == TRUE);
    return NO_ERROR;
}

APIRET DosSleep(ULONG msec) {
    if (msec == 0) {
        // A sleep of zero gives up the rest of the time slice without waiting.
        sched_yield();
        return NO_ERROR;
    }
    // 1500 becomes 1 second and 500000000 nanoseconds, which keeps the nanoseconds below the full
    // second nanosleep requires.
    struct timespec left = {static_cast<time_t>(msec / 1000),
                            static_cast<long>(msec % 1000) * 1000000L};
    // nanosleep writes the time still to go back into left, so a signal does not lengthen the
    // sleep.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return NO_ERROR;
}

// An empty list brings the real figures back; a character that is no letter is ignored.
void test_set_free_space(char letter, const std::vector<long long>& bytes) {
    int index = drive_index(letter);
    if (index >= 0) {
        std::lock_guard<std::mutex> hold(fault_lock);
        free_space_answers[index] = bytes;
    }
}

// Replaces both counters together under the lock, so a query never sees a new skip with an old
// count.
void test_fail_drive_queries(char letter, int skip, int count) {
    int index = drive_index(letter);
    if (index >= 0) {
        std::lock_guard<std::mutex> hold(fault_lock);
        drive_query_skips[index] = skip;
        drive_query_failures[index] = count;
    }
}

// A negative number takes back a fault that has not struck yet.
void test_fail_next_copy_after(long long bytes) {
    copy_fault_after.store(bytes);
}

// Stays set through copies made without verify, which never look at it.
void test_damage_next_verified_copy() {
    damage_verified_copy.store(true);
}
