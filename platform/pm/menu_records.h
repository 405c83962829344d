// Menus: their items and messages, creating and loading them
// (menu_records.cpp).
#pragma once

#include "platform/pm/window_types.h"

// A menu is a window of class WC_MENU; its items are addressed by id.

struct MENUITEM {
    SHORT iPosition;  // MIT_END or a position
    USHORT afStyle;   // MIS_*
    USHORT afAttribute;
    USHORT id;
    HWND hwndSubMenu;
    ULONG hItem;
};

constexpr SHORT MIT_END = -1;
constexpr SHORT MIT_NONE = -1;
constexpr SHORT MIT_MEMERROR = -1;
constexpr SHORT MIT_ERROR = -1;

constexpr USHORT MIS_TEXT = 0x0001;
constexpr USHORT MIS_SUBMENU = 0x0010;
constexpr USHORT MIS_SEPARATOR = 0x0004;
constexpr USHORT MIS_HELP = 0x0200;
constexpr USHORT MIS_SYSCOMMAND = 0x0040;

constexpr USHORT MIA_CHECKED = 0x2000;
constexpr USHORT MIA_DISABLED = 0x4000;

// Menu messages. With "include submenus" (high word TRUE) an id is searched in
// every pull-down below the menu.
// mp1 MENUITEM*, mp2 text: inserts; returns the position or MIT_ERROR.
constexpr ULONG MM_INSERTITEM = 0x0200;
// mp1 (id, include submenus): deletes; returns the number of items left.
constexpr ULONG MM_DELETEITEM = 0x0201;
// mp1 (id, include submenus), mp2 MENUITEM*: TRUE when found, the record filled.
constexpr ULONG MM_QUERYITEM = 0x0202;
// mp1 (id, include submenus), mp2 (mask, values): sets attributes.
constexpr ULONG MM_SETITEMATTR = 0x0203;
// mp1 (id, include submenus), mp2 mask: the attributes under the mask.
constexpr ULONG MM_QUERYITEMATTR = 0x0204;
constexpr ULONG MM_QUERYITEMCOUNT = 0x0205;
// mp1 (id, cch), mp2 buffer: copies the item's text; returns its length.
constexpr ULONG MM_QUERYITEMTEXT = 0x0206;
// mp1 id, mp2 text.
constexpr ULONG MM_SETITEMTEXT = 0x0207;
// mp1 position, mp2 MENUITEM*: the item at that position (the system menu's
// pull-down is the first item of the system menu).
constexpr ULONG MM_QUERYITEMBYPOS = 0x01F3;

// Creates an empty menu window (a menu bar when hwndParent is a frame).
HWND WinCreateMenu(HWND hwndParent, PVOID lpmt);
// Builds menu idMenu of module hmod as a child of hwndFrame.
HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu);
