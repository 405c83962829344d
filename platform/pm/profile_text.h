// Inside the profile: its text form, read into lines indexed by application
// and key, changed and written back (profile_text.cpp).
#pragma once

#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace user_profile {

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

// The profile that the file's text holds, and the text that a profile is.
Profile parse_profile(std::string_view text);
std::string format_profile(const Profile& profile);

// A key whose value reads.
const ProfileKey* find_readable_key(Profile& profile, const std::string& application_name,
                                    const std::string& key_name);

// A key that exists gets its value in its last line, which keeps its line
// end, and its other lines go (with a section they leave empty); a new one
// goes below the application's last line, and a new application at the end
// of the file.
void set_value(Profile& profile, const std::string& application_name, const std::string& key_name,
               std::string value);

// True when the profile changed.
bool delete_key(Profile& profile, const std::string& application_name, const std::string& key_name);

// True when the profile changed.
bool delete_application(Profile& profile, const std::string& name);

}  // namespace user_profile
