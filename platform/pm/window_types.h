// The window manager's records and numbers: points, rectangles, queued
// messages and placements, the packing of message parameters, the special
// windows, message ids, keys, styles and frame flags, system values, pointers,
// alarms and colours, font metrics and accelerators. Coordinates have their
// origin at the bottom-left corner, y upwards.
#pragma once

#include "platform/os2types.h"

// ---- Basic records -------------------------------------------------------

using PCHAR = char*;
using PCCH = const char*;
// A window procedure.
using PFNWP = MRESULT (*)(HWND, ULONG, MPARAM, MPARAM);

struct POINTL {
    LONG x;
    LONG y;
};
// Right and top are exclusive: (0, 0, cx, cy) covers a window of cx by cy.
struct RECTL {
    LONG xLeft;
    LONG yBottom;
    LONG xRight;
    LONG yTop;
};
using PRECTL = RECTL*;

// One posted or dispatched message.
struct QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
};

// One window's placement, as WinSetMultWindowPos and WinQueryWindowPos use it.
struct SWP {
    ULONG fl;  // SWP_* flags
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    HWND hwndInsertBehind;
    HWND hwnd;
};

// ---- Packing of message parameters ---------------------------------------

inline MPARAM MPFROMLONG(ULONG l) {
    return reinterpret_cast<MPARAM>(static_cast<std::uintptr_t>(l));
}
inline MPARAM MPFROMSHORT(USHORT s) {
    return MPFROMLONG(s);
}
inline MPARAM MPFROM2SHORT(USHORT lo, USHORT hi) {
    return MPFROMLONG(static_cast<ULONG>(lo) | (static_cast<ULONG>(hi) << 16));
}
inline MPARAM MPFROMP(const void* p) {
    return const_cast<void*>(p);
}
inline MPARAM MPFROMHWND(HWND h) {
    return MPFROMLONG(h);
}
inline ULONG LONGFROMMP(MPARAM mp) {
    return static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(mp));
}
inline USHORT SHORT1FROMMP(MPARAM mp) {
    return static_cast<USHORT>(LONGFROMMP(mp) & 0xFFFF);
}
inline USHORT SHORT2FROMMP(MPARAM mp) {
    return static_cast<USHORT>(LONGFROMMP(mp) >> 16);
}
inline HWND HWNDFROMMP(MPARAM mp) {
    return LONGFROMMP(mp);
}
inline void* PVOIDFROMMP(MPARAM mp) {
    return mp;
}
inline MRESULT MRFROMLONG(ULONG l) {
    return MPFROMLONG(l);
}
inline MRESULT MRFROMSHORT(USHORT s) {
    return MPFROMLONG(s);
}
inline MRESULT MRFROM2SHORT(USHORT lo, USHORT hi) {
    return MPFROM2SHORT(lo, hi);
}
inline MRESULT MRFROMP(const void* p) {
    return MPFROMP(p);
}
inline ULONG LONGFROMMR(MRESULT mr) {
    return LONGFROMMP(mr);
}
inline USHORT SHORT1FROMMR(MRESULT mr) {
    return SHORT1FROMMP(mr);
}
inline USHORT SHORT2FROMMR(MRESULT mr) {
    return SHORT2FROMMP(mr);
}

// ---- Special windows -----------------------------------------------------

constexpr HWND HWND_DESKTOP = 1;
constexpr HWND HWND_OBJECT = 2;
constexpr HWND HWND_TOP = 3;
constexpr HWND HWND_BOTTOM = 4;

// Frame control ids.
constexpr ULONG FID_SYSMENU = 0x8002;
constexpr ULONG FID_TITLEBAR = 0x8003;
constexpr ULONG FID_MINMAX = 0x8004;
constexpr ULONG FID_MENU = 0x8005;
constexpr ULONG FID_CLIENT = 0x8008;

// WinQueryWindow relations.
constexpr LONG QW_NEXT = 0;
constexpr LONG QW_PREV = 1;
constexpr LONG QW_TOP = 2;
constexpr LONG QW_BOTTOM = 3;
constexpr LONG QW_OWNER = 4;
constexpr LONG QW_PARENT = 5;

// ---- Window messages -----------------------------------------------------

constexpr ULONG WM_NULL = 0x0000;
constexpr ULONG WM_CREATE = 0x0001;
constexpr ULONG WM_DESTROY = 0x0002;
constexpr ULONG WM_SIZE = 0x0007;
constexpr ULONG WM_COMMAND = 0x0020;
constexpr ULONG WM_SYSCOMMAND = 0x0021;
constexpr ULONG WM_HELP = 0x0022;
constexpr ULONG WM_PAINT = 0x0023;
constexpr ULONG WM_CLOSE = 0x0029;
constexpr ULONG WM_QUIT = 0x002A;
constexpr ULONG WM_CONTROL = 0x0030;
constexpr ULONG WM_INITDLG = 0x003B;
constexpr ULONG WM_CONTROLPOINTER = 0x0038;
constexpr ULONG WM_INITMENU = 0x0040;
constexpr ULONG WM_FOCUSCHANGE = 0x0043;
constexpr ULONG WM_SETICON = 0x0045;
constexpr ULONG WM_ERASEBACKGROUND = 0x004F;
// Mouse messages of a window the layer paints: mp1 the point (x low, y
// high 16 bits) in its coordinates. A window that had the button go down
// over it gets the moves and the button's release until then, wherever the
// pointer goes.
constexpr ULONG WM_MOUSEMOVE = 0x0070;
constexpr ULONG WM_BUTTON1DOWN = 0x0071;
constexpr ULONG WM_BUTTON1UP = 0x0072;
constexpr ULONG WM_CHAR = 0x007A;
// A file from the desktop is dragged over a frame (mp2 FALSE) or dropped on
// it (mp2 TRUE); mp1 is its drive-letter path, valid during the call. Sent to
// the frame's client, which answers TRUE when it takes the file.
constexpr ULONG WM_DROPFILE = 0x0090;
// The profile was changed by another program.
constexpr ULONG PL_ALTERED = 0x008E;
// First message number free for a program's own messages.
constexpr ULONG WM_USER = 0x1000;

// WM_COMMAND sources (high word of the second parameter's low word).
constexpr USHORT CMDSRC_PUSHBUTTON = 1;
constexpr USHORT CMDSRC_MENU = 2;
constexpr USHORT CMDSRC_ACCELERATOR = 3;
constexpr USHORT CMDSRC_OTHER = 0;

// WM_SYSCOMMAND commands.
constexpr USHORT SC_CLOSE = 0x8004;
constexpr USHORT SC_MINIMIZE = 0x8002;
constexpr USHORT SC_MAXIMIZE = 0x8003;
constexpr USHORT SC_RESTORE = 0x8008;

// WinPeekMsg options.
constexpr ULONG PM_NOREMOVE = 0;
constexpr ULONG PM_REMOVE = 1;

// ---- Keys (WM_CHAR) ------------------------------------------------------
// First parameter: low 16 bits the KC_* flags, byte 2 the repeat count, byte 3
// the scan code. Second parameter: low 16 bits the character, high 16 bits the
// virtual key.

constexpr USHORT KC_CHAR = 0x0001;
constexpr USHORT KC_VIRTUALKEY = 0x0002;
constexpr USHORT KC_SCANCODE = 0x0004;
constexpr USHORT KC_SHIFT = 0x0008;
constexpr USHORT KC_CTRL = 0x0010;
constexpr USHORT KC_ALT = 0x0020;
constexpr USHORT KC_KEYUP = 0x0040;
constexpr USHORT KC_PREVDOWN = 0x0080;

constexpr USHORT VK_BACKSPACE = 0x05;
constexpr USHORT VK_TAB = 0x06;
constexpr USHORT VK_NEWLINE = 0x08;
constexpr USHORT VK_SHIFT = 0x09;
constexpr USHORT VK_CTRL = 0x0A;
constexpr USHORT VK_ALT = 0x0B;
constexpr USHORT VK_ESC = 0x0F;
constexpr USHORT VK_SPACE = 0x10;
constexpr USHORT VK_PAGEUP = 0x11;
constexpr USHORT VK_PAGEDOWN = 0x12;
constexpr USHORT VK_END = 0x13;
constexpr USHORT VK_HOME = 0x14;
constexpr USHORT VK_LEFT = 0x15;
constexpr USHORT VK_UP = 0x16;
constexpr USHORT VK_RIGHT = 0x17;
constexpr USHORT VK_DOWN = 0x18;
constexpr USHORT VK_INSERT = 0x1A;
constexpr USHORT VK_DELETE = 0x1B;
constexpr USHORT VK_ENTER = 0x1E;
constexpr USHORT VK_F1 = 0x20;
constexpr USHORT VK_F2 = 0x21;
constexpr USHORT VK_F3 = 0x22;
constexpr USHORT VK_F4 = 0x23;
constexpr USHORT VK_F5 = 0x24;
constexpr USHORT VK_F6 = 0x25;
constexpr USHORT VK_F7 = 0x26;
constexpr USHORT VK_F8 = 0x27;
constexpr USHORT VK_F9 = 0x28;
constexpr USHORT VK_F10 = 0x29;
constexpr USHORT VK_F11 = 0x2A;
constexpr USHORT VK_F12 = 0x2B;

// ---- Window styles, class styles, frame flags ----------------------------

constexpr ULONG WS_VISIBLE = 0x80000000;
constexpr ULONG WS_DISABLED = 0x40000000;
constexpr ULONG WS_CLIPCHILDREN = 0x20000000;
constexpr ULONG WS_CLIPSIBLINGS = 0x10000000;
constexpr ULONG WS_GROUP = 0x00010000;
constexpr ULONG WS_TABSTOP = 0x00020000;

constexpr ULONG CS_SIZEREDRAW = 0x00000004;
constexpr ULONG CS_CLIPCHILDREN = 0x20000000;

constexpr ULONG FCF_TITLEBAR = 0x00000001;
constexpr ULONG FCF_SYSMENU = 0x00000002;
constexpr ULONG FCF_MENU = 0x00000004;
constexpr ULONG FCF_SIZEBORDER = 0x00000008;
constexpr ULONG FCF_MINBUTTON = 0x00000010;
constexpr ULONG FCF_MAXBUTTON = 0x00000020;
constexpr ULONG FCF_MINMAX = FCF_MINBUTTON | FCF_MAXBUTTON;
constexpr ULONG FCF_BORDER = 0x00000100;
constexpr ULONG FCF_DLGBORDER = 0x00000200;
constexpr ULONG FCF_SHELLPOSITION = 0x00000400;
constexpr ULONG FCF_TASKLIST = 0x00000800;
constexpr ULONG FCF_ICON = 0x00004000;
constexpr ULONG FCF_ACCELTABLE = 0x00008000;
// The main window's flags together.
static_assert((FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON |
               FCF_MAXBUTTON | FCF_SHELLPOSITION | FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE) ==
              0xCC3F);

// ---- Window positions ----------------------------------------------------

constexpr ULONG SWP_SIZE = 0x0001;
constexpr ULONG SWP_MOVE = 0x0002;
constexpr ULONG SWP_ZORDER = 0x0004;
constexpr ULONG SWP_SHOW = 0x0008;
constexpr ULONG SWP_HIDE = 0x0010;
constexpr ULONG SWP_ACTIVATE = 0x0080;
constexpr ULONG SWP_MINIMIZE = 0x0400;
constexpr ULONG SWP_MAXIMIZE = 0x0800;
constexpr ULONG SWP_RESTORE = 0x1000;

// ---- System values, pointers, alarms, colours ----------------------------

constexpr LONG SV_CXSCREEN = 20;
constexpr LONG SV_CYSCREEN = 21;
constexpr LONG SV_CXDLGFRAME = 9;
constexpr LONG SV_CYDLGFRAME = 10;
constexpr LONG SV_CXBORDER = 4;
constexpr LONG SV_CYBORDER = 5;
constexpr LONG SV_CYTITLEBAR = 30;
constexpr LONG SV_CYMENU = 31;
constexpr LONG SV_CXICON = 38;
constexpr LONG SV_CYICON = 39;

constexpr LONG SPTR_ARROW = 1;
constexpr LONG SPTR_TEXT = 2;
constexpr LONG SPTR_WAIT = 3;
constexpr LONG SPTR_SIZENS = 9;  // sizing upwards and downwards

constexpr ULONG WA_WARNING = 0;
constexpr ULONG WA_NOTE = 1;
constexpr ULONG WA_ERROR = 2;

// Colour indexes of the default palette; SYSCLR_* are system colours.
constexpr LONG CLR_DEFAULT = -3;
constexpr LONG CLR_WHITE = -2;
constexpr LONG CLR_BLACK = -1;
constexpr LONG CLR_BACKGROUND = 0;
constexpr LONG CLR_BLUE = 1;
constexpr LONG CLR_RED = 2;
constexpr LONG CLR_PINK = 3;
constexpr LONG CLR_GREEN = 4;
constexpr LONG CLR_CYAN = 5;
constexpr LONG CLR_YELLOW = 6;
constexpr LONG CLR_NEUTRAL = 7;
constexpr LONG CLR_DARKGRAY = 8;
constexpr LONG CLR_DARKBLUE = 9;
constexpr LONG CLR_DARKRED = 10;
constexpr LONG CLR_DARKPINK = 11;
constexpr LONG CLR_DARKGREEN = 12;
constexpr LONG CLR_DARKCYAN = 13;
constexpr LONG CLR_BROWN = 14;
constexpr LONG CLR_PALEGRAY = 15;
constexpr LONG SYSCLR_DIALOGBACKGROUND = -31;
constexpr LONG SYSCLR_WINDOW = -30;
constexpr LONG SYSCLR_WINDOWTEXT = -25;
constexpr LONG SYSCLR_ACTIVETITLE = -23;

// WinDrawBorder flags.
constexpr ULONG DB_PATCOPY = 0x0000;
constexpr ULONG DB_INTERIOR = 0x0008;
constexpr ULONG DB_RAISED = 0x0400;
constexpr ULONG DB_DEPRESSED = 0x0800;

// ---- Font metrics --------------------------------------------------------

// The fields of a font's metrics that the layer fills, in pixels.
struct FONTMETRICS {
    char szFamilyname[32];
    char szFacename[32];
    LONG lEmHeight;
    LONG lXHeight;
    LONG lMaxAscender;
    LONG lMaxDescender;
    LONG lInternalLeading;
    LONG lExternalLeading;
    LONG lAveCharWidth;
    LONG lMaxCharInc;
    LONG lMaxBaselineExt;
    SHORT sNominalPointSize;  // the font's size in tenths of a point
};

// ---- Accelerators --------------------------------------------------------

struct ACCEL {
    USHORT fs;   // AF_*
    USHORT key;  // the character (AF_CHAR) or virtual key (AF_VIRTUALKEY)
    USHORT cmd;
};
constexpr USHORT AF_CHAR = 0x0001;
constexpr USHORT AF_VIRTUALKEY = 0x0002;
constexpr USHORT AF_SHIFT = 0x0008;
constexpr USHORT AF_CONTROL = 0x0010;
constexpr USHORT AF_ALT = 0x0020;
constexpr USHORT AF_SYSCOMMAND = 0x0100;
constexpr USHORT AF_HELP = 0x0200;
