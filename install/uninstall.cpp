#include "install/uninstall.h"

#include <cstdio>

#include "install/installation.h"
#include "platform/dos/dos.h"
#include "platform/pm/profile.h"

namespace {

struct InstalledFile {
    const char* name;
    bool in_help_directory;
};

// Every file an installation can have made, in the order they are deleted;
// the window library and the command processor follow the program they serve.
constexpr InstalledFile delete_list[] = {
    {"talven.hlp", true},  {"talven", false},       {"libtalven-window.so", false},
    {"cmd", false},        {"uninstal.doc", false}, {"makefile", false},
    {"make.inc", false},   {"read.me", false},      {"tlvfold.cmd", false},
    {"talven.inf", false},
};

}  // namespace

void uninstall(HWND dialog, const char* install_directory, const char* help_directory) {
    show_status(dialog, "Removing INI file entries...");
    // Deleting an application that is not there succeeds too; nothing to report.
    PrfWriteProfileData(HINI_USERPROFILE, "Program Maintenance TALVEN", nullptr, nullptr, 0);
    DosSleep(1000);
    show_status(dialog, "Deleting Files...");
    for (const InstalledFile& file : delete_list) {
        const char* directory = file.in_help_directory ? help_directory : install_directory;
        if (!remove_file(dialog, file.name, directory)) {
            return;
        }
    }
    show_status(dialog, "Uninstalled");
}

bool remove_file(HWND dialog, const char* name, const char* directory) {
    // Room for a directory and a name of full length: a path too long for the
    // system is refused by DosDelete, never cut.
    char path[2 * CCHMAXPATH];
    std::snprintf(path, sizeof path, "%s\\%s", directory, name);
    show_status(dialog, name);
    APIRET rc = DosDelete(path);
    return rc == NO_ERROR || go_on_after_error(dialog, path, rc);
}
