// Starting and ending the window system for a thread (window_system.cpp).
#pragma once

#include "platform/pm/window_types.h"

// Starts the window system for the calling thread; the first call in the
// process starts Qt and the profile watcher. Returns the thread's anchor block.
HAB WinInitialize(ULONG options);
// Ends the calling thread's use of the window system.
BOOL WinTerminate(HAB hab);
