// Where the profile file lies: the place USER_INI names, or the default one,
// and the symbolic links on the way to it.
#include "platform/pm/profile_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/dos/drives.h"

namespace user_profile {

namespace {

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

}  // namespace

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

bool resolve_links(const std::string& path, std::string& target, std::vector<uid_t>* link_owners) {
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

namespace {

// The owner of the file at path, or of the directory it would be made in.
bool owner_of_place(const std::string& path, uid_t& owner) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 && stat(directory_of(path).c_str(), &info) != 0) {
        return false;
    }
    owner = info.st_uid;
    return true;
}

}  // namespace

bool links_may_be_followed(const std::vector<uid_t>& link_owners, const std::string& target) {
    uid_t target_owner = 0;
    if (!owner_of_place(target, target_owner)) {
        return false;
    }
    return std::all_of(link_owners.begin(), link_owners.end(),
                       [&](uid_t owner) { return owner == geteuid() || owner == target_owner; });
}

}  // namespace user_profile
