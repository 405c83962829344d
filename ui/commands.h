// The command side of the main window: enabling the items of a pull-down
// before it opens, carrying out menu commands and accelerators, and the
// answers to the help manager.
#pragma once

#include "platform/os2types.h"

// WM_INITMENU: sets MIA_DISABLED of the pull-down's items from the state now.
void init_menu(USHORT pull_down);

// WM_COMMAND: runs the command (8000 and up: that user menu's options
// dialog); unknown commands do nothing.
void run_command(USHORT command);

// WM_HELP from a help item; false when the item is not one of the four.
bool run_help_item(USHORT item);

// HM_HELPSUBITEM_NOT_FOUND for an item; true when it was answered here.
bool answer_missing_help_item(USHORT item);
