// The makefiles opened last, most recent first, kept in the user profile
// (application "Program Maintenance TALVEN", keys "Recent Makefile 1" to
// "Recent Makefile 4") and listed at the end of the File pull-down, where
// choosing one opens it as File > Open would.
#pragma once

#include <string>
#include <vector>

#include "platform/os2types.h"

// The list as the profile holds it now.
std::vector<std::string> recent_makefiles();

// Puts the makefile (its full drive path) first in the list; an earlier entry
// of the same name, in any case, goes, and the fifth falls off.
void remember_makefile(const char* name);

// WM_INITMENU of the File pull-down: its recent items, from the profile now.
void rebuild_recent_items();

// The text of recent item i (0: the most recent): "~1 " and the name, each
// "~" of the name doubled so that it shows as itself.
std::string recent_item_text(ULONG i, const std::string& name);

// Commands first_recent_command and up.
bool is_recent_command(USHORT command);
void open_recent_makefile(USHORT command);
