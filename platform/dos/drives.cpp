#include "platform/dos/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos/fixed_fields.h"
#include "platform/dos/testing.h"

namespace {

constexpr int drive_letters = 26;
constexpr int drive_c = 2;

struct DriveState {
    bool loaded = false;
    std::array<std::string, drive_letters> root;     // "" when the letter is not mapped
    std::array<std::string, drive_letters> current;  // below the root, joined by '\'
    std::array<bool, drive_letters> current_known{};
    int current_drive = drive_c;  // 0 = A
};

std::mutex drive_mutex;
DriveState drives;
// Bumped, under drive_mutex, each time the drive map is read, so that a
// thread's copy of the roots is known to be current without the lock.
std::atomic<unsigned> drive_map_generation{0};

int drive_index(char letter) {
    if (letter >= 'a' && letter <= 'z') {
        return letter - 'a';
    }
    if (letter >= 'A' && letter <= 'Z') {
        return letter - 'A';
    }
    return -1;
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// The host look-ups (stat, access, directory opens and reads) this thread
// has made, for the test interface.
thread_local unsigned long host_lookups = 0;

int host_stat(const char* path, struct stat& status) {
    ++host_lookups;
    return stat(path, &status);
}

int host_lstat(const char* path, struct stat& status) {
    ++host_lookups;
    return lstat(path, &status);
}

int host_access(const char* path, int mode) {
    ++host_lookups;
    return access(path, mode);
}

// Path components as views into the name being translated, the drive's
// current directory, or names found on disk.
using Parts = std::vector<std::string_view>;

std::string join(const Parts& parts, std::size_t count, char separator) {
    std::size_t length = count;
    for (std::size_t i = 0; i < count; ++i) {
        length += parts[i].size();
    }
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < count; ++i) {
        if (i) {
            out += separator;
        }
        out.append(parts[i]);
    }
    return out;
}

// root, then each of the first count parts after a '/'.
std::string host_of(const std::string& root, const Parts& parts, std::size_t count) {
    std::string out;
    out.reserve(root.size() + CCHMAXPATH + 2);
    out = root;
    bool at_slash = root == "/";
    for (std::size_t i = 0; i < count; ++i) {
        if (!at_slash) {
            out += '/';
        }
        out.append(parts[i]);
        at_slash = false;
    }
    return out;
}

std::string host_join(const std::string& root, const std::string& below) {
    if (below.empty()) {
        return root;
    }
    return root == "/" ? "/" + below : root + "/" + below;
}

// Splits text at '\' and '/' onto parts, dropping "." and empty components and
// letting ".." remove the last part (never more than parts holds).
void append_components(Parts& parts, std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_separator(text[end])) {
            ++end;
        }
        std::string_view component = text.substr(start, end - start);
        if (component == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!component.empty() && component != ".") {
            parts.push_back(component);
        }
        start = end + 1;
    }
}

// OS2DRIVES: "A=/media/backup;C=/;D=/srv/data". Entries that are not a letter,
// '=' and an absolute directory are ignored.
void parse_drive_map(const char* map, DriveState& state) {
    std::string text = map;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string entry = text.substr(start, end - start);
        int d = entry.size() >= 3 ? drive_index(entry[0]) : -1;
        if (d >= 0 && entry[1] == '=' && entry[2] == '/') {
            std::string root = entry.substr(2);
            while (root.size() > 1 && root.back() == '/') {
                root.pop_back();
            }
            state.root[d] = root;
        }
        start = end + 1;
    }
}

// The drive whose root is the longest prefix of host (at a component
// boundary), with the rest below it; -1 when none holds it.
int drive_holding(const DriveState& state, const std::string& host, std::string& rest) {
    int best = -1;
    std::size_t best_length = 0;
    for (int d = 0; d < drive_letters; ++d) {
        const std::string& root = state.root[d];
        if (root.empty() || host.compare(0, root.size(), root) != 0) {
            continue;
        }
        bool boundary = root == "/" || host.size() == root.size() || host[root.size()] == '/';
        if (boundary && (best < 0 || root.size() > best_length)) {
            best = d;
            best_length = root.size();
        }
    }
    if (best >= 0) {
        Parts parts;
        append_components(parts, std::string_view(host).substr(best_length));
        rest = join(parts, parts.size(), '\\');
    }
    return best;
}

void load_drives(DriveState& state) {
    state = DriveState{};
    state.loaded = true;
    const char* map = std::getenv("OS2DRIVES");
    parse_drive_map(map ? map : "C=/", state);
    char cwd[4096];
    std::string rest;
    int d = getcwd(cwd, sizeof cwd) ? drive_holding(state, cwd, rest) : -1;
    for (int i = 0; i < drive_letters; ++i) {
        state.current_known[i] = !state.root[i].empty();
    }
    if (d >= 0) {
        state.current_drive = d;
        state.current[d] = rest;
        return;
    }
    // Outside every mapped root: the current drive is C (or the first mapped
    // one), and its current directory is not known until one is set.
    if (state.root[drive_c].empty()) {
        for (int i = 0; i < drive_letters; ++i) {
            if (!state.root[i].empty()) {
                state.current_drive = i;
                break;
            }
        }
    }
    state.current_known[state.current_drive] = false;
}

DriveState& loaded_drives() {
    if (!drives.loaded) {
        load_drives(drives);
        drive_map_generation.fetch_add(1, std::memory_order_release);
    }
    return drives;
}

// The root of drive index d as the drive map last read has it. Each thread
// keeps a copy of the roots, taken under drive_mutex only when the map has
// been read again since: a make searching on several threads translates
// every path without waiting for the others.
const std::string& drive_root(int d) {
    static thread_local unsigned copied = 0;
    static thread_local std::array<std::string, drive_letters> roots;
    unsigned generation = drive_map_generation.load(std::memory_order_acquire);
    if (generation == 0 || generation != copied) {
        std::lock_guard<std::mutex> lock(drive_mutex);
        roots = loaded_drives().root;
        copied = drive_map_generation.load(std::memory_order_relaxed);
    }
    return roots[d];
}

bool drive_ready(const std::string& root) {
    struct stat st;
    return host_stat(root.c_str(), st) == 0 && S_ISDIR(st.st_mode) &&
           host_access(root.c_str(), R_OK | X_OK) == 0;
}

bool has_wild_card(std::string_view name) {
    for (char c : name) {
        if (c == '*' || c == '?') {
            return true;
        }
    }
    return false;
}

// A directory's names: each as written with its entry type (DT_*), and by
// its folded spelling the first (in byte order) name that folds to it. It
// stays good while the directory's device, inode, last-write and
// status-change times are what they were.
struct Listing {
    dev_t device;
    ino_t inode;
    timespec modified;
    timespec changed;
    std::unordered_map<std::string, unsigned char> types;
    std::unordered_map<std::string, std::string> names;
};

// Listings kept for the case-insensitive look-up, by host directory; all of
// them are dropped once there are this many.
constexpr std::size_t kept_listings_limit = 1024;
std::unordered_map<std::string, Listing> kept_listings;
int listing_settle_seconds = 1;

std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        c = lower_ascii(c);
    }
    return out;
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool listing_still_good(const Listing& listing, const struct stat& dir_status) {
    return listing.device == dir_status.st_dev && listing.inode == dir_status.st_ino &&
           same_time(listing.modified, dir_status.st_mtim) &&
           same_time(listing.changed, dir_status.st_ctim);
}

// A directory written within the last moments may change again without its
// times moving on (the file system's clock is coarse), so its listing is read
// afresh each time instead of being kept.
bool recently_written(const struct stat& dir_status) {
    if (listing_settle_seconds <= 0) {
        return false;
    }
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    time_t settled = now.tv_sec - listing_settle_seconds;
    return dir_status.st_mtim.tv_sec >= settled || dir_status.st_ctim.tv_sec >= settled;
}

bool read_listing(const std::string& dir, Listing& listing) {
    ++host_lookups;
    DIR* stream = opendir(dir.c_str());
    if (!stream) {
        return false;
    }
    while (dirent* entry = readdir(stream)) {
        listing.types.emplace(entry->d_name, entry->d_type);
        auto [known, added] = listing.names.try_emplace(folded(entry->d_name), entry->d_name);
        if (!added && known->second.compare(entry->d_name) > 0) {
            known->second = entry->d_name;
        }
    }
    closedir(stream);
    return true;
}

// The listing of dir as it stands now: the kept one while the directory is
// unchanged, else one read afresh (and kept unless just written).
const Listing* current_listing(const std::string& dir) {
    struct stat dir_status;
    if (host_stat(dir.c_str(), dir_status) != 0) {
        return nullptr;
    }
    auto kept = kept_listings.find(dir);
    if (kept != kept_listings.end() && listing_still_good(kept->second, dir_status)) {
        return &kept->second;
    }
    if (kept != kept_listings.end()) {
        kept_listings.erase(kept);
    }
    static Listing fresh;
    fresh = Listing{
        dir_status.st_dev, dir_status.st_ino, dir_status.st_mtim, dir_status.st_ctim, {}, {}};
    if (!read_listing(dir, fresh)) {
        return nullptr;
    }
    if (recently_written(dir_status)) {
        return &fresh;
    }
    if (kept_listings.size() >= kept_listings_limit) {
        kept_listings.clear();
    }
    return &kept_listings.emplace(dir, std::move(fresh)).first->second;
}

// The kept listing of dir when it is still good (one stat of dir), else null.
const Listing* kept_listing(const std::string& dir) {
    auto kept = kept_listings.find(dir);
    if (kept == kept_listings.end()) {
        return nullptr;
    }
    struct stat dir_status;
    if (host_stat(dir.c_str(), dir_status) != 0 || !listing_still_good(kept->second, dir_status)) {
        kept_listings.erase(kept);
        return nullptr;
    }
    return &kept->second;
}

// Finds name in listing: as written when it is there, else the first (in byte
// order) name that equals it without regard to case. directory tells whether
// the entry is known to be a directory (1), known not to be one (0), or
// unknown (-1: a link or an unreported type).
bool find_in_listing(const Listing& listing, const std::string& name, std::string& found,
                     int& directory) {
    auto exact = listing.types.find(name);
    if (exact == listing.types.end()) {
        auto match = listing.names.find(folded(name));
        if (match == listing.names.end()) {
            return false;
        }
        exact = listing.types.find(match->second);
    }
    found = exact->first;
    unsigned char type = exact->second;
    directory = type == DT_DIR ? 1 : (type == DT_LNK || type == DT_UNKNOWN ? -1 : 0);
    return true;
}

// Finds name in dir: as written when it exists so, else the first (in byte
// order) entry that equals it without regard to case. A kept listing answers
// both with one stat of the directory; without one, the name as written costs
// one lstat and another spelling reads the directory.
bool find_component(const std::string& dir, const std::string& name, std::string& found,
                    int& directory) {
    if (const Listing* listing = kept_listing(dir)) {
        return find_in_listing(*listing, name, found, directory);
    }
    struct stat st;
    if (host_lstat(host_join(dir, name).c_str(), st) == 0) {
        found = name;
        directory = S_ISDIR(st.st_mode) ? 1 : (S_ISLNK(st.st_mode) ? -1 : 0);
        return true;
    }
    const Listing* listing = current_listing(dir);
    return listing != nullptr && find_in_listing(*listing, name, found, directory);
}

bool is_directory(const std::string& host) {
    struct stat st;
    return host_stat(host.c_str(), st) == 0 && S_ISDIR(st.st_mode);
}

// Looks the components up below root, replacing each with its name on disk
// (kept in found_names). The last one may be missing (exists false) or a
// wild-card pattern. host receives the host path, status the stat of an
// existing result.
APIRET look_up(const std::string& root, Parts& parts, std::deque<std::string>& found_names,
               std::string& host, bool& exists, struct stat& status) {
    exists = true;
    if (parts.empty()) {
        host = root;
        return host_stat(root.c_str(), status) == 0 ? NO_ERROR : ERROR_NOT_READY;
    }
    bool pattern = has_wild_card(parts.back());
    std::size_t directories = parts.size() - 1;
    // An exact-case hit costs one stat.
    host = host_of(root, parts, pattern ? directories : parts.size());
    if (host_stat(host.c_str(), status) == 0 && (!pattern || S_ISDIR(status.st_mode))) {
        exists = !pattern;
        if (pattern) {
            host = host_of(root, parts, parts.size());
        }
        return NO_ERROR;
    }
    std::string dir = root;
    for (std::size_t i = 0; i < directories; ++i) {
        std::string found;
        int directory = -1;
        if (!find_component(dir, std::string(parts[i]), found, directory)) {
            return ERROR_PATH_NOT_FOUND;
        }
        dir = host_join(dir, found);
        found_names.push_back(std::move(found));
        parts[i] = found_names.back();
        if (directory == 0 || (directory < 0 && !is_directory(dir))) {
            return ERROR_PATH_NOT_FOUND;
        }
    }
    std::string found;
    int directory = -1;
    exists = !pattern && find_component(dir, std::string(parts.back()), found, directory) &&
             host_stat(host_join(dir, found).c_str(), status) == 0;
    if (exists) {
        found_names.push_back(std::move(found));
        parts.back() = found_names.back();
    }
    host = host_of(root, parts, parts.size());
    return NO_ERROR;
}

APIRET check_name(PCSZ path, bool allow_wild) {
    if (!path) {
        return ERROR_INVALID_PARAMETER;
    }
    std::size_t length = strnlen(path, CCHMAXPATH);
    if (length >= CCHMAXPATH) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c == 0x7F || (!allow_wild && (c == '*' || c == '?'))) {
            return ERROR_INVALID_NAME;
        }
    }
    return NO_ERROR;
}

// The directory memory: a generation per begin, so that each thread can
// tell that what it holds belongs to an earlier one; 0 while it is off.
std::atomic<unsigned> directory_memory{0};
std::atomic<unsigned> last_directory_memory{0};
// A thread holds at most this many directories open and starts afresh
// when it needs more.
constexpr std::size_t kept_directories_limit = 64;

struct KeptDirectories {
    unsigned generation = 0;
    std::unordered_map<std::string, int> fds;  // -1: could not be opened
    // The names of kept directories in which a name was missing as written,
    // read once, for its other spellings.
    std::unordered_map<std::string, Listing> listings;
    // Per drive: -1 not asked yet, else whether its root was ready.
    std::array<signed char, drive_letters> ready = filled_unknown();

    static std::array<signed char, drive_letters> filled_unknown() {
        std::array<signed char, drive_letters> unknown;
        unknown.fill(-1);
        return unknown;
    }
    void close_all() {
        for (auto& [dir, fd] : fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
        fds.clear();
        listings.clear();
        ready = filled_unknown();
    }
    ~KeptDirectories() { close_all(); }
};
thread_local KeptDirectories kept_directories;

// The open directory of host (an absolute path) and where its last
// component starts, or -1 when the memory is off or the directory cannot
// be opened.
int kept_directory(const std::string& host, std::size_t& leaf) {
    unsigned generation = directory_memory.load(std::memory_order_acquire);
    KeptDirectories& kept = kept_directories;
    if (kept.generation != generation) {
        kept.close_all();
        kept.generation = generation;
    }
    std::size_t slash = host.rfind('/');
    if (generation == 0 || slash == std::string::npos || slash + 1 == host.size()) {
        return -1;
    }
    leaf = slash + 1;
    static thread_local std::string dir;
    dir.assign(host, 0, slash == 0 ? 1 : slash);
    auto known = kept.fds.find(dir);
    if (known != kept.fds.end()) {
        return known->second;
    }
    if (kept.fds.size() >= kept_directories_limit) {
        kept.close_all();
    }
    ++host_lookups;
    int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    kept.fds.emplace(dir, fd);
    return fd;
}

// stat of host, from its kept directory when there is one.
int stat_host(const std::string& host, struct stat& status) {
    std::size_t leaf = 0;
    int dir = kept_directory(host, leaf);
    if (dir < 0) {
        return host_stat(host.c_str(), status);
    }
    ++host_lookups;
    return fstatat(dir, host.c_str() + leaf, &status, 0);
}

// Whether the last component of host, missing as written from its kept
// directory, has no other spelling there either. The directory's names are
// read once per memory and thread, and the drive's readiness asked once, so
// that each further missing name in it costs the one look-up of its own
// name, as a clean build's many targets in one directory do. False when
// this cannot be told without the general way.
bool missing_from_kept_directory(const std::string& host, const std::string& root, int drive) {
    std::size_t leaf = 0;
    if (kept_directory(host, leaf) < 0) {
        return false;
    }
    KeptDirectories& kept = kept_directories;
    if (kept.ready[drive] < 0) {
        kept.ready[drive] = drive_ready(root) ? 1 : 0;
    }
    if (kept.ready[drive] == 0) {
        return false;
    }
    std::string dir(host, 0, leaf == 1 ? 1 : leaf - 1);
    auto listed = kept.listings.find(dir);
    if (listed == kept.listings.end()) {
        Listing listing{};
        if (!read_listing(dir, listing)) {
            return false;
        }
        listed = kept.listings.emplace(std::move(dir), std::move(listing)).first;
    }
    return listed->second.names.find(folded(std::string_view(host).substr(leaf))) ==
           listed->second.names.end();
}

bool is_plain_drive_path(PCSZ path) {
    return drive_index(path[0]) >= 0 && path[1] == ':' && path[2] == '\\';
}

// The common case of a full drive path ("C:\SRC\A.C") that names an existing
// file exactly as written, or, while the directory memory is on, a missing
// file in a kept directory: every component plain (not empty, "." or "..",
// without '/' or wild cards). It is answered with one stat and no splitting;
// anything else, or a stat that fails otherwise, takes the general way. The
// stat runs outside drive_mutex, so that threads searching many files at once
// do not wait for one another; root is the drive's root, copied under the lock.
bool translate_plain_drive_path(const std::string& root, PCSZ path, HostPath& out,
                                struct stat& status) {
    int d = drive_index(path[0]);
    if (!is_plain_drive_path(path) || root.empty()) {
        return false;
    }
    std::string_view rest(path + 3);
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('\\', start);
        if (end == std::string_view::npos) {
            end = rest.size();
        }
        std::string_view component = rest.substr(start, end - start);
        if (component.empty() || component == "." || component == ".." ||
            component.find_first_of("/*?") != std::string_view::npos) {
            return false;
        }
        start = end + 1;
    }
    std::string& host = out.host;
    host = root;
    if (root != "/") {
        host += '/';
    }
    std::size_t below = host.size();
    host += rest;
    std::replace(host.begin() + static_cast<std::ptrdiff_t>(below), host.end(), '\\', '/');
    bool exists = stat_host(host, status) == 0;
    if (!exists && (errno != ENOENT || !missing_from_kept_directory(host, root, d))) {
        host.clear();
        return false;
    }
    out.drive = static_cast<char>('A' + d);
    out.rest = rest;
    out.exists = exists;
    return true;
}

void empty_host_path(HostPath& out) {
    // Emptied in place, so that a caller reusing out keeps the texts' room.
    out.host.clear();
    out.drive = 0;
    out.rest.clear();
    out.exists = false;
}

// The general translation, under drive_mutex; plain_tried says that the
// plain drive path has been tried already and did not answer.
APIRET translate_locked(DriveState& state, PCSZ path, HostPath& out, bool allow_wild,
                        struct stat& status, bool plain_tried = false) {
    empty_host_path(out);
    APIRET rc = check_name(path, allow_wild);
    if (rc != NO_ERROR) {
        return rc;
    }
    if (!plain_tried && is_plain_drive_path(path) &&
        translate_plain_drive_path(state.root[drive_index(path[0])], path, out, status)) {
        return NO_ERROR;
    }
    // Reused between calls, which all run under drive_mutex.
    static Parts parts;
    static std::deque<std::string> found_names;
    parts.clear();
    found_names.clear();
    std::string root = "/";
    int d = -1;
    const char* rest = path;
    if (path[0] != '/') {
        d = state.current_drive;
        if (path[0] && path[1] == ':') {
            d = drive_index(path[0]);
            if (d < 0) {
                return ERROR_INVALID_DRIVE;
            }
            rest = path + 2;
        }
        if (state.root[d].empty()) {
            return ERROR_INVALID_DRIVE;
        }
        root = state.root[d];
        if (!is_separator(rest[0])) {
            if (!state.current_known[d]) {
                return ERROR_PATH_NOT_FOUND;
            }
            append_components(parts, state.current[d]);
        }
    }
    append_components(parts, rest);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (has_wild_card(parts[i])) {
            return ERROR_INVALID_NAME;
        }
    }
    rc = look_up(root, parts, found_names, out.host, out.exists, status);
    // Readiness matters only when something was not found.
    if ((rc != NO_ERROR || !out.exists) && d >= 0 && !drive_ready(root)) {
        out.exists = false;
        return ERROR_NOT_READY;
    }
    if (rc != NO_ERROR) {
        out.host.clear();
        return rc;
    }
    if (d >= 0) {
        out.drive = static_cast<char>('A' + d);
        out.rest = join(parts, parts.size(), '\\');
    } else {
        d = drive_holding(state, out.host, out.rest);
        out.drive = d >= 0 ? static_cast<char>('A' + d) : 0;
    }
    return NO_ERROR;
}

// The drive number of the platform's calls (0 = current, 1 = A) as an index.
int drive_of_number(const DriveState& state, ULONG disknum) {
    if (disknum == 0) {
        return state.current_drive;
    }
    if (disknum > static_cast<ULONG>(drive_letters) || state.root[disknum - 1].empty()) {
        return -1;
    }
    return static_cast<int>(disknum - 1);
}

std::string current_host_dir(const DriveState& state, int d) {
    Parts parts;
    append_components(parts, state.current[d]);
    return host_of(state.root[d], parts, parts.size());
}

}  // namespace

APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical) {
    if (!pdisknum || !plogical) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(drive_mutex);
    DriveState& state = loaded_drives();
    *pdisknum = static_cast<ULONG>(state.current_drive + 1);
    *plogical = 0;
    for (int d = 0; d < drive_letters; ++d) {
        if (!state.root[d].empty()) {
            *plogical |= 1u << d;
        }
    }
    return NO_ERROR;
}

APIRET DosQueryCurrentDir(ULONG disknum, BYTE* pBuf, PULONG pcbBuf) {
    if (!pBuf || !pcbBuf) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(drive_mutex);
    DriveState& state = loaded_drives();
    int d = drive_of_number(state, disknum);
    if (d < 0 || state.root[d].empty()) {
        return ERROR_INVALID_DRIVE;
    }
    if (!state.current_known[d]) {
        return ERROR_PATH_NOT_FOUND;
    }
    const std::string& dir = state.current[d];
    ULONG needed = static_cast<ULONG>(dir.size() + 1);
    if (*pcbBuf < needed) {
        *pcbBuf = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(pBuf, dir.c_str(), needed);
    return NO_ERROR;
}

namespace {

// Whether dir names a directory on a drive that can be entered, with drive_mutex held.
APIRET enterable_locked(DriveState& state, PCSZ dir, HostPath& path) {
    struct stat status;
    APIRET rc = translate_locked(state, dir, path, false, status);
    if (rc != NO_ERROR) {
        return rc;
    }
    if (!path.exists || path.drive == 0 || !S_ISDIR(status.st_mode)) {
        return ERROR_PATH_NOT_FOUND;
    }
    return host_access(path.host.c_str(), X_OK) == 0 ? NO_ERROR : ERROR_ACCESS_DENIED;
}

}  // namespace

APIRET directory_can_be_entered(PCSZ dir) {
    std::lock_guard<std::mutex> lock(drive_mutex);
    HostPath path;
    return enterable_locked(loaded_drives(), dir, path);
}

bool drive_letter_ready(char letter) {
    std::lock_guard<std::mutex> lock(drive_mutex);
    DriveState& state = loaded_drives();
    int d = drive_index(letter);
    return d >= 0 && !state.root[d].empty() && drive_ready(state.root[d]);
}

APIRET DosSetCurrentDir(PCSZ pszDir) {
    std::lock_guard<std::mutex> lock(drive_mutex);
    DriveState& state = loaded_drives();
    HostPath path;
    APIRET rc = enterable_locked(state, pszDir, path);
    if (rc != NO_ERROR) {
        return rc;
    }
    int d = drive_index(path.drive);
    // The host working directory follows the current drive, so that child
    // processes start where the system believes it is.
    if (d == state.current_drive && chdir(path.host.c_str()) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    state.current[d] = path.rest;
    state.current_known[d] = true;
    return NO_ERROR;
}

APIRET DosSetDefaultDisk(ULONG disknum) {
    std::lock_guard<std::mutex> lock(drive_mutex);
    DriveState& state = loaded_drives();
    int d = disknum == 0 ? -1 : drive_of_number(state, disknum);
    if (d < 0) {
        return ERROR_INVALID_DRIVE;
    }
    if (!drive_ready(state.root[d])) {
        return ERROR_NOT_READY;
    }
    if (state.current_known[d] && chdir(current_host_dir(state, d).c_str()) != 0) {
        return ERROR_PATH_NOT_FOUND;
    }
    state.current_drive = d;
    return NO_ERROR;
}

APIRET translate_path(PCSZ path, HostPath& out, bool allow_wild) {
    struct stat status;
    return translate_path(path, out, allow_wild, status);
}

APIRET translate_path(PCSZ path, HostPath& out, bool allow_wild, struct stat& status) {
    bool plain =
        path != nullptr && check_name(path, allow_wild) == NO_ERROR && is_plain_drive_path(path);
    if (plain) {
        const std::string& root = drive_root(drive_index(path[0]));
        empty_host_path(out);
        if (translate_plain_drive_path(root, path, out, status)) {
            return NO_ERROR;
        }
    }
    std::lock_guard<std::mutex> lock(drive_mutex);
    return translate_locked(loaded_drives(), path, out, allow_wild, status, plain);
}

void begin_directory_memory() {
    unsigned generation = last_directory_memory.fetch_add(1) + 1;
    if (generation == 0) {
        generation = last_directory_memory.fetch_add(1) + 1;
    }
    directory_memory.store(generation, std::memory_order_release);
}

unsigned directory_memory_in_force() {
    return directory_memory.load(std::memory_order_acquire);
}

void end_directory_memory() {
    directory_memory.store(0, std::memory_order_release);
    kept_directories.close_all();
    kept_directories.generation = 0;
}

bool drive_host_root(char letter, std::string& root) {
    std::lock_guard<std::mutex> lock(drive_mutex);
    DriveState& state = loaded_drives();
    int d = drive_index(letter);
    if (d < 0 || state.root[d].empty()) {
        return false;
    }
    root = state.root[d];
    return true;
}

bool drive_host_current_dir(char letter, std::string& dir) {
    std::lock_guard<std::mutex> lock(drive_mutex);
    DriveState& state = loaded_drives();
    int d = drive_index(letter);
    if (d < 0 || state.root[d].empty() || !state.current_known[d]) {
        return false;
    }
    dir = current_host_dir(state, d);
    return true;
}

char current_drive_letter() {
    std::lock_guard<std::mutex> lock(drive_mutex);
    return static_cast<char>('A' + loaded_drives().current_drive);
}

bool drive_path_of_host(const std::string& host, std::string& drive_path) {
    std::lock_guard<std::mutex> lock(drive_mutex);
    std::string rest;
    int d = host.empty() || host[0] != '/' ? -1 : drive_holding(loaded_drives(), host, rest);
    if (d < 0) {
        return false;
    }
    drive_path = std::string(1, static_cast<char>('A' + d)) + ":\\" + rest;
    return true;
}

void test_set_listing_settle_time(int seconds) {
    std::lock_guard<std::mutex> lock(drive_mutex);
    listing_settle_seconds = seconds;
    kept_listings.clear();
}

void test_set_drive_map(const char* map) {
    if (map) {
        setenv("OS2DRIVES", map, 1);
    } else {
        unsetenv("OS2DRIVES");
    }
    std::lock_guard<std::mutex> lock(drive_mutex);
    load_drives(drives);
    drive_map_generation.fetch_add(1, std::memory_order_release);
}

unsigned long test_host_lookups() {
    return host_lookups;
}
