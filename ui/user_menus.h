// The user menus of the loaded makefile: one item per menu in the Menus
// pull-down, and the options dialog with one check box per option, whose
// clicks set the option states that ^get reads. The states live in the work
// area's menu records; the pull-down's items live until File > Open loads
// another makefile.
#pragma once

#include "platform/os2types.h"

// The largest menu or option id whose item or check box id (8000 + id) still
// fits in the 16 bits of a command or control id.
constexpr ULONG largest_user_menu_id = 0xFFFF - 8000;

// After every load: every menu of the work area gets its item at the end of
// the Menus pull-down, replacing an item of the same menu; items of menus the
// makefile no longer defines stay. A menu or option whose id is above
// largest_user_menu_id gets no item or check box and a status line instead.
void rebuild_user_menus();

// Deletes the item 8000 + menu_id from the Menus pull-down, if it is there.
void remove_user_menu_item(ULONG menu_id);

// Deletes every user-menu item: File > Open's makefile brings its own.
void remove_all_user_menu_items();

// WM_COMMAND 8000 + menu_id: the options dialog of the first menu record with
// that id; nothing when no record has it.
void open_user_menu(ULONG menu_id);

// The procedure of dialog 3000; its creation data is the menu's record.
MRESULT options_dialog_procedure(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2);
