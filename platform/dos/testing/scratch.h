// The one scratch directory tree of the tests, fixtures and benchmarks: made
// fresh and private under the system's temporary directory, and removed with
// everything in it, directories without permissions included.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

class ScratchTree {
public:
    // Makes "<TMPDIR or /tmp>/<name>-XXXXXX" (mode 0700) and names it with
    // links resolved; throws std::runtime_error saying why when it cannot.
    explicit ScratchTree(std::string_view name = "dos-test");
    ~ScratchTree();
    ScratchTree(const ScratchTree&) = delete;
    ScratchTree& operator=(const ScratchTree&) = delete;

    // The host path of a name below the tree ("" for the tree itself).
    std::string path(const std::string& below = "") const;
    // Writes a file (parents are made), with mode and, when given, its
    // last-write time.
    void write(const std::string& below, const std::string& text, unsigned mode = 0644,
               std::time_t mtime = 0) const;
    void make_dir(const std::string& below) const;
    void set_mtime(const std::string& below, std::time_t mtime) const;
    std::string read(const std::string& below) const;

private:
    std::string root_;
};
