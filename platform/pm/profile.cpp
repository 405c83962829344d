// The user profile's calls. The profile read last is kept, parsed and
// indexed by application and key, and the file is read again only when it
// has changed since; every write takes the lock file beside the profile,
// catches up with the file and replaces it.
#include "platform/pm/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dos/fixed_fields.h"
#include "platform/pm/profile_file.h"
#include "platform/pm/profile_path.h"
#include "platform/pm/profile_text.h"

namespace user_profile {
namespace {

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

}  // namespace
}  // namespace user_profile

BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen) {
    std::string value;
    if (!pulReqLen || !user_profile::query_value(hini, pszApp, pszKey, value)) {
        return FALSE;
    }
    *pulReqLen = saturate(value.size());
    return TRUE;
}

BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer, PULONG pulBuffLen) {
    std::string value;
    if (!pulBuffLen || (!pBuffer && *pulBuffLen != 0) ||
        !user_profile::query_value(hini, pszApp, pszKey, value)) {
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
    if (!user_profile::query_value(hini, pszApp, pszKey, value)) {
        if (!pszDefault) {
            out[0] = '\0';
            return 0;
        }
        value = pszDefault;
    }
    std::string_view text(value.data(), std::min<std::size_t>(value.find('\0'), value.size()));
    copy_bounded(out, cchBufferMax, text);
    return static_cast<ULONG>(std::strlen(out) + 1);
}

BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void* pData, ULONG cchDataLen) {
    if (!pData) {
        return user_profile::write_value(hini, pszApp, pszKey, nullptr);
    }
    std::string value(static_cast<const char*>(pData), cchDataLen);
    return user_profile::write_value(hini, pszApp, pszKey, &value);
}

BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData) {
    if (!pszData) {
        return user_profile::write_value(hini, pszApp, pszKey, nullptr);
    }
    std::string value(pszData, std::strlen(pszData) + 1);
    return user_profile::write_value(hini, pszApp, pszKey, &value);
}
