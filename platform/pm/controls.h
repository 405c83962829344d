// The built-in window classes and their messages: multi-line entry fields,
// entry fields, buttons, list boxes, combination boxes, static texts and
// frames. A control tells its owner of user changes with WM_CONTROL (id,
// notification code); values set from code are not notified.
#pragma once

#include "platform/pm/window.h"

// ---- Built-in classes ----------------------------------------------------

inline constexpr PCSZ WC_FRAME = "#1";
inline constexpr PCSZ WC_COMBOBOX = "#2";
inline constexpr PCSZ WC_BUTTON = "#3";
inline constexpr PCSZ WC_MENU = "#4";
inline constexpr PCSZ WC_STATIC = "#5";
inline constexpr PCSZ WC_ENTRYFIELD = "#6";
inline constexpr PCSZ WC_LISTBOX = "#7";
inline constexpr PCSZ WC_MLE = "#10";
// A picture drawn from SVG text, zoomable and scrollable; the elements whose
// ids are "n" and a number (n0, n1, ...) can be clicked.
inline constexpr PCSZ WC_PICTURE = "#40";
// Jobs drawn as bars in lanes over a time axis, zoomable and scrollable; the
// bar under the pointer is told to the owner.
inline constexpr PCSZ WC_TIMELINE = "#41";

// ---- Buttons -------------------------------------------------------------

constexpr ULONG BS_PUSHBUTTON = 0;
constexpr ULONG BS_CHECKBOX = 1;
constexpr ULONG BS_AUTOCHECKBOX = 2;
constexpr ULONG BS_RADIOBUTTON = 3;
constexpr ULONG BS_AUTORADIOBUTTON = 4;
constexpr ULONG BS_DEFAULT = 0x0400;

// mp1 state (0 or 1): sets the check; returns the previous one.
constexpr ULONG BM_SETCHECK = 0x0300;
// Returns the check state, 0 or 1.
constexpr ULONG BM_QUERYCHECK = 0x0301;
// Presses the button as the user would, notifications included.
constexpr ULONG BM_CLICK = 0x0302;
// Button notifications (WM_CONTROL).
constexpr USHORT BN_CLICKED = 1;

// ---- Entry fields --------------------------------------------------------

constexpr ULONG ES_LEFT = 0;
constexpr ULONG ES_CENTER = 0x0001;
constexpr ULONG ES_RIGHT = 0x0002;
constexpr ULONG ES_AUTOSCROLL = 0x0004;
constexpr ULONG ES_MARGIN = 0x0008;
constexpr ULONG ES_READONLY = 0x0040;

// The text limit of an entry field that was never given one.
constexpr ULONG entry_field_default_limit = 32;

// mp1 (first, last): selects; the text between first and last.
constexpr ULONG EM_SETSEL = 0x0320;
// Returns (first, last) of the selection.
constexpr ULONG EM_QUERYSEL = 0x0321;
// mp1 limit: the most characters the field takes.
constexpr ULONG EM_SETTEXTLIMIT = 0x0322;
// Returns TRUE when the user changed the text since the last query, and resets it.
constexpr ULONG EM_QUERYCHANGED = 0x0323;
constexpr USHORT EN_CHANGE = 4;

// ---- List boxes and combination boxes ------------------------------------

constexpr ULONG LS_MULTIPLESEL = 0x0001;
constexpr ULONG LS_HORZSCROLL = 0x0004;
constexpr ULONG LS_NOADJUSTPOS = 0x0008;
constexpr ULONG LS_EXTENDEDSEL = 0x0010;

constexpr ULONG CBS_SIMPLE = 0x0001;
constexpr ULONG CBS_DROPDOWN = 0x0002;
constexpr ULONG CBS_DROPDOWNLIST = 0x0004;

constexpr SHORT LIT_END = -1;
constexpr SHORT LIT_SORTASCENDING = -2;
constexpr SHORT LIT_SORTDESCENDING = -3;
constexpr SHORT LIT_FIRST = -1;
constexpr SHORT LIT_NONE = -1;
constexpr SHORT LIT_ERROR = -3;

// mp1 position (or LIT_END, LIT_SORTASCENDING: after every item whose text
// does not sort after it, in byte order), mp2 text: returns the index. An
// item gives its text back byte for byte.
constexpr ULONG LM_INSERTITEM = 0x0340;
constexpr ULONG LM_DELETEALL = 0x0341;
constexpr ULONG LM_DELETEITEM = 0x0342;
constexpr ULONG LM_QUERYITEMCOUNT = 0x0343;
// mp1 (index, cch), mp2 buffer: copies the text; returns its length.
constexpr ULONG LM_QUERYITEMTEXT = 0x0344;
constexpr ULONG LM_QUERYITEMTEXTLENGTH = 0x0345;
// mp1 index after which to look (LIT_FIRST: from the start): the next
// selected index, or LIT_NONE.
constexpr ULONG LM_QUERYSELECTION = 0x0346;
// mp1 index, mp2 TRUE or FALSE: (de)selects without notifying.
constexpr ULONG LM_SELECTITEM = 0x0347;
constexpr ULONG LM_SETITEMTEXT = 0x0348;
// List box notifications.
constexpr USHORT LN_SELECT = 1;
constexpr USHORT LN_ENTER = 5;
// Combination box notifications: the user chose an item (by click or key),
// also the one already chosen. A drop-down box shows as one line at the top
// of its rectangle, the rest being where its list drops down.
constexpr USHORT CBN_EFCHANGE = 1;
constexpr USHORT CBN_LBSELECT = 3;

// ---- Static texts --------------------------------------------------------

constexpr ULONG SS_TEXT = 0x0001;
constexpr ULONG SS_GROUPBOX = 0x0002;
constexpr ULONG SS_ICON = 0x0003;
constexpr ULONG SS_BITMAP = 0x0004;
constexpr ULONG SS_HALFTONEFRAME = 0x0008;
constexpr ULONG DT_LEFT = 0x0000;
constexpr ULONG DT_CENTER = 0x0100;
constexpr ULONG DT_RIGHT = 0x0200;
constexpr ULONG DT_WORDBREAK = 0x4000;
// mp1 HPOINTER: the icon a static icon or a frame shows.
constexpr ULONG SM_SETHANDLE = 0x0360;

// ---- Multi-line entry fields ---------------------------------------------
// Text is bytes; offsets count bytes, a line ends with one "\n".

constexpr ULONG MLS_WORDWRAP = 0x0001;
constexpr ULONG MLS_BORDER = 0x0002;
constexpr ULONG MLS_VSCROLL = 0x0004;
constexpr ULONG MLS_HSCROLL = 0x0008;
constexpr ULONG MLS_READONLY = 0x0010;
// Enter is never text: it activates a line (MLN_LINEACTIVATE) or does nothing.
constexpr ULONG MLS_ENTERNOTTEXT = 0x0020;

// MLM_QUERYSEL selectors.
constexpr ULONG MLFQS_MINMAXSEL = 0;
constexpr ULONG MLFQS_MINSEL = 1;
constexpr ULONG MLFQS_MAXSEL = 2;
constexpr ULONG MLFQS_ANCHORSEL = 3;
constexpr ULONG MLFQS_CURSORSEL = 4;

// mp1 text (NUL-terminated): replaces the selection; returns the bytes inserted.
constexpr ULONG MLM_INSERT = 0x0400;
// mp1 anchor, mp2 cursor: sets the selection.
constexpr ULONG MLM_SETSEL = 0x0401;
// mp1 MLFQS_*: one end of the selection (MINMAXSEL: min low, max high word).
constexpr ULONG MLM_QUERYSEL = 0x0402;
// The text's length in characters, the unit of the selection's offsets.
constexpr ULONG MLM_QUERYTEXTLENGTH = 0x0403;
// Deletes the selection; the clipboard is not touched.
constexpr ULONG MLM_CLEAR = 0x0404;
constexpr ULONG MLM_CUT = 0x0405;
constexpr ULONG MLM_COPY = 0x0406;
constexpr ULONG MLM_PASTE = 0x0407;
// Undoes the last change; returns TRUE when there was one.
constexpr ULONG MLM_UNDO = 0x0408;
// Low word non-zero when MLM_UNDO would undo something.
constexpr ULONG MLM_QUERYUNDO = 0x0409;
constexpr ULONG MLM_RESETUNDO = 0x040A;
// mp1 TRUE or FALSE: sets the changed flag; returns the previous one.
constexpr ULONG MLM_SETCHANGED = 0x040B;
constexpr ULONG MLM_QUERYCHANGED = 0x040C;
// mp1 TRUE or FALSE: returns the previous state.
constexpr ULONG MLM_SETREADONLY = 0x040D;
constexpr ULONG MLM_QUERYREADONLY = 0x040E;
// Screen updates off and on; text changes meanwhile show at the next enable.
constexpr ULONG MLM_DISABLEREFRESH = 0x040F;
constexpr ULONG MLM_ENABLEREFRESH = 0x0410;
// mp1 offset, mp2 (count, buffer) as a pointer to MLEEXPORT: copies bytes out.
constexpr ULONG MLM_EXPORT = 0x0411;

// What MLM_EXPORT copies: count bytes of the text from byte offset into
// buffer; count is set to the bytes copied.
struct MLEEXPORT {
    ULONG offset;
    ULONG count;
    char* buffer;
};
// mp1 the text limit in bytes (0: the default, 16 MiB). Text appended with
// append_mle_text that takes the field past its limit keeps the first quarter
// of the limit, then one line "***** N bytes left out *****", then the last
// half of the limit; returns the previous limit.
constexpr ULONG MLM_SETTEXTLIMIT = 0x0412;
// The text's length in bytes as MLM_EXPORT copies it (UTF-8, "\n" line ends).
constexpr ULONG MLM_QUERYFORMATTEXTLENGTH = 0x0413;

// What MLM_SEARCH looks for and where: the text (bytes, NUL-terminated) from
// character offset iptStart, -1 for the selection (forward from its end,
// backward from its start). A match does not run over a line end. The match
// found starts at iptFound and is cchFound characters long.
struct MLE_SEARCHDATA {
    PCSZ pchFind;
    LONG iptStart;
    LONG iptFound;
    ULONG cchFound;
};
constexpr ULONG MLFSEARCH_CASESENSITIVE = 0x0001;
constexpr ULONG MLFSEARCH_SELECTMATCH = 0x0002;  // select the match, scrolled into view
constexpr ULONG MLFSEARCH_WHOLEWORD = 0x0010;    // only a match that is a whole word
constexpr ULONG MLFSEARCH_BACKWARD = 0x0020;     // the last match that starts before iptStart
// mp1 MLFSEARCH_*, mp2 MLE_SEARCHDATA*: TRUE when the text was found.
constexpr ULONG MLM_SEARCH = 0x0414;
// mp1 buffer, mp2 its size: copies the selected text (bytes, "\n" line ends)
// cut to fit with its NUL; returns the selection's whole length in bytes.
constexpr ULONG MLM_QUERYSELTEXT = 0x0415;

// Lines count from 0; a line's offsets are characters, as the selection's.
// mp1 a character offset (-1: the cursor): the line that holds it.
constexpr ULONG MLM_LINEFROMCHAR = 0x0416;
// mp1 a line: the offset of its first character; -1 past the last line.
constexpr ULONG MLM_CHARFROMLINE = 0x0417;
// mp1 a line: its length in characters without its line end.
constexpr ULONG MLM_QUERYLINELENGTH = 0x0418;
// mp1 a line, mp2 MLEEXPORT* (offset unused): copies at most count bytes of
// the line, without its line end, and sets count to the bytes copied; returns
// the line's whole length in bytes.
constexpr ULONG MLM_QUERYLINETEXT = 0x0419;

// Line marks: each line of the text is given a mark 0..15 by the field's
// classifier (set_mle_line_classifier) when it goes in or changes; 0 is none.
// mp1 a mark, mp2 a colour index (CLR_DEFAULT: the text's own): lines with
// that mark are drawn in that colour. The text itself does not change.
constexpr ULONG MLM_SETMARKCOLOR = 0x041A;
// mp1 a line: its mark.
constexpr ULONG MLM_QUERYLINEMARK = 0x041B;
// mp1 a line (-1: before the first, or past the last when backward), mp2
// (TRUE backward, a mask of the marks looked for: bit m for mark m, 0 for
// any): the nearest line after (or before) it with such a mark, or -1.
constexpr ULONG MLM_FINDMARKEDLINE = 0x041C;
constexpr ULONG mle_mark_count = 16;

// The owner hears (WM_CONTROL, mp2 the line) that the user activated a line:
// a double click on it, or Enter while the line is selected whole or the
// field is read-only. An owner that answers TRUE takes it, and the field does
// nothing more with the click or key.
constexpr USHORT MLN_LINEACTIVATE = 0x0020;

// Appends text at the end of a multi-line entry field from any thread without
// waiting for the field's thread, as MLM_SETSEL to the end and MLM_INSERT
// would: the insertion point moves behind it and the selection is lost. The
// field takes queued text in, in the order of the appends to all fields, a
// slice at a time between other events while it shows (a hidden field keeps
// it until it shows or the queued text passes its limit), and before it
// handles any message that reads or changes its text. An appended text cannot
// be undone. FALSE when hwnd is not a multi-line entry field.
BOOL append_mle_text(HWND hwnd, const char* text);

// The classifier of a field's lines: the line's bytes (UTF-8, no line end),
// its mark. Called on the window thread for each line that goes in or changes
// and holds one of the trigger characters (any line when triggers is null or
// empty); a line without one is unmarked, so that plain output costs next to
// nothing.
using MleLineClassifier = ULONG (*)(const char* text, ULONG length);
// Sets the classifier (null: every line unmarked) and marks the whole text
// again; FALSE when hwnd is not a multi-line entry field.
BOOL set_mle_line_classifier(HWND hwnd, MleLineClassifier classify, const char* triggers);

// ---- Pictures ------------------------------------------------------------

// mp1 the SVG text, mp2 its length: the picture shown from now on, at the
// zoom it had, nothing selected; FALSE (and the picture emptied) when the
// text is no SVG.
constexpr ULONG PIM_SETPICTURE = 0x0440;
// mp1 the zoom in percent (10 to 800; others are taken to the nearest).
constexpr ULONG PIM_SETZOOM = 0x0441;
constexpr ULONG PIM_QUERYZOOM = 0x0442;
// The number of the selected element ("n7": 7), or -1 for none.
constexpr ULONG PIM_QUERYSELECTION = 0x0443;
// mp1 an element's number: selects it and scrolls it into view; FALSE when
// the picture has no such element.
constexpr ULONG PIM_SELECTELEMENT = 0x0444;
// Notifications in WM_CONTROL: a click selected an element (PN_SELECT), a
// double click, or Enter, asked for the selected one (PN_ENTER).
constexpr USHORT PN_SELECT = 1;
constexpr USHORT PN_ENTER = 2;

// ---- Timelines -----------------------------------------------------------

// mp1 a std::vector<TimelineBar> (timeline_layout.h), mp2 unused: the bars
// shown from now on, fitted to the view (zoom 100), none under the pointer.
// Without bars the control shows its window text in its middle.
constexpr ULONG TLM_SETBARS = 0x0450;
// mp1 the zoom in percent of the scale that fits every bar into the view
// (100 to 1000000; others are taken to the nearest).
constexpr ULONG TLM_SETZOOM = 0x0451;
constexpr ULONG TLM_QUERYZOOM = 0x0452;
// The bar under the pointer, by its place among the bars set, or -1.
constexpr ULONG TLM_QUERYHOVER = 0x0453;
// Notification in WM_CONTROL: the bar under the pointer changed (TLM_QUERYHOVER).
constexpr USHORT TN_HOVER = 1;

// The next selected item of a list box after the item after (LIT_FIRST: from
// the start) into item; false when none is. An item's index is an unsigned
// 16-bit number and LIT_NONE the highest: read as signed, the items past the
// 32768th would be lost.
inline bool next_selected_item(HWND list, USHORT after, USHORT& item) {
    item = SHORT1FROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(after), nullptr));
    return item != static_cast<USHORT>(LIT_NONE);
}
