// The desktop's small services: pointers, alarms and the clipboard's
// formats (desktop.cpp).
#pragma once

#include "platform/pm/window_types.h"

// ---- Pointers, alarms ----------------------------------------------------

HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fCopy);
// Shows the pointer until something sets another; 0 hides it.
BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew);
HPOINTER WinQueryPointer(HWND hwndDesktop);
// Loads an icon resource as a pointer.
HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres);
// Sounds the alarm (WA_WARNING, WA_NOTE, WA_ERROR); tests read it back.
BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType);

// ---- Clipboard -----------------------------------------------------------

constexpr ULONG CF_TEXT = 1;
constexpr ULONG CF_BITMAP = 2;

BOOL WinOpenClipbrd(HAB hab);
BOOL WinCloseClipbrd(HAB hab);
// The format after fmt (0: the first); 0 when there is none.
ULONG WinEnumClipbrdFmts(HAB hab, ULONG fmt);
