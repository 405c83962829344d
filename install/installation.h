// The installer's main dialog (dialog 100) and its Install action: the files
// in the directory the installer runs from go into the install and help
// directories named in the dialog, and the folder script runs in a session
// of its own. The dialog, the directories it was given and the source
// directory live as long as the program.
#pragma once

#include "platform/dos/errors.h"
#include "platform/pm/pm.h"

// The dialog procedure of dialog 100.
MRESULT MainDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Copies name from the source directory into target_directory, the status
// text showing the name. A file of that name there that the installer did not
// put there (and that differs) is replaced only after Yes to a question; No
// keeps it. True to go on: copied, kept, or OK in the installation error box
// that a failed copy shows, titled with the source when it cannot be read and
// else the target; false for Cancel.
bool install_file(HWND dialog, const char* name, const char* target_directory);

// Shows the installation error box for the failure rc at path (null: the
// title is rc alone); true for OK (go on), false for Cancel (stop).
bool go_on_after_error(HWND dialog, const char* path, APIRET rc);

// Sets the status text (control 120) and paints it at once, since the actions
// do not return to the message loop until they end.
void show_status(HWND dialog, const char* text);

// Start-up steps 2 and 3: dialog 100 loaded modelessly on the desktop, with
// its window icon; 0 when it cannot be loaded.
HWND load_main_dialog();

// The program: runs dialog 100 until WM_QUIT and returns the exit code.
int run_installer();
