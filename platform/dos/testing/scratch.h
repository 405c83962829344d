// A scratch directory tree for the layer's tests: made fresh under the
// system's temporary directory and removed with everything in it.
#pragma once

#include <ctime>
#include <string>

class ScratchTree {
public:
    ScratchTree();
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
