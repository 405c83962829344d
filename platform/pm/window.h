// The window manager: anchor blocks, one message queue per thread, window
// classes and procedures, frame and child windows, messages, positions,
// painting, pointers, system values, alarms, the system atom table, menus and
// the clipboard query. Windows live on Qt widgets; this header shows none of
// them. Coordinates have their origin at the bottom-left corner, y upwards.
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

// ---- Anchor blocks and message queues ------------------------------------

// Starts the window system for the calling thread; the first call in the
// process starts Qt and the profile watcher. Returns the thread's anchor block.
HAB WinInitialize(ULONG options);
// Ends the calling thread's use of the window system.
BOOL WinTerminate(HAB hab);
// Creates the calling thread's message queue; cmsg 0 means the default size.
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
// Destroys the queue; messages still in it are dropped.
BOOL WinDestroyMsgQueue(HMQ hmq);
// Waits for the next message of the calling thread (first and last 0: any);
// FALSE when it is WM_QUIT.
BOOL WinGetMsg(HAB hab, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast);
// Looks for a message without waiting; PM_REMOVE takes it out of the queue.
BOOL WinPeekMsg(HAB hab, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast, ULONG fl);
// Calls the procedure of the message's window and returns its result.
MRESULT WinDispatchMsg(HAB hab, const QMSG* pqmsg);
// Queues a message for the thread that owns the window (0: the calling thread).
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Calls the window's procedure: directly on its own thread, otherwise on that
// thread while the caller waits.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Posts to a message queue directly.
BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
// Calls action on the window thread each time its event loop has run dry and
// is about to wait, in whichever loop (the program's, a modal one); null
// stops it. Set from the window thread.
void set_idle_action(void (*action)());

// ---- Classes and windows -------------------------------------------------

// Registers a window class by name with its procedure and class styles.
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                      ULONG cbWindowData);
// The default procedure every window procedure ends in.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Creates a frame with its frame controls and a client of class pszClientClass.
// Resources (menu, accelerators, icon) come from module hmod with id idResources.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG* pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG styleClient, HMODULE hmod, ULONG idResources,
                        HWND* phwndClient);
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

// ---- Painting ------------------------------------------------------------

// Starts painting in WM_PAINT; the update rectangle goes to prclPaint.
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL WinEndPaint(HPS hps);
// A presentation space for queries outside WM_PAINT (font metrics); drawing
// through it fails (FALSE): windows draw in WM_PAINT.
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);
BOOL WinFillRect(HPS hps, const RECTL* prcl, LONG lColor);
// Draws a border cx wide and cy high inside the rectangle; DB_DEPRESSED draws
// it sunken (lColorFore top-left becomes the shadow, lColorBack the light).
BOOL WinDrawBorder(HPS hps, const RECTL* prcl, LONG cx, LONG cy, LONG lColorBorder,
                   LONG lColorInterior, ULONG flCmd);
BOOL GpiSetCurrentPosition(HPS hps, const POINTL* pptl);
// Draws text with its baseline starting at the current position, which moves behind it.
LONG GpiCharString(HPS hps, LONG cch, PCCH pchString);
BOOL GpiQueryFontMetrics(HPS hps, LONG cbMetrics, FONTMETRICS* pfm);
// The corners of the box the text would take drawn at (0, 0), relative to its
// start on the baseline, and the point behind it (TXTBOX_CONCAT); the first
// lCount2 of the TXTBOX_COUNT points go into aptlPoints.
constexpr LONG TXTBOX_TOPLEFT = 0;
constexpr LONG TXTBOX_BOTTOMLEFT = 1;
constexpr LONG TXTBOX_TOPRIGHT = 2;
constexpr LONG TXTBOX_BOTTOMRIGHT = 3;
constexpr LONG TXTBOX_CONCAT = 4;
constexpr LONG TXTBOX_COUNT = 5;
BOOL GpiQueryTextBox(HPS hps, LONG lCount1, PCCH pchString, LONG lCount2, POINTL* aptlPoints);
BOOL GpiSetColor(HPS hps, LONG lColor);

// ---- Presentation parameters ---------------------------------------------

// The font a window's text is drawn in, as text: the size in points, a dot
// and the face ("11.DejaVu Sans Mono").
constexpr ULONG PP_FONTNAMESIZE = 1;
// Sets the window's parameter id to the cbParam bytes at pbParam (for
// PP_FONTNAMESIZE the text, a NUL ending it early); FALSE for another id.
BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam);
// Removes the parameter: the window draws as its class does again.
BOOL WinRemovePresParam(HWND hwnd, ULONG id);

// ---- Pointers, system values, alarms -------------------------------------

HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fCopy);
// Shows the pointer until something sets another; 0 hides it.
BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew);
HPOINTER WinQueryPointer(HWND hwndDesktop);
// Loads an icon resource as a pointer.
HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres);
LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
// Sounds the alarm (WA_WARNING, WA_NOTE, WA_ERROR); tests read it back.
BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType);

// ---- Strings and atoms ---------------------------------------------------

// Copies string idString of module hmod (0: the program) into the buffer, cut
// to cchBufferMax - 1 bytes; returns the length copied, 0 when there is none.
LONG WinLoadString(HAB hab, HMODULE hmod, ULONG idString, LONG cchBufferMax, PSZ pszBuffer);

HATOMTBL WinQuerySystemAtomTable();
// Adds a name (or counts it once more); names compare without regard to case.
ATOM WinAddAtom(HATOMTBL hAtomTbl, PCSZ pszAtomName);
ATOM WinFindAtom(HATOMTBL hAtomTbl, PCSZ pszAtomName);
// Counts the atom down; it is gone at zero. Returns 0 when it was deleted or
// already gone, the atom otherwise.
ATOM WinDeleteAtom(HATOMTBL hAtomTbl, ATOM atom);
ULONG WinQueryAtomLength(HATOMTBL hAtomTbl, ATOM atom);
ULONG WinQueryAtomName(HATOMTBL hAtomTbl, ATOM atom, PSZ pchBuffer, ULONG cchBufferMax);

// ---- Menus ---------------------------------------------------------------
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

// ---- Clipboard -----------------------------------------------------------

constexpr ULONG CF_TEXT = 1;
constexpr ULONG CF_BITMAP = 2;

BOOL WinOpenClipbrd(HAB hab);
BOOL WinCloseClipbrd(HAB hab);
// The format after fmt (0: the first); 0 when there is none.
ULONG WinEnumClipbrdFmts(HAB hab, ULONG fmt);
