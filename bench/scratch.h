// The scratch directory a benchmark that starts the program runs in: made
// fresh under the system's temporary directory, with TMP, a private runtime
// directory for the instance lock and the profile pointed into it.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

// Makes the directory (name is its pattern's start) and sets the environment;
// an empty answer when it cannot be made.
inline std::string make_scratch_directory(const char* name) {
    std::string root = std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX");
    if (mkdtemp(root.data()) == nullptr) {
        std::perror("mkdtemp");
        return {};
    }
    std::filesystem::create_directories(root + "/run");
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    setenv("TMP", root.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("USER_INI", (root + "/OS2.INI").c_str(), 1);
    return root;
}
