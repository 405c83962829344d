// The user profile file and its watcher. The file is plain text:
//
//   [application]
//   key="text"        a text value; the stored value is the text and a NUL
//   key=<0a1b2c>      any other value, as hexadecimal bytes
//
// Names and texts write a byte that would break the line, and '%', as %XX.
// Reading, a '%' that two hexadecimal digits do not follow is itself, so a
// hand-written "vi +%l %f" reads as it stands. Lines that do not read this
// way (comments, damaged lines, other programs' own forms) are passed over
// when reading and kept as they are when writing: a write changes, adds or
// removes only the lines of what it writes. A key has one line after a
// write, in place of every line that named it, damaged ones too.
//
// The profile read last is kept, parsed and indexed by application and key,
// and the file is read again only when it has changed since.
#include "platform/pm/profile.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/files.h"

namespace {

// Where the profile file lies, as USER_INI names it when the call is made.
struct ProfileLocation {
    std::string path;
    bool is_default = false;  // the default place, whose directories we may create
};

std::string default_profile_path() {
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !home[0]) {
            const passwd* entry = getpwuid(getuid());
            home = entry ? entry->pw_dir : "/";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/os2/OS2.INI";
}

// named: the value of USER_INI, "" when unset.
bool locate_profile(const std::string& named, ProfileLocation& location) {
    if (named.empty()) {
        location.path = default_profile_path();
        location.is_default = true;
        return true;
    }
    location.is_default = false;
    if (named[0] == '/') {
        location.path = named;
        return true;
    }
    HostPath host;
    if (translate_path(named.c_str(), host) != NO_ERROR) {
        return false;
    }
    location.path = host.host;
    return true;
}

std::string user_ini() {
    const char* named = std::getenv("USER_INI");
    return named ? named : "";
}

std::string directory_of(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The file that path leads to at the end of its symbolic links (path itself
// when it is none, also when the last link leads nowhere yet); false for
// links that do not end. link_owners, when given, receives the owner of
// each link on the way.
bool resolve_links(const std::string& path, std::string& target,
                   std::vector<uid_t>* link_owners = nullptr) {
    target = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true;
        }
        if (link_owners) {
            link_owners->push_back(info.st_uid);
        }
        char link[4096];
        ssize_t length = readlink(target.c_str(), link, sizeof link);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof link) {
            return false;
        }
        std::string next(link, static_cast<std::size_t>(length));
        target = next[0] == '/' ? next : directory_of(target) + "/" + next;
    }
    return false;
}

// The owner of the file at path, or of the directory it would be made in.
bool owner_of_place(const std::string& path, uid_t& owner) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 && stat(directory_of(path).c_str(), &info) != 0) {
        return false;
    }
    owner = info.st_uid;
    return true;
}

// Whether a write may follow the symbolic links whose owners are given to
// target: each is this user's, or belongs to the owner of the file it leads
// to. A write made as root thus never follows another user's link onto a
// file that user does not own.
bool links_may_be_followed(const std::vector<uid_t>& link_owners, const std::string& target) {
    uid_t target_owner = 0;
    if (!owner_of_place(target, target_owner)) {
        return false;
    }
    return std::all_of(link_owners.begin(), link_owners.end(),
                       [&](uid_t owner) { return owner == geteuid() || owner == target_owner; });
}

// --- The text form ---------------------------------------------------------

bool must_escape_in_name(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '%' || c == '[' || c == ']' || c == '=' || c == ';';
}

bool must_escape_in_text(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '%' || c == '"';
}

const char hex_digits[] = "0123456789abcdef";

void append_escaped(std::string& out, std::string_view bytes, bool (*must_escape)(unsigned char)) {
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (must_escape(c)) {
            out += '%';
            out += hex_digits[c >> 4];
            out += hex_digits[c & 0x0F];
        } else {
            out += ch;
        }
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The byte of two hexadecimal digits; -1 when they are not.
int hex_pair(char high, char low) {
    int h = hex_value(high);
    int l = hex_value(low);
    return h < 0 || l < 0 ? -1 : h << 4 | l;
}

bool decode_hex_pair(char high, char low, std::string& out) {
    int byte = hex_pair(high, low);
    if (byte < 0) {
        return false;
    }
    out += static_cast<char>(byte);
    return true;
}

void decode_escaped(std::string_view in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        int byte = in[i] == '%' && i + 2 < in.size() ? hex_pair(in[i + 1], in[i + 2]) : -1;
        if (byte < 0) {
            out += in[i];
        } else {
            out += static_cast<char>(byte);
            i += 2;
        }
    }
}

bool decode_hex(std::string_view in, std::string& out) {
    out.clear();
    if (in.size() % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < in.size(); i += 2) {
        if (!decode_hex_pair(in[i], in[i + 1], out)) {
            return false;
        }
    }
    return true;
}

// A value that is text with one closing NUL is written as text.
bool is_text_value(const std::string& value) {
    return !value.empty() && value.find('\0') == value.size() - 1;
}

std::string escaped_name(std::string_view name) {
    std::string out;
    append_escaped(out, name, must_escape_in_name);
    return out;
}

// The line of a key, ending in line_end.
std::string key_line(std::string_view name, const std::string& value, std::string_view line_end) {
    std::string out = escaped_name(name);
    if (is_text_value(value)) {
        out += "=\"";
        append_escaped(out, std::string_view(value).substr(0, value.size() - 1),
                       must_escape_in_text);
        out += '"';
    } else {
        out += "=<";
        for (char ch : value) {
            unsigned char c = static_cast<unsigned char>(ch);
            out += hex_digits[c >> 4];
            out += hex_digits[c & 0x0F];
        }
        out += '>';
    }
    out += line_end;
    return out;
}

bool parse_value(std::string_view text, std::string& value) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        decode_escaped(text.substr(1, text.size() - 2), value);
        value += '\0';
        return true;
    }
    if (text.size() >= 2 && text.front() == '<' && text.back() == '>') {
        return decode_hex(text.substr(1, text.size() - 2), value);
    }
    return false;
}

// --- The profile in memory -------------------------------------------------

// The file's lines as they were read, each with its line end, or as a
// write made them.
using Lines = std::list<std::string>;

struct ProfileKey {
    std::string value;      // of its last line that reads
    bool readable = false;  // false: only lines that name it but hold no value that reads
    // Every line that names it, in file order; the value is the last
    // readable one's, as a key written twice reads as its later line.
    std::vector<Lines::iterator> lines;
};

struct ProfileApplication {
    std::vector<Lines::iterator> headers;  // its "[name]" lines in file order
    // Its last header or key line, within its last section: a new key goes
    // below it.
    Lines::iterator last;
    std::unordered_map<std::string, ProfileKey> keys;
};

// The file's lines, and an index from application and key to theirs. The
// index points into the lines, so a profile is moved, never copied.
struct Profile {
    Lines lines;
    std::unordered_map<std::string, ProfileApplication> applications;

    Profile() = default;
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
    Profile(Profile&&) = default;
    Profile& operator=(Profile&&) = default;
};

// The line without its line end.
std::string_view content_of(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

bool is_blank(std::string_view line) {
    return content_of(line).find_first_not_of(" \t") == std::string_view::npos;
}

bool read_header(std::string_view line, std::string& name) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') {
        return false;
    }
    decode_escaped(line.substr(1, line.size() - 2), name);
    return true;
}

enum class KeyLine { none, damaged, readable };

// A line that names a key: readable when its value reads too.
KeyLine read_key(std::string_view line, std::string& name, std::string& value) {
    std::string_view::size_type equals = line.find('=');
    if (equals == std::string_view::npos) {
        return KeyLine::none;
    }
    decode_escaped(line.substr(0, equals), name);
    return parse_value(line.substr(equals + 1), value) ? KeyLine::readable : KeyLine::damaged;
}

Profile parse_profile(std::string_view text) {
    Profile profile;
    // The application of the lines being read; none before the first header
    // and below a damaged one, which drops the keys under it rather than
    // filing them under the application before.
    ProfileApplication* application = nullptr;
    std::string name;
    std::string value;
    while (!text.empty()) {
        std::string_view::size_type end = text.find('\n');
        std::string_view raw = text.substr(0, end == std::string_view::npos ? end : end + 1);
        text.remove_prefix(raw.size());
        auto line = profile.lines.insert(profile.lines.end(), std::string(raw));
        std::string_view content = content_of(raw);
        if (content.empty() || content.front() == ';') {
            continue;
        }
        if (content.front() == '[') {
            application = nullptr;
            if (read_header(content, name)) {
                application = &profile.applications[name];
                application->headers.push_back(line);
                application->last = line;
            }
            continue;
        }
        KeyLine kind = application ? read_key(content, name, value) : KeyLine::none;
        if (kind != KeyLine::none) {
            ProfileKey& key = application->keys[name];
            if (kind == KeyLine::readable) {
                key.value = value;
                key.readable = true;
            }
            key.lines.push_back(line);
            application->last = line;
        }
    }
    return profile;
}

std::string format_profile(const Profile& profile) {
    std::size_t size = 0;
    for (const std::string& line : profile.lines) {
        size += line.size();
    }
    std::string out;
    out.reserve(size);
    for (const std::string& line : profile.lines) {
        out += line;
    }
    return out;
}

// Inserts a line before at; the line above it gets the line end that the
// file's last line may lack.
Lines::iterator insert_line(Lines& lines, Lines::iterator at, std::string text) {
    if (at != lines.begin()) {
        std::string& above = *std::prev(at);
        if (above.empty() || above.back() != '\n') {
            above += '\n';
        }
    }
    return lines.insert(at, std::move(text));
}

ProfileApplication* find_application(Profile& profile, const std::string& name) {
    auto it = profile.applications.find(name);
    return it == profile.applications.end() ? nullptr : &it->second;
}

// A key that some line names, whether or not its value reads.
ProfileKey* find_key(ProfileApplication& application, const std::string& name) {
    auto it = application.keys.find(name);
    return it == application.keys.end() ? nullptr : &it->second;
}

// A key whose value reads.
const ProfileKey* find_readable_key(Profile& profile, const std::string& application_name,
                                    const std::string& key_name) {
    ProfileApplication* application = find_application(profile, application_name);
    ProfileKey* key = application ? find_key(*application, key_name) : nullptr;
    return key && key->readable ? key : nullptr;
}

// Removes the key's lines; the application's last line stays within its
// section, as a header comes before every key line.
void erase_key_lines(Profile& profile, ProfileApplication& application, const ProfileKey& key) {
    for (auto line : key.lines) {
        if (application.last == line) {
            application.last = std::prev(line);
        }
        profile.lines.erase(line);
    }
}

// The last line that is not blank in the section that header begins.
Lines::iterator last_line_of_section(Lines& lines, Lines::iterator header) {
    Lines::iterator last = header;
    for (auto line = std::next(header);
         line != lines.end() && content_of(*line).substr(0, 1) != "["; ++line) {
        if (!is_blank(*line)) {
            last = line;
        }
    }
    return last;
}

// Once an application has no keys left, or a write took a key's other
// lines, each of its headers goes with the section below it when that holds
// nothing but blank lines; a header above lines kept for others (a comment,
// a line in another form) stays with them. The application disappears with
// its last header. True when a header went.
bool drop_empty_sections(Profile& profile, const std::string& name) {
    ProfileApplication& application = profile.applications[name];
    std::vector<Lines::iterator> kept;
    for (auto header : application.headers) {
        auto below = std::next(header);
        while (below != profile.lines.end() && is_blank(*below)) {
            ++below;
        }
        bool empty = below == profile.lines.end() || content_of(*below).substr(0, 1) == "[";
        if (empty) {
            profile.lines.erase(header);
        } else {
            kept.push_back(header);
        }
    }
    bool dropped = kept.size() != application.headers.size();
    if (kept.empty()) {
        profile.applications.erase(name);
    } else if (dropped) {
        // Keys left (a write took a key's other lines): the last line stays
        // unless it was a header that went, and is then the last one that is
        // not blank in the last section left. No keys left: a new key goes
        // below the last header.
        const auto& was = application.headers;
        bool last_went = std::find(was.begin(), was.end(), application.last) != was.end() &&
                         std::find(kept.begin(), kept.end(), application.last) == kept.end();
        if (application.keys.empty()) {
            application.last = kept.back();
        } else if (last_went) {
            application.last = last_line_of_section(profile.lines, kept.back());
        }
        application.headers = std::move(kept);
    }
    return dropped;
}

// A key that exists gets its value in its last line, which keeps its line
// end, and its other lines go (with a section they leave empty); a new one
// goes below the application's last line, and a new application at the end
// of the file.
void set_value(Profile& profile, const std::string& application_name, const std::string& key_name,
               std::string value) {
    if (profile.lines.empty()) {
        profile.lines.push_back("; user profile\n");
    }
    ProfileApplication* application = find_application(profile, application_name);
    if (!application) {
        auto header = insert_line(profile.lines, profile.lines.end(),
                                  "[" + escaped_name(application_name) + "]\n");
        application = &profile.applications[application_name];
        application->headers.push_back(header);
        application->last = header;
    }
    if (ProfileKey* key = find_key(*application, key_name)) {
        auto line = key->lines.back();
        key->lines.pop_back();
        bool had_others = !key->lines.empty();
        erase_key_lines(profile, *application, *key);
        std::string_view line_end = std::string_view(*line).substr(content_of(*line).size());
        *line = key_line(key_name, value, line_end);
        *key = ProfileKey{std::move(value), true, {line}};
        if (had_others) {
            drop_empty_sections(profile, application_name);
        }
        return;
    }
    auto line =
        insert_line(profile.lines, std::next(application->last), key_line(key_name, value, "\n"));
    application->last = line;
    application->keys[key_name] = ProfileKey{std::move(value), true, {line}};
}

// True when the profile changed.
bool delete_key(Profile& profile, const std::string& application_name,
                const std::string& key_name) {
    ProfileApplication* application = find_application(profile, application_name);
    ProfileKey* key = application ? find_key(*application, key_name) : nullptr;
    if (!key) {
        return false;
    }
    erase_key_lines(profile, *application, *key);
    application->keys.erase(key_name);
    if (application->keys.empty()) {
        drop_empty_sections(profile, application_name);
    }
    return true;
}

// True when the profile changed.
bool delete_application(Profile& profile, const std::string& name) {
    ProfileApplication* application = find_application(profile, name);
    if (!application) {
        return false;
    }
    bool had_keys = !application->keys.empty();
    for (const auto& [key_name, key] : application->keys) {
        erase_key_lines(profile, *application, key);
    }
    application->keys.clear();
    return drop_empty_sections(profile, name) || had_keys;
}

// --- The file --------------------------------------------------------------

// What tells one version of the file from another: a replaced file has a new
// inode, and a rewritten one a new time or size.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileIdentity& other) const {
        return exists == other.exists && device == other.device && inode == other.inode &&
               size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileIdentity identity_of(const struct stat& info) {
    FileIdentity identity;
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = info.st_mtim;
    return identity;
}

FileIdentity identity_of_path(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return FileIdentity{};
    }
    return identity_of(info);
}

// A 64-bit digest of an identity: 2 for no file, otherwise odd.
std::uint64_t identity_key(const FileIdentity& identity) {
    if (!identity.exists) {
        return 2;
    }
    std::uint64_t key = 1469598103934665603ull;
    auto mix = [&key](std::uint64_t part) { key = (key ^ part) * 1099511628211ull; };
    mix(static_cast<std::uint64_t>(identity.device));
    mix(static_cast<std::uint64_t>(identity.inode));
    mix(static_cast<std::uint64_t>(identity.size));
    mix(static_cast<std::uint64_t>(identity.modified.tv_sec));
    mix(static_cast<std::uint64_t>(identity.modified.tv_nsec));
    return key | 1;  // never 0, which marks an empty slot
}

enum class ReadResult { read, missing, failed };

// Reads the whole file; identity tells which version was read.
ReadResult read_file(const std::string& path, std::string& text, FileIdentity& identity) {
    text.clear();
    identity = FileIdentity{};
    // Not blocking: a fifo in the file's place must not hang the caller.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT ? ReadResult::missing : ReadResult::failed;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return ReadResult::failed;
    }
    identity = identity_of(info);
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            close(fd);
            return ReadResult::failed;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return ReadResult::read;
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// The versions of the file this process wrote, each with the version it
// replaced, so the watcher can pass over our own writes yet still see an
// outside version that one of them replaced before the watcher looked.
// Plain atomics rather than a lock, so that a child forked while the watcher
// looks still writes freely.
struct OwnVersion {
    std::atomic<std::uint64_t> version{0};  // 0: empty slot
    std::atomic<std::uint64_t> replaced{0};
};
constexpr std::size_t own_version_slots = 32;
OwnVersion own_versions[own_version_slots];
std::atomic<std::size_t> next_own_version{0};

void remember_own_version(const FileIdentity& written, const FileIdentity& replaced) {
    OwnVersion& slot = own_versions[next_own_version.fetch_add(1) % own_version_slots];
    slot.version.store(0);
    slot.replaced.store(identity_key(replaced));
    slot.version.store(identity_key(written));
}

// The version that our own write of version replaced; 0 when version is not
// one of ours.
std::uint64_t replaced_by_own_version(std::uint64_t version) {
    for (const OwnVersion& slot : own_versions) {
        std::uint64_t before = slot.version.load();
        std::uint64_t replaced = slot.replaced.load();
        if (before == version && slot.version.load() == before) {
            return replaced;
        }
    }
    return 0;
}

// Whether the change from version known to version now came from this
// process alone: following our writes back from now reaches known.
bool only_own_writes_between(const FileIdentity& known, const FileIdentity& now) {
    std::uint64_t target = identity_key(known);
    std::uint64_t version = identity_key(now);
    for (std::size_t step = 0; step < own_version_slots; ++step) {
        version = replaced_by_own_version(version);
        if (version == 0) {
            return false;
        }
        if (version == target) {
            return true;
        }
    }
    return false;
}

// Gives the open file fd the owner and group of owner unless it has them;
// false when that fails (only root can give a file to another user).
bool give_owner(int fd, const struct stat& owner) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return false;
    }
    if (info.st_uid == owner.st_uid && info.st_gid == owner.st_gid) {
        return true;
    }
    return fchown(fd, owner.st_uid, owner.st_gid) == 0;
}

// What a write makes beside the profile (its lock file, a first profile, a
// directory on the way) belongs to the owner of the profile, or without one
// of the directory it is made in: a write made as root leaves another
// user's profile and what lies beside it that user's. For anyone else, who
// cannot give files away, what they make stays theirs.
void give_owner_of(int fd, const std::string& path) {
    struct stat owner {};
    if (stat(path.c_str(), &owner) == 0 || stat(directory_of(path).c_str(), &owner) == 0) {
        give_owner(fd, owner);
    }
}

void create_directories(const std::string& directory) {
    for (std::string::size_type slash = directory.find('/', 1);;
         slash = directory.find('/', slash + 1)) {
        std::string path = directory.substr(0, slash);
        if (mkdir(path.c_str(), 0700) == 0) {
            int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                give_owner_of(fd, directory_of(path));
                close(fd);
            }
        }
        if (slash == std::string::npos) {
            return;
        }
    }
}

// A temporary file beside the profile is named after it: its name, this
// and six letters or digits.
constexpr std::string_view temporary_infix = ".tmp-";

bool is_temporary_of(std::string_view name, std::string_view profile_name) {
    return is_temporary_name(name, std::string(profile_name) + std::string(temporary_infix));
}

// Removes the temporary files that writers which died half way left beside
// the profile at path: files named as replace_file names them, regular,
// this user's, and locked by no writer. Runs under the profile's lock, which
// every writer holds from creating its temporary file to renaming it.
void remove_stale_temporaries(const std::string& path) {
    std::string profile_name = name_of(path);
    remove_dead_temporaries(directory_of(path), [&profile_name](std::string_view name) {
        return is_temporary_of(name, profile_name);
    });
}

// Whether a write to the file at path could be made, as replacing it must
// not do what a write could not: a file whose mode grants nobody a write, or
// that this user may not write, stays as it is. No file yet: true.
bool may_replace(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return errno == ENOENT;
    }
    return (info.st_mode & 0222) != 0 && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Writes text to a new file beside path and renames it over path; written
// tells the new version. The new version is remembered as our own before it
// becomes visible.
bool replace_file(const std::string& path, const std::string& text, const FileIdentity& replaced,
                  FileIdentity& written) {
    std::string temporary = path + std::string(temporary_infix) + "XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Locked while it is written, so that it is never taken for one that a
    // writer which died left behind.
    flock(fd, LOCK_EX | LOCK_NB);
    struct stat old_info {};
    bool replacing = stat(path.c_str(), &old_info) == 0;
    mode_t mode = replacing ? old_info.st_mode & 07777 : 0600;
    // The new version keeps the owner of the one it replaces, or is not
    // written: another user's profile never becomes the writer's. The
    // writer's own profile is written even when its group cannot be given
    // back (a group the writer is not in).
    bool owned = !replacing || give_owner(fd, old_info) || old_info.st_uid == geteuid();
    if (!replacing) {
        give_owner_of(fd, path);
    }
    struct stat info {};
    bool ok = owned && write_all(fd, text) && fchmod(fd, mode) == 0 && fsync(fd) == 0 &&
              fstat(fd, &info) == 0;
    if (close(fd) != 0) {
        ok = false;
    }
    if (ok) {
        written = identity_of(info);
        remember_own_version(written, replaced);
        ok = rename(temporary.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        unlink(temporary.c_str());
    }
    return ok;
}

// The profile as it was last read or written, so that a call reads the file
// again only when it is another version (a new inode, size or time) than the
// one parsed. The watcher's thread never takes the lock: a child forked while
// the watcher looks must still be able to use the profile.
struct ProfileCache {
    std::mutex lock;
    bool valid = false;
    std::string path;       // as USER_INI named it
    FileIdentity identity;  // the version parsed; exists false: there was no file
    Profile profile;
};
ProfileCache& cache = *new ProfileCache;  // never destroyed: threads may use it at exit

// With the cache's lock held: brings the cache up to the file at path; false
// when the file exists but cannot be read.
bool refresh_cache(const std::string& path) {
    if (cache.valid && cache.path == path && cache.identity == identity_of_path(path)) {
        return true;
    }
    std::string text;
    FileIdentity identity;
    ReadResult read = read_file(path, text, identity);
    cache.valid = read != ReadResult::failed;
    if (!cache.valid) {
        return false;
    }
    cache.path = path;
    cache.identity = identity;
    cache.profile = parse_profile(text);
    return true;
}

// The lock file beside the profile at path, open and locked; -1 when it
// cannot be.
int take_lock(const std::string& path) {
    std::string lock_path = path + ".lock";
    int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        return -1;
    }
    struct stat info {};
    if (fstat(lock, &info) == 0 && info.st_uid == geteuid()) {
        give_owner_of(lock, path);
    }
    int locked;
    do {
        locked = flock(lock, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        close(lock);
        return -1;
    }
    return lock;
}

// Runs change on the profile as it is on disk, under the lock file beside
// it, and writes the result back when change reports that it changed it. A
// profile named through symbolic links is written where they lead, so the
// links stay.
bool update_profile(const std::function<bool(Profile&)>& change) {
    ProfileLocation location;
    if (!locate_profile(user_ini(), location)) {
        return false;
    }
    if (location.is_default) {
        create_directories(directory_of(location.path));
    }
    std::string target;
    std::vector<uid_t> link_owners;
    if (!resolve_links(location.path, target, &link_owners) ||
        !links_may_be_followed(link_owners, target)) {
        return false;
    }
    int lock = take_lock(target);
    if (lock < 0) {
        return false;
    }
    bool ok = false;
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        remove_stale_temporaries(target);
        // A file that exists but cannot be read is never replaced: that would
        // lose everything in it.
        ok = refresh_cache(location.path);
        if (ok && change(cache.profile)) {
            FileIdentity replaced = cache.identity;
            ok = may_replace(target) &&
                 replace_file(target, format_profile(cache.profile), replaced, cache.identity);
            // Refused or failed, the change is not in the file: read it again.
            cache.valid = ok;
        }
    }
    close(lock);
    return ok;
}

bool query_value(HINI hini, PCSZ application_name, PCSZ key_name, std::string& value) {
    ProfileLocation location;
    if (hini != HINI_USERPROFILE || !application_name || !key_name ||
        !locate_profile(user_ini(), location)) {
        return false;
    }
    std::lock_guard<std::mutex> guard(cache.lock);
    if (!refresh_cache(location.path)) {
        return false;
    }
    const ProfileKey* key = find_readable_key(cache.profile, application_name, key_name);
    if (!key) {
        return false;
    }
    value = key->value;
    return true;
}

// value null: delete the key; key null: delete the application.
BOOL write_value(HINI hini, PCSZ application_name, PCSZ key_name, const std::string* value) {
    if (hini != HINI_USERPROFILE || !application_name) {
        return FALSE;
    }
    std::string application(application_name);
    bool ok = update_profile([&](Profile& profile) {
        if (!key_name) {
            return delete_application(profile, application);
        }
        std::string key(key_name);
        if (!value) {
            return delete_key(profile, application, key);
        }
        const ProfileKey* found = find_readable_key(profile, application, key);
        if (found && found->value == *value && found->lines.size() == 1) {
            return false;  // unchanged: no new version for others to be told of
        }
        set_value(profile, application, key, *value);
        return true;
    });
    return ok ? TRUE : FALSE;
}

// --- The watcher -----------------------------------------------------------

class ProfileWatcher {
public:
    explicit ProfileWatcher(void (*on_change)()) : on_change_(on_change), named_(user_ini()) {
        if (pipe2(stop_pipe_, O_CLOEXEC) != 0) {
            stop_pipe_[0] = stop_pipe_[1] = -1;
        }
        notify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        // Watch before returning, so that any change after the start is seen.
        add_watch();
        thread_ = std::thread([this] { run(); });
    }

    ~ProfileWatcher() {
        if (getpid() != owner_) {
            // A forked child that exits normally: the thread is the parent's,
            // and the stop pipe is shared with it.
            thread_.detach();
        } else {
            char stop = 0;
            if (stop_pipe_[1] < 0 || write(stop_pipe_[1], &stop, 1) != 1) {
                stopping_.store(true);
            }
            thread_.join();
        }
        for (int fd : {stop_pipe_[0], stop_pipe_[1], notify_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    ProfileWatcher(const ProfileWatcher&) = delete;
    ProfileWatcher& operator=(const ProfileWatcher&) = delete;

private:
    // Without any watch (inotify unavailable, or no directory on the way to
    // the profile can be watched) the file is looked at once a second.
    static constexpr int poll_interval_ms = 1000;

    static constexpr std::uint32_t directory_events = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM |
                                                      IN_DELETE | IN_CLOSE_WRITE | IN_DELETE_SELF |
                                                      IN_MOVE_SELF;
    // The profile's directory, or the next directory on the way to it, coming.
    static constexpr std::uint32_t way_events =
        IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

    void run() {
        while (!stopping_.load()) {
            add_watch();
            pollfd waits[2] = {{stop_pipe_[0], POLLIN, 0}, {notify_, POLLIN, 0}};
            bool watching = (watch_ >= 0 || way_watch_ >= 0) && stop_pipe_[0] >= 0;
            // A watch added just now cannot report what changed before it, so
            // the file is looked at first, without waiting.
            int timeout = look_now_ ? 0 : watching ? -1 : poll_interval_ms;
            look_now_ = false;
            int ready = poll(waits, 2, timeout);
            if (ready < 0 && errno != EINTR) {
                usleep(poll_interval_ms * 1000);
            }
            if (waits[0].revents != 0) {
                return;
            }
            if (waits[1].revents != 0) {
                drain_events();
            }
            look_at_file();
        }
    }

    // Locates the profile and watches its directory; while the directory is
    // missing, watches the nearest directory above it that exists, so that
    // the directory's coming is an event as well. Sets look_now_ when the
    // profile was located or a watch was added just now.
    void add_watch() {
        for (;;) {
            if (!located_) {
                located_ = locate_profile(named_, location_);
                std::string target;
                if (located_ && resolve_links(location_.path, target)) {
                    // A profile named through a link is written where it
                    // leads, so that directory is the one to watch.
                    location_.path = target;
                }
                if (located_) {
                    // A profile that could not be located at first had no
                    // file then, so a file found now was written since and
                    // counts as a change.
                    last_ = tried_to_locate_ ? FileIdentity{} : identity_of_path(location_.path);
                    look_now_ = true;
                } else {
                    tried_to_locate_ = true;
                }
            }
            if (notify_ < 0 || watch_ >= 0) {
                return;
            }
            if (located_) {
                watch_ = inotify_add_watch(notify_, directory_of(location_.path).c_str(),
                                           directory_events);
                if (watch_ >= 0) {
                    drop_way_watch();
                    look_now_ = true;
                    return;
                }
            }
            if (way_watch_ >= 0 || !watch_way()) {
                return;
            }
            // The directory may have come just before the watch above it.
        }
    }

    // Watches the nearest existing directory above the profile's missing
    // one; false when there is none or it cannot be watched.
    bool watch_way() {
        std::string directory;
        if (!nearest_directory_on_the_way(directory, way_next_)) {
            return false;
        }
        way_watch_ = inotify_add_watch(notify_, directory.c_str(), way_events);
        look_now_ = look_now_ || way_watch_ >= 0;
        return way_watch_ >= 0;
    }

    // The nearest directory above the profile's directory that exists, and
    // the name of the next one below it on the way; false when the profile's
    // directory itself exists (a watch on it failed for another reason).
    bool nearest_directory_on_the_way(std::string& directory, std::string& next) const {
        if (located_) {
            std::string below = directory_of(location_.path);
            struct stat status {};
            if (stat(below.c_str(), &status) == 0) {
                return false;
            }
            while (below != "/") {
                directory = directory_of(below);
                next = below.substr(below.rfind('/') + 1);
                if (stat(directory.c_str(), &status) == 0) {
                    return S_ISDIR(status.st_mode);
                }
                below = directory;
            }
            return false;
        }
        // A drive path that does not translate yet: shorten it a component
        // at a time until it names a directory that exists.
        std::string path = named_;
        for (auto cut = path.find_last_of("\\/"); cut != std::string::npos && cut > 0;
             cut = path.find_last_of("\\/")) {
            next = path.substr(cut + 1);
            bool root = cut == 2 && path[1] == ':';
            path.erase(root ? cut + 1 : cut);
            HostPath host;
            struct stat status {};
            if (translate_path(path.c_str(), host, false, status) == NO_ERROR && host.exists) {
                directory = host.host;
                return S_ISDIR(status.st_mode);
            }
            if (root) {
                return false;
            }
        }
        return false;
    }

    void drop_way_watch() {
        if (way_watch_ >= 0) {
            inotify_rm_watch(notify_, way_watch_);
            way_watch_ = -1;
        }
    }

    void drain_events() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t got = read(notify_, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The directory went away or moved: watch it again once the
                // path leads to a directory.
                if (event->wd == watch_ && (event->mask & (IN_IGNORED | IN_MOVE_SELF))) {
                    if (event->mask & IN_MOVE_SELF) {
                        inotify_rm_watch(notify_, watch_);
                    }
                    watch_ = -1;
                }
                // Something came on the way to the profile, or the directory
                // watched there went: find the way again.
                if (event->wd == way_watch_ &&
                    ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) ||
                     (event->len > 0 && strcasecmp(event->name, way_next_.c_str()) == 0))) {
                    drop_way_watch();
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void look_at_file() {
        if (!located_) {
            return;
        }
        FileIdentity now = identity_of_path(location_.path);
        if (now == last_) {
            return;
        }
        bool own = only_own_writes_between(last_, now);
        last_ = now;
        if (!own) {
            on_change_();
        }
    }

    void (*on_change_)();
    pid_t owner_ = getpid();
    std::string named_;  // USER_INI at the start; a drive path may be located later
    ProfileLocation location_;
    bool located_ = false;
    bool tried_to_locate_ = false;  // a first attempt to locate the profile failed
    FileIdentity last_;
    int stop_pipe_[2] = {-1, -1};
    int notify_ = -1;
    int watch_ = -1;         // on the profile's directory
    int way_watch_ = -1;     // on the nearest directory above it while it is missing
    std::string way_next_;   // the name below way_watch_'s directory on the way
    bool look_now_ = false;  // a watch is new: look at the file before waiting
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

std::mutex watcher_lock;
std::unique_ptr<ProfileWatcher> watcher;

}  // namespace

BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen) {
    std::string value;
    if (!pulReqLen || !query_value(hini, pszApp, pszKey, value)) {
        return FALSE;
    }
    *pulReqLen = static_cast<ULONG>(std::min<std::size_t>(value.size(), 0xFFFFFFFFu));
    return TRUE;
}

BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer, PULONG pulBuffLen) {
    std::string value;
    if (!pulBuffLen || (!pBuffer && *pulBuffLen != 0) ||
        !query_value(hini, pszApp, pszKey, value)) {
        return FALSE;
    }
    std::size_t copied = std::min<std::size_t>(value.size(), *pulBuffLen);
    if (copied != 0) {
        std::memcpy(pBuffer, value.data(), copied);
    }
    *pulBuffLen = static_cast<ULONG>(copied);
    return copied == value.size() ? TRUE : FALSE;
}

ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax) {
    if (!pBuffer || cchBufferMax == 0) {
        return 0;
    }
    char* out = static_cast<char*>(pBuffer);
    std::string value;
    if (!query_value(hini, pszApp, pszKey, value)) {
        if (!pszDefault) {
            out[0] = '\0';
            return 0;
        }
        value = pszDefault;
    }
    std::size_t length = std::min<std::size_t>(value.find('\0'), value.size());
    length = std::min<std::size_t>(length, cchBufferMax - 1);
    std::memcpy(out, value.data(), length);
    out[length] = '\0';
    return static_cast<ULONG>(length + 1);
}

BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void* pData, ULONG cchDataLen) {
    if (!pData) {
        return write_value(hini, pszApp, pszKey, nullptr);
    }
    std::string value(static_cast<const char*>(pData), cchDataLen);
    return write_value(hini, pszApp, pszKey, &value);
}

BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData) {
    if (!pszData) {
        return write_value(hini, pszApp, pszKey, nullptr);
    }
    std::string value(pszData, std::strlen(pszData) + 1);
    return write_value(hini, pszApp, pszKey, &value);
}

void profile_watch(void (*on_change)()) {
    std::lock_guard<std::mutex> guard(watcher_lock);
    watcher.reset();
    if (on_change) {
        watcher = std::make_unique<ProfileWatcher>(on_change);
    }
}

void profile_unwatch() {
    std::lock_guard<std::mutex> guard(watcher_lock);
    watcher.reset();
}
