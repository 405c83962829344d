// The window manager, one header by subject, each beside the source that
// implements it: the records and numbers, starting the window system, the
// message queues, the window table, standard windows and places, painting,
// the desktop's pointers, alarms and clipboard, strings and atoms, menus.
// Windows live on Qt widgets; these headers show none of them.
#pragma once

#include "platform/pm/desktop.h"
#include "platform/pm/menu_records.h"
#include "platform/pm/message_queue.h"
#include "platform/pm/paint_spaces.h"
#include "platform/pm/placement.h"
#include "platform/pm/string_table.h"
#include "platform/pm/window_system.h"
#include "platform/pm/window_table.h"
#include "platform/pm/window_types.h"
