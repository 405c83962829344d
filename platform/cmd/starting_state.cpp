#include "platform/cmd/starting_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/dos/drives.h"

extern char** environ;

namespace {

// "X:\DIR" for drive disk (1 = A), or "" when its directory is not known.
std::string directory_of(ULONG disk) {
    char dir[CCHMAXPATH] = {};
    ULONG length = sizeof dir;
    if (DosQueryCurrentDir(disk, reinterpret_cast<BYTE*>(dir), &length) != NO_ERROR) {
        return "";
    }
    return std::string(1, static_cast<char>('A' + disk - 1)) + ":\\" + dir;
}

bool environment_is(const std::vector<std::string>& saved) {
    size_t i = 0;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry, ++i) {
        if (i == saved.size() || saved[i] != *entry) {
            return false;
        }
    }
    return i == saved.size();
}

}  // namespace

StartingState save_starting_state() {
    StartingState state;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        state.environment.emplace_back(*entry);
    }
    ULONG drive = 0;
    ULONG mapped = 0;
    if (DosQueryCurrentDisk(&drive, &mapped) == NO_ERROR) {
        state.drive = drive;
    }
    for (ULONG disk = 1; disk <= 26; ++disk) {
        std::string directory = (mapped >> (disk - 1)) & 1 ? directory_of(disk) : "";
        if (!directory.empty()) {
            state.directories.push_back(directory);
        }
    }
    state.working_directory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return state;
}

void restore_starting_state(const StartingState& state) {
    if (!environment_is(state.environment)) {
        clearenv();
        // The saved strings stay as they are for the processor's life, so
        // the environment may point into them.
        for (const std::string& entry : state.environment) {
            putenv(const_cast<char*>(entry.c_str()));
        }
    }
    for (const std::string& directory : state.directories) {
        ULONG disk = static_cast<ULONG>(directory[0] - 'A' + 1);
        if (directory_of(disk) != directory) {
            DosSetCurrentDir(directory.c_str());
        }
    }
    ULONG drive = 0;
    ULONG mapped = 0;
    if (state.drive != 0 && DosQueryCurrentDisk(&drive, &mapped) == NO_ERROR &&
        drive != state.drive) {
        DosSetDefaultDisk(state.drive);
    }
    // The host directory follows the current drive's; this also puts it back
    // where a processor outside every mapped root started.
    if (state.working_directory >= 0) {
        (void)!fchdir(state.working_directory);
    }
}
