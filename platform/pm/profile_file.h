// Inside the profile: its file, the version of it that is there, reading it
// and replacing it atomically (profile_file.cpp).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <string>

namespace user_profile {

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

// The version of the file at path; exists false when there is none.
FileIdentity identity_of_path(const std::string& path);

enum class ReadResult { read, missing, failed };

// Reads the whole file; identity tells which version was read.
ReadResult read_file(const std::string& path, std::string& text, FileIdentity& identity);

// Whether the change from version known to version now came from this
// process alone: following our writes back from now reaches known.
bool only_own_writes_between(const FileIdentity& known, const FileIdentity& now);

// What a write makes beside the profile (its lock file, a first profile, a
// directory on the way) belongs to the owner of the profile, or without one
// of the directory it is made in: a write made as root leaves another
// user's profile and what lies beside it that user's. For anyone else, who
// cannot give files away, what they make stays theirs.
void give_owner_of(int fd, const std::string& path);

// Makes directory and the missing directories above it (mode 0700), each
// given to its parent's owner as give_owner_of gives files.
void create_directories(const std::string& directory);

// Removes the temporary files that writers which died half way left beside
// the profile at path: files named as replace_file names them, regular,
// this user's, and locked by no writer. Runs under the profile's lock, which
// every writer holds from creating its temporary file to renaming it.
void remove_stale_temporaries(const std::string& path);

// Whether a write to the file at path could be made, as replacing it must
// not do what a write could not: a file whose mode grants nobody a write, or
// that this user may not write, stays as it is. No file yet: true.
bool may_replace(const std::string& path);

// Writes text to a new file beside path and renames it over path; written
// tells the new version. The new version is remembered as our own before it
// becomes visible.
bool replace_file(const std::string& path, const std::string& text, const FileIdentity& replaced,
                  FileIdentity& written);

}  // namespace user_profile
