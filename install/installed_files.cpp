#include "install/installed_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/pm/profile.h"

namespace {

constexpr char record_application[] = "Talven Installed Files";

// The host path of an existing regular file and its status; false for
// anything else.
bool find_file(const char* path, HostPath& host, struct stat& status) {
    return translate_path(path, host, false, status) == NO_ERROR && host.exists &&
           S_ISREG(status.st_mode);
}

// "size seconds.nanoseconds file-number" of the file as it is now.
std::string fingerprint(const struct stat& status) {
    char text[96];
    std::snprintf(text, sizeof text, "%llu %lld.%09ld %llu",
                  static_cast<unsigned long long>(status.st_size),
                  static_cast<long long>(status.st_mtim.tv_sec), status.st_mtim.tv_nsec,
                  static_cast<unsigned long long>(status.st_ino));
    return text;
}

// Fills buffer as far as the file still goes (got: how far); false when a read fails.
bool read_chunk(HFILE file, std::vector<char>& buffer, ULONG& got) {
    got = 0;
    while (got < buffer.size()) {
        ULONG n = 0;
        if (DosRead(file, buffer.data() + got, static_cast<ULONG>(buffer.size()) - got, &n) !=
            NO_ERROR) {
            return false;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    return true;
}

bool open_for_reading(const char* path, HFILE& file) {
    ULONG action = 0;
    return DosOpen(path, &file, &action, 0, FILE_NORMAL,
                   OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                   OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr) == NO_ERROR;
}

}  // namespace

bool file_exists(const char* path) {
    HostPath host;
    struct stat status;
    return find_file(path, host, status);
}

bool file_readable(const char* path) {
    HFILE file = 0;
    if (!open_for_reading(path, file)) {
        return false;
    }
    DosClose(file);
    return true;
}

bool same_contents(const char* first, const char* second) {
    HFILE a = 0;
    HFILE b = 0;
    if (!open_for_reading(first, a)) {
        return false;
    }
    if (!open_for_reading(second, b)) {
        DosClose(a);
        return false;
    }
    std::vector<char> in_a(64 * 1024);
    std::vector<char> in_b(in_a.size());
    bool same = true;
    for (;;) {
        ULONG got_a = 0;
        ULONG got_b = 0;
        if (!read_chunk(a, in_a, got_a) || !read_chunk(b, in_b, got_b) || got_a != got_b ||
            std::memcmp(in_a.data(), in_b.data(), got_a) != 0) {
            same = false;
            break;
        }
        if (got_a < in_a.size()) {
            break;
        }
    }
    DosClose(a);
    DosClose(b);
    return same;
}

void note_installed(const char* path) {
    HostPath host;
    struct stat status;
    if (find_file(path, host, status)) {
        PrfWriteProfileString(HINI_USERPROFILE, record_application, host.host.c_str(),
                              fingerprint(status).c_str());
    }
}

bool installed_unchanged(const char* path) {
    HostPath host;
    struct stat status;
    if (!find_file(path, host, status)) {
        return false;
    }
    char noted[96] = "";
    PrfQueryProfileString(HINI_USERPROFILE, record_application, host.host.c_str(), "", noted,
                          sizeof noted);
    return noted[0] != '\0' && fingerprint(status) == noted;
}

void forget_installed(const char* path) {
    HostPath host;
    if (translate_path(path, host) == NO_ERROR) {
        PrfWriteProfileString(HINI_USERPROFILE, record_application, host.host.c_str(), nullptr);
    }
}
