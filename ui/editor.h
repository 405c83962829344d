// The editor that opens a file named in a pane at its line: its command, a
// setting in the user profile (application "Program Maintenance TALVEN",
// key "Editor Command") with %f for the file, %l for the line and %c for the
// column, found at first use from VISUAL or EDITOR; starting it; and the
// Options > Editor dialog (3900) that changes it.
#pragma once

#include <string>
#include <vector>

#include "platform/os2types.h"

// The command for the editor that VISUAL (else EDITOR) names, when it is one
// known to take a line (a terminal editor runs in x-terminal-emulator);
// otherwise the desktop's opener, "xdg-open %f", which takes no line; and
// without the opener (opener_found false) the editor VISUAL or EDITOR names,
// in x-terminal-emulator, given the file alone.
std::string default_editor_command(const char* visual, const char* editor, bool opener_found);
// The same for this process: VISUAL, EDITOR and xdg-open looked for on PATH.
std::string default_editor_command();

// Whether the program is an executable file in a directory of PATH.
bool program_found(const char* program);

// The setting; at first use the default, which is then stored.
std::string editor_command();
// Stores a command; an empty one removes the setting, so that the default is
// found again at the next use.
void set_editor_command(const std::string& command);

// The command's words, blanks apart and quotes ("..." or '...') grouping,
// with %f, %l and %c put in (column 1 when it is not known) and %% standing
// for %. A command without %f gets the file as its last word.
std::vector<std::string> editor_arguments(const std::string& command, const std::string& file,
                                          ULONG line, ULONG column);

// Starts the editor on the host file at line and column, on its own, so that
// it lives on after talven; false after the box that says it could not start.
bool start_editor(const std::string& file, ULONG line, ULONG column);

// Command 2304: the dialog.
void change_editor_command();

// The procedure of dialog 3900.
MRESULT editor_dialog_procedure(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2);
