// Inside the profile: where its file lies, as USER_INI names it, and the
// symbolic links that lead to it (profile_path.cpp).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace user_profile {

// Where the profile file lies, as USER_INI names it when the call is made.
struct ProfileLocation {
    std::string path;
    bool is_default = false;  // the default place, whose directories we may create
};

// named: the value of USER_INI, "" when unset.
bool locate_profile(const std::string& named, ProfileLocation& location);

// The value of USER_INI, "" when it is unset.
std::string user_ini();
// The directory that holds path ("." for a bare name), and its last name.
std::string directory_of(const std::string& path);
std::string name_of(const std::string& path);

// The file that path leads to at the end of its symbolic links (path itself
// when it is none, also when the last link leads nowhere yet); false for
// links that do not end. link_owners, when given, receives the owner of
// each link on the way.
bool resolve_links(const std::string& path, std::string& target,
                   std::vector<uid_t>* link_owners = nullptr);

// Whether a write may follow the symbolic links whose owners are given to
// target: each is this user's, or belongs to the owner of the file it leads
// to. A write made as root thus never follows another user's link onto a
// file that user does not own.
bool links_may_be_followed(const std::vector<uid_t>& link_owners, const std::string& target);

}  // namespace user_profile
