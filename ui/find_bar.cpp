#include "ui/find_bar.h"

#include <algorithm>

#include "platform/pm/controls.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/services.h"

namespace {

constexpr const char* bar_class = "FINDBAR";
constexpr ULONG most_find_text = 255;
// A selection longer than this is not taken as the text to find.
constexpr LONG longest_taken_selection = 200;

HWND bar = 0;
HWND searched_pane = 0;
LONG bar_height = 0;
LONG bar_width = 0;

HWND control(ULONG id) {
    return WinWindowFromID(bar, id);
}

std::string find_text() {
    char text[most_find_text + 1] = {};
    WinQueryWindowText(control(find_text_id), sizeof text, text);
    return text;
}

bool checked(ULONG id) {
    return SHORT1FROMMR(WinSendMsg(control(id), BM_QUERYCHECK, MPFROMLONG(0), MPFROMLONG(0))) != 0;
}

void show_result(const char* text) {
    WinSetWindowText(control(find_result_id), text);
}

// Searches the pane from start (-1: the selection) for the bar's text; goes
// round from the other end when nothing is found, and says so.
void search(LONG start, bool backward) {
    std::string text = find_text();
    if (text.empty() || searched_pane == 0) {
        show_result("");
        return;
    }
    ULONG flags = MLFSEARCH_SELECTMATCH | (checked(find_case_id) ? MLFSEARCH_CASESENSITIVE : 0) |
                  (checked(find_word_id) ? MLFSEARCH_WHOLEWORD : 0) |
                  (backward ? MLFSEARCH_BACKWARD : 0);
    MLE_SEARCHDATA request = {text.c_str(), start, -1, 0};
    if (LONGFROMMR(WinSendMsg(searched_pane, MLM_SEARCH, MPFROMLONG(flags), MPFROMP(&request)))) {
        show_result("");
        return;
    }
    request.iptStart = backward ? static_cast<LONG>(LONGFROMMR(WinSendMsg(
                                      searched_pane, MLM_QUERYTEXTLENGTH, nullptr, nullptr)))
                                : 0;
    bool found =
        LONGFROMMR(WinSendMsg(searched_pane, MLM_SEARCH, MPFROMLONG(flags), MPFROMP(&request)));
    show_result(found ? "Wrapped" : "Not found");
}

// As the text or an option changes, the search starts again where the
// current match starts, so it grows with the text typed.
void search_as_typed() {
    LONG start = static_cast<LONG>(LONGFROMMR(
        WinSendMsg(searched_pane, MLM_QUERYSEL, MPFROMLONG(MLFQS_MINSEL), MPFROMLONG(0))));
    search(start, false);
}

void close_bar() {
    WinShowWindow(bar, FALSE);
    if (searched_pane != 0) {
        WinSetFocus(HWND_DESKTOP, searched_pane);
    }
}

void paint_bar(HWND window) {
    RECTL whole;
    HPS ps = begin_filled_paint(window, CLR_PALEGRAY, whole);
    WinDrawBorder(ps, &whole, 1, 1, CLR_DARKGRAY, CLR_PALEGRAY, DB_PATCOPY);
    WinEndPaint(ps);
}

// ESC closes the bar when it is released, so that the release does not go
// to the pane that has the keyboard then.
void on_key(MPARAM mp1, MPARAM mp2) {
    USHORT flags = SHORT1FROMMP(mp1);
    USHORT key = SHORT2FROMMP(mp2);
    if (!(flags & KC_VIRTUALKEY)) {
        return;
    }
    bool released = (flags & KC_KEYUP) != 0;
    if (!released && (key == VK_NEWLINE || key == VK_ENTER)) {
        search(-1, (flags & KC_SHIFT) != 0);
    } else if (released && key == VK_ESC) {
        close_bar();
    }
}

// Every key that reaches the bar stays there: ESC closes the bar and must
// not go on to interrupt a build.
MRESULT bar_procedure(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_PAINT:
            paint_bar(window);
            return MRFROMLONG(0);
        case WM_CHAR:
            on_key(mp1, mp2);
            return MRFROMLONG(TRUE);
        case WM_CONTROL: {
            USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
            if ((id == find_text_id && code == EN_CHANGE) ||
                ((id == find_case_id || id == find_word_id) && code == BN_CLICKED)) {
                search_as_typed();
            }
            return MRFROMLONG(0);
        }
        case WM_COMMAND:
            if (SHORT1FROMMP(mp1) == find_close_id) {
                close_bar();
            }
            return MRFROMLONG(0);
        default:
            return WinDefWindowProc(window, msg, mp1, mp2);
    }
}

// Children from the left, each as wide as its text needs in the client's font.
void create_bar() {
    FONTMETRICS metrics = {};
    HPS ps = WinGetPS(client_window);
    GpiQueryFontMetrics(ps, sizeof metrics, &metrics);
    WinReleasePS(ps);
    LONG character = std::max<LONG>(metrics.lAveCharWidth, 6);
    LONG line = std::max<LONG>(metrics.lMaxBaselineExt + metrics.lExternalLeading, 12);
    bar_height = line + 12;
    bar = WinCreateWindow(client_window, bar_class, "", 0, 0, 0, 10, bar_height, client_window,
                          HWND_TOP, find_bar_id, nullptr, nullptr);
    struct Part {
        PCSZ cls;
        const char* text;
        ULONG style;
        ULONG id;
        LONG characters;
    };
    const Part parts[] = {
        {WC_STATIC, "Find:", WS_VISIBLE | SS_TEXT | DT_LEFT, find_label_id, 6},
        {WC_ENTRYFIELD, "", WS_VISIBLE | WS_TABSTOP | ES_MARGIN, find_text_id, 24},
        {WC_BUTTON, "~Case", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, find_case_id, 9},
        {WC_BUTTON, "~Whole word", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, find_word_id, 15},
        {WC_STATIC, "", WS_VISIBLE | SS_TEXT | DT_LEFT, find_result_id, 11},
        {WC_BUTTON, "Close", WS_VISIBLE | BS_PUSHBUTTON, find_close_id, 8},
    };
    LONG x = 6;
    for (const Part& part : parts) {
        LONG width = part.characters * character;
        WinCreateWindow(bar, part.cls, part.text, part.style, x, 4, width, line + 4, bar, HWND_TOP,
                        part.id, nullptr, nullptr);
        x += width + character;
    }
    bar_width = x + 2;
    WinSendMsg(control(find_text_id), EM_SETTEXTLIMIT, MPFROMSHORT(most_find_text), MPFROMLONG(0));
}

// A short selection of one line in the pane, or nothing.
std::string pane_selection(HWND pane) {
    char text[longest_taken_selection + 1] = {};
    ULONG length =
        LONGFROMMR(WinSendMsg(pane, MLM_QUERYSELTEXT, MPFROMP(text), MPFROMLONG(sizeof text)));
    if (length == 0 || length > longest_taken_selection ||
        std::string(text).find('\n') != std::string::npos) {
        return "";
    }
    return text;
}

}  // namespace

void register_find_bar_class() {
    WinRegisterClass(anchor_block, bar_class, bar_procedure, 0, 0);
}

void place_find_bar() {
    if (bar == 0 || searched_pane == 0) {
        return;
    }
    SWP pane = {};
    WinQueryWindowPos(searched_pane, &pane);
    // Clear of the pane's scroll bar, as wide as its controls or the pane.
    LONG margin = 18;
    LONG width = std::min(bar_width, std::max<LONG>(pane.cx - margin, 0));
    WinSetWindowPos(bar, HWND_TOP, pane.x + pane.cx - margin - width, pane.y + pane.cy - bar_height,
                    width, bar_height, SWP_MOVE | SWP_SIZE | SWP_ZORDER);
}

void open_find_bar() {
    if (bar == 0) {
        create_bar();
    }
    searched_pane = current_pane;
    std::string selected = pane_selection(searched_pane);
    if (!selected.empty()) {
        WinSetWindowText(control(find_text_id), selected.c_str());
    }
    show_result("");
    place_find_bar();
    WinShowWindow(bar, TRUE);
    HWND entry = control(find_text_id);
    WinSetFocus(HWND_DESKTOP, entry);
    WinSendMsg(entry, EM_SETSEL, MPFROM2SHORT(0, most_find_text), MPFROMLONG(0));
}

void find_again(bool backward) {
    if (bar == 0 || find_text().empty()) {
        open_find_bar();
        return;
    }
    if (!WinIsWindowVisible(bar)) {
        searched_pane = current_pane;
    }
    search(-1, backward);
}

HWND find_bar_window() {
    return bar;
}

HWND find_bar_pane() {
    return searched_pane;
}

std::string find_bar_result() {
    char text[32] = {};
    WinQueryWindowText(control(find_result_id), sizeof text, text);
    return text;
}
