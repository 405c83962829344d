/*
 * Makes a uniquely named directory, builds host paths from root_, which only the constructor sets,
 * and deletes the whole tree at the end. write gets parents from make_dir and sets a time last.
 */
#include "platform/dos/testing/scratch.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    chmod(path, 0700);
    return remove(path);
}

}  // namespace

ScratchTree::ScratchTree() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dos-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern then holds the real name.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    root_ = pattern;
}

ScratchTree::~ScratchTree() {
    // FTW_DEPTH visits contents before their directory, since remove takes only empty ones;
    // FTW_PHYS does not follow links.
    nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string ScratchTree::path(const std::string& below) const {
    return below.empty() ? root_ : root_ + "/" + below;
}

void ScratchTree::make_dir(const std::string& below) const {
    std::string full = path(below);
    // For a/b this tries the root, then a; the mkdir after the loop makes a/b. Existing
    // directories stay as they are.
    for (std::size_t at = root_.size() + 1; at != std::string::npos; at = full.find('/', at + 1)) {
        mkdir(full.substr(0, at).c_str(), 0755);
    }
    mkdir(full.c_str(), 0755);
}

void ScratchTree::write(const std::string& below, const std::string& text, unsigned mode,
                        std::time_t mtime) const {
    std::size_t slash = below.rfind('/');
    if (slash != std::string::npos) {
        make_dir(below.substr(0, slash));
    }
    std::string full = path(below);
    // An earlier write may have left the file read-only.
    chmod(full.c_str(), 0644);
    // The temporary stream closes here, so no late flush can change the time set below.
    std::ofstream(full, std::ios::binary | std::ios::trunc) << text;
    chmod(full.c_str(), mode);
    if (mtime) {
        set_mtime(below, mtime);
    }
}

void ScratchTree::set_mtime(const std::string& below, std::time_t mtime) const {
    struct utimbuf times = {mtime, mtime};
    utime(path(below).c_str(), &times);
}

std::string ScratchTree::read(const std::string& below) const {
    std::ifstream in(path(below), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
