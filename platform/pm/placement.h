// Standard windows and the places of windows: creating a frame with its
// controls, the visibility, enabling and focus of windows, their positions
// and sizes, painting asked for, and the screen's system values
// (placement.cpp).
#pragma once

#include "platform/pm/window_types.h"

// ---- Standard windows, visibility, focus ---------------------------------

// Creates a frame with its frame controls and a client of class pszClientClass.
// Resources (menu, accelerators, icon) come from module hmod with id idResources.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG* pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG styleClient, HMODULE hmod, ULONG idResources,
                        HWND* phwndClient);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowEnabled(HWND hwnd);
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndNewFocus);
HWND WinQueryFocus(HWND hwndDesktop);

// ---- Positions -----------------------------------------------------------

// The window's rectangle in its own coordinates: (0, 0, width, height).
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl);
// Moves, sizes, shows, hides or raises the window, relative to its parent
// (the screen for frames), origin bottom-left.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
// Several WinSetWindowPos in one call.
BOOL WinSetMultWindowPos(HAB hab, const SWP* pswp, ULONG cswp);
BOOL WinQueryWindowPos(HWND hwnd, SWP* pswp);
// Converts points from one window's coordinates to another's (HWND_DESKTOP: the screen).
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, POINTL* pptl, LONG cwpt);
// Asks for WM_PAINT of the whole window (prcl null) or of a part of it.
BOOL WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL fIncludeChildren);
// Paints at once whatever is invalid.
BOOL WinUpdateWindow(HWND hwnd);

// ---- System values -------------------------------------------------------

LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
