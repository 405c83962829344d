#include "install/uninstall.h"

#include <cstdio>
#include <string>

#include "install/installation.h"
#include "install/installed_files.h"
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

constexpr char not_installed_text[] =
    "No installation here !\nThe program talven is not in this directory, so nothing was "
    "deleted.";

std::string path_of(const InstalledFile& file, const char* install_directory,
                    const char* help_directory) {
    return std::string(file.in_help_directory ? help_directory : install_directory) + "\\" +
           file.name;
}

// The one question before anything goes: the settings and the files of the
// delete list that are there, each one that install did not put there (or
// that has changed since) marked, so that a file of the user's own does not
// go unnoticed. True for Yes.
bool user_confirms(HWND dialog, const char* source_directory, const char* install_directory,
                   const char* help_directory) {
    std::string text =
        "Uninstall deletes the settings \"Program Maintenance TALVEN\" of your profile and "
        "these files:\n";
    for (const InstalledFile& file : delete_list) {
        std::string path = path_of(file, install_directory, help_directory);
        if (!file_exists(path.c_str())) {
            continue;
        }
        std::string source = std::string(source_directory) + "\\" + file.name;
        bool ours =
            installed_unchanged(path.c_str()) || same_contents(source.c_str(), path.c_str());
        text += "\n" + path + (ours ? "" : "   <- not put there by install, or changed since");
    }
    text += "\n\nYes:- Delete them\nNo:- Keep everything";
    return WinMessageBox(HWND_DESKTOP, dialog, text.c_str(), "Uninstall", 0,
                         MB_YESNO | MB_QUERY | MB_DEFBUTTON2) == MBID_YES;
}

}  // namespace

void uninstall(HWND dialog, const char* source_directory, const char* install_directory,
               const char* help_directory) {
    // Only a directory that holds the program is one talven was installed to.
    std::string program = std::string(install_directory) + "\\talven";
    if (!file_exists(program.c_str())) {
        WinMessageBox(HWND_DESKTOP, dialog, not_installed_text, install_directory, 0,
                      MB_OK | MB_ERROR);
        return;
    }
    if (!user_confirms(dialog, source_directory, install_directory, help_directory)) {
        return;
    }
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
    if (rc == NO_ERROR) {
        forget_installed(path);
        return true;
    }
    return go_on_after_error(dialog, path, rc);
}
