#include "platform/dos/testing/scratch.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace {

// Gives the owner every permission on dir and the directories below it,
// each before it is read, so that a test's read-only or unreadable
// directories can be emptied and removed. Links are not followed.
void make_removable(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow,
                    ignored);
    std::error_code error;
    for (fs::directory_iterator entry(dir, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
            make_removable(entry->path());
        }
    }
}

}  // namespace

ScratchTree::ScratchTree(std::string_view name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/";
    pattern.append(name);
    pattern += "-XXXXXX";
    const std::string wanted = pattern;
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a scratch directory " + wanted + ": " +
                                 std::strerror(errno));
    }
    // The drive mapping compares the host working directory, which has its
    // links resolved, with the mapped roots.
    std::error_code error;
    root_ = std::filesystem::canonical(pattern, error).string();
    if (error) {
        root_ = pattern;
    }
}

ScratchTree::~ScratchTree() {
    make_removable(root_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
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
