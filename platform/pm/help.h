// The help manager: a help instance reads a help library (a text file of
// panels, see HELPFORMAT.md), is associated with a frame, and shows panels in
// a help window when it receives the HM_* messages below. F1 on a menu item
// looks the item up in the window's help subtable.
#pragma once

#include "platform/pm/window.h"

// The settings of a new help instance. The help table is a resource id of
// module hmodHelpTableModule (0: the program).
struct HELPINIT {
    ULONG cb;
    ULONG ulReturnCode;  // set by WinCreateHelpInstance: 0, or an HMERR_* code
    PSZ pszTutorialName;
    ULONG idHelpTable;
    HMODULE hmodHelpTableModule;
    HMODULE hmodAccelActionBarModule;
    ULONG idAccelTable;
    ULONG idActionBar;
    PSZ pszHelpWindowTitle;
    ULONG fShowPanelId;  // CMIC_HIDE_PANEL_ID or CMIC_SHOW_PANEL_ID
    PSZ pszHelpLibraryName;
};

constexpr ULONG CMIC_HIDE_PANEL_ID = 0;
constexpr ULONG CMIC_SHOW_PANEL_ID = 1;

// Return codes of the help manager.
constexpr ULONG HMERR_NO_ERROR = 0;
constexpr ULONG HMERR_OPEN_LIB_FILE = 0x1001;  // the library was not found or not readable
constexpr ULONG HMERR_READ_LIB_FILE = 0x1002;  // the library is damaged
constexpr ULONG HMERR_NO_HELP_TABLE = 0x1003;  // the help table resource is missing
constexpr ULONG HMERR_INVALID_PANEL = 0x1004;  // no panel with that id

// Messages to the help instance; each returns 0 when it showed a panel and an
// HMERR_* code otherwise.
// mp1 panel id (0: the panel on using help), mp2 HM_RESOURCEID.
constexpr ULONG HM_DISPLAY_HELP = 0x0500;
constexpr ULONG HM_HELP_INDEX = 0x0501;
// The extended help panel of the active window, from the help table.
constexpr ULONG HM_EXT_HELP = 0x0502;
// Asks the active window for its keys panel (HM_QUERY_KEYS_HELP) and shows it.
constexpr ULONG HM_KEYS_HELP = 0x0503;
constexpr ULONG HM_HELP_CONTENTS = 0x0504;
// Hides the help window.
constexpr ULONG HM_DISMISS_WINDOW = 0x0505;

// Messages from the help manager to the active window.
// Returns the keys help panel's id.
constexpr ULONG HM_QUERY_KEYS_HELP = 0x0510;
// mp1 HM_MENU or HM_CONTROL, mp2 (topic, item): no subtable entry for an item
// on which F1 was pressed; TRUE means the window dealt with it.
constexpr ULONG HM_HELPSUBITEM_NOT_FOUND = 0x0511;
// mp1 the HMERR_* code: something went wrong while showing help.
constexpr ULONG HM_ERROR = 0x0512;

constexpr ULONG HM_RESOURCEID = 0;
constexpr ULONG HM_PANELNAME = 1;
constexpr USHORT HM_MENU = 1;
constexpr USHORT HM_CONTROL = 2;

// Reads the library named in the settings (along HELP, then beside the
// executable). Returns the instance's window, or 0 with ulReturnCode set.
HWND WinCreateHelpInstance(HAB hab, HELPINIT* phinitHMInitStructure);
// Attaches the instance to a frame (0: detaches); fails without a help table.
BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp);
BOOL WinDestroyHelpInstance(HWND hwndHelpInstance);
// The instance associated with a window or its frame, or 0.
HWND WinQueryHelpInstance(HWND hwndApp);
