// Uninstall: the tool's settings leave the user profile and every file an
// installation can have made leaves the install and help directories named
// in the dialog.
#pragma once

#include "platform/pm/pm.h"

// The whole uninstall, with the dialog's status text showing its progress.
// It starts only in an install directory that holds the program talven, and
// only after Yes to one question that lists what will go; a file there that
// is neither a copy install noted nor the same as the one in the source
// directory is marked in the list.
void uninstall(HWND dialog, const char* source_directory, const char* install_directory,
               const char* help_directory);

// Deletes directory\name, the status text showing the name. True to go on:
// deleted, or OK in the installation error box that a failure shows; false
// for Cancel.
bool remove_file(HWND dialog, const char* name, const char* directory);
