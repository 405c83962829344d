// The profile file: which version of it is there, reading it whole, and
// replacing it through a temporary file renamed over it, with the versions
// this process wrote remembered so that its watcher can tell them apart.
#include "platform/pm/profile_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/dos/files.h"
#include "platform/pm/profile_path.h"

namespace user_profile {

namespace {

FileIdentity identity_of(const struct stat& info) {
    FileIdentity identity;
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = info.st_mtim;
    return identity;
}

}  // namespace

FileIdentity identity_of_path(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return FileIdentity{};
    }
    return identity_of(info);
}

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

// A temporary file beside the profile is named after it: its name, this
// and six letters or digits.
constexpr std::string_view temporary_infix = ".tmp-";

bool is_temporary_of(std::string_view name, std::string_view profile_name) {
    return is_temporary_name(name, std::string(profile_name) + std::string(temporary_infix));
}

}  // namespace

void remove_stale_temporaries(const std::string& path) {
    std::string profile_name = name_of(path);
    remove_dead_temporaries(directory_of(path), [&profile_name](std::string_view name) {
        return is_temporary_of(name, profile_name);
    });
}

bool may_replace(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return errno == ENOENT;
    }
    return (info.st_mode & 0222) != 0 && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool replace_file(const std::string& path, const std::string& text, const FileIdentity& replaced,
                  FileIdentity& written) {
    // The temporary file is locked while it is written, so that it is never
    // taken for one that a writer which died left behind.
    FileReplacement replacement;
    if (!begin_replacement(path, path + std::string(temporary_infix), replacement)) {
        return false;
    }
    int fd = replacement.fd;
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
    bool ok = owned && write_all(fd, text.data(), text.size()) && fchmod(fd, mode) == 0 &&
              fsync(fd) == 0 && fstat(fd, &info) == 0;
    if (ok) {
        written = identity_of(info);
        remember_own_version(written, replaced);
    }
    return finish_replacement(replacement, ok);
}

}  // namespace user_profile
