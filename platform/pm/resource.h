// Resources as data: menus, accelerator tables, string tables, dialog
// templates, help tables and subtables, icons and bitmaps. A program registers
// them under a module handle (0: the executable itself) before it asks for
// them; WinLoadString, WinLoadMenu, WinCreateStdWindow, WinDlgBox, WinLoadDlg,
// WinLoadPointer and the help manager find them there by id.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/pm/window.h"

// One item of a menu; an MIS_SUBMENU item holds its pull-down's items.
// The text marks the mnemonic with "~" ("~~" is a tilde) and puts the
// shortcut text after "\t".
struct MenuItemTemplate {
    USHORT id;
    USHORT style;      // MIS_TEXT, MIS_SUBMENU, MIS_SEPARATOR, MIS_HELP
    USHORT attribute;  // MIA_DISABLED, MIA_CHECKED
    std::string text;
    std::vector<MenuItemTemplate> items;
};
using MenuTemplate = std::vector<MenuItemTemplate>;

using AccelTable = std::vector<ACCEL>;

// One control of a dialog template. Positions and sizes are dialog units,
// origin at the bottom-left corner of the dialog's client area.
struct DialogItemTemplate {
    PCSZ cls;  // WC_BUTTON, WC_ENTRYFIELD, WC_STATIC, WC_LISTBOX, WC_COMBOBOX, WC_MLE
    std::string text;
    ULONG id;
    SHORT x;
    SHORT y;
    SHORT cx;
    SHORT cy;
    ULONG style;  // WS_* together with the class's own styles (BS_*, SS_*, ES_*, LS_*, ...)
    // Presentation parameters: "points.Face name" (empty: the dialog font) and
    // a foreground colour index (CLR_DEFAULT: the class's own colour).
    std::string font;
    LONG foreground = CLR_DEFAULT;
    // Entry fields: the most characters the field takes (0: the default, 32).
    USHORT text_limit = 0;
};

// A dialog: its frame (FCF_TITLEBAR, FCF_SYSMENU, FCF_DLGBORDER, FCF_BORDER),
// title, place and size in dialog units, and controls.
struct DialogTemplate {
    std::string title;
    ULONG frame_flags;
    SHORT x;
    SHORT y;
    SHORT cx;
    SHORT cy;
    std::vector<DialogItemTemplate> items;
    ULONG style = WS_VISIBLE;  // without WS_VISIBLE WinLoadDlg leaves the dialog hidden
};

// One entry of a help table: the window with this id uses a help subtable,
// and its extended help is panel extended_panel.
struct HelpTableEntry {
    USHORT window_id;
    USHORT subtable_id;
    USHORT extended_panel;
};
using HelpTable = std::vector<HelpTableEntry>;

// One entry of a help subtable: item (menu item or control id) to panel.
struct HelpSubtableEntry {
    USHORT item;
    USHORT panel;
};
using HelpSubtable = std::vector<HelpSubtableEntry>;

// An icon or bitmap as rows of characters; each character is looked up in
// the palette (0xRRGGBB), and a character missing from it is transparent.
struct ImageTemplate {
    std::vector<std::string> rows;
    std::map<char, ULONG> palette;
};

// Registration; a later registration of the same module and id replaces the earlier.
void register_string(HMODULE module, ULONG id, std::string text);
void register_menu(HMODULE module, ULONG id, MenuTemplate menu);
void register_accelerators(HMODULE module, ULONG id, AccelTable table);
void register_dialog(HMODULE module, ULONG id, DialogTemplate dialog);
void register_help_table(HMODULE module, ULONG id, HelpTable table);
void register_help_subtable(HMODULE module, ULONG id, HelpSubtable table);
void register_icon(HMODULE module, ULONG id, ImageTemplate icon);
void register_bitmap(HMODULE module, ULONG id, ImageTemplate bitmap);

// Lookups for the layer and for tests; null when nothing is registered.
const std::string* find_string_resource(HMODULE module, ULONG id);
const MenuTemplate* find_menu_resource(HMODULE module, ULONG id);
const AccelTable* find_accel_resource(HMODULE module, ULONG id);
const DialogTemplate* find_dialog_resource(HMODULE module, ULONG id);
const HelpTable* find_help_table_resource(HMODULE module, ULONG id);
const HelpSubtable* find_help_subtable_resource(HMODULE module, ULONG id);
const ImageTemplate* find_icon_resource(HMODULE module, ULONG id);
const ImageTemplate* find_bitmap_resource(HMODULE module, ULONG id);
