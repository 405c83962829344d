// The scratch directory a benchmark that starts the program runs in: the
// tests' scratch tree, with TMP, a private runtime directory for the instance
// lock and the profile pointed into it. It goes when the benchmark lets it go.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/dos/testing/scratch.h"

// Makes the tree (name starts its directory's name) and sets the environment;
// null, with a message on standard error, when it cannot be made.
inline std::unique_ptr<ScratchTree> make_scratch_directory(const char* name) {
    std::unique_ptr<ScratchTree> tree;
    try {
        tree = std::make_unique<ScratchTree>(name);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return nullptr;
    }
    const std::string root = tree->path();
    std::filesystem::create_directories(root + "/run");
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    setenv("TMP", root.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("USER_INI", (root + "/OS2.INI").c_str(), 1);
    return tree;
}
