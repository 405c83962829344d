// The window table: registering window classes, creating and destroying
// windows, their relations, words, texts and presentation parameters
// (window_table.cpp).
#pragma once

#include "platform/pm/window_types.h"

// ---- Classes and windows -------------------------------------------------

// Registers a window class by name with its procedure and class styles.
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                      ULONG cbWindowData);
// Creates a window of a registered or built-in class (WC_*), sending WM_CREATE.
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID pPresParams);
// Destroys the window and its children, sending WM_DESTROY to each.
BOOL WinDestroyWindow(HWND hwnd);
// Whether the handle names a live window.
BOOL WinIsWindow(HAB hab, HWND hwnd);
// The child of hwndParent with the given id, or 0.
HWND WinWindowFromID(HWND hwndParent, ULONG id);
// A related window (QW_PARENT, QW_OWNER, ...).
HWND WinQueryWindow(HWND hwnd, LONG cmd);
// The window's id.
USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
constexpr LONG QWS_ID = -1;
// The window's 32-bit user word (QWL_USER), free for the program.
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG value);
constexpr LONG QWL_USER = 0;
constexpr LONG QWL_STYLE = -2;
// Sets the text of a window: a frame's title, a control's text.
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
// Copies the window's text (at most cchBufferMax - 1 bytes and a NUL); returns its length.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);

// ---- Presentation parameters ---------------------------------------------

// The font a window's text is drawn in, as text: the size in points, a dot
// and the face ("11.DejaVu Sans Mono").
constexpr ULONG PP_FONTNAMESIZE = 1;
// Sets the window's parameter id to the cbParam bytes at pbParam (for
// PP_FONTNAMESIZE the text, a NUL ending it early); FALSE for another id.
BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam);
// Removes the parameter: the window draws as its class does again.
BOOL WinRemovePresParam(HWND hwnd, ULONG id);
