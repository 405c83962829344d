#include "ui/problems_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/dos/fixed_fields.h"
#include "platform/pm/controls.h"
#include "platform/pm/profile.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/build_messages.h"
#include "ui/jump_to_source.h"
#include "ui/main_window.h"
#include "ui/services.h"

namespace {

constexpr const char* panel_class = "PROBLEMS";
constexpr const char* application = "Program Maintenance TALVEN";
constexpr const char* shown_key = "Problems List";

HWND panel = 0;
bool shown = false;
std::vector<Problem> problems;
// The problem each row of the list shows, after the header line.
std::vector<size_t> shown_rows;
// Where the severity stands in a row, for the rows' colours.
ULONG severity_at = 0;

constexpr ULONG line_width = 5;
constexpr ULONG column_width = 4;
constexpr ULONG severity_width = 8;

HWND child(ULONG id) {
    return panel == 0 ? 0 : WinWindowFromID(panel, id);
}

bool starts_with_word(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        if (lower_ascii(text[i]) != word[i]) {
            return false;
        }
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The message without the severity that the row's own column shows.
std::string message_after(std::string_view rest) {
    rest = trimmed(rest);
    for (std::string_view severity : {"fatal error:", "error:", "warning:"}) {
        if (starts_with_word(rest, severity)) {
            return std::string(trimmed(rest.substr(severity.size())));
        }
    }
    return std::string(rest);
}

ULONG classify_row(const char* text, ULONG length) {
    std::string_view row(text, length);
    if (length <= severity_at) {
        return plain_line;
    }
    std::string_view severity = row.substr(severity_at);
    return severity.rfind("error", 0) == 0     ? error_line
           : severity.rfind("warning", 0) == 0 ? warning_line
                                               : plain_line;
}

bool filter_on(bool errors) {
    return SHORT1FROMMR(WinSendMsg(problems_filter_window(errors), BM_QUERYCHECK, MPFROMLONG(0),
                                   MPFROMLONG(0))) != 0;
}

void label_filters() {
    ULONG errors = static_cast<ULONG>(
        std::count_if(problems.begin(), problems.end(), [](const Problem& p) { return p.error; }));
    ULONG warnings = static_cast<ULONG>(problems.size()) - errors;
    char text[40];
    std::snprintf(text, sizeof text, "Errors (%lu)", static_cast<unsigned long>(errors));
    WinSetWindowText(child(problems_errors_id), text);
    std::snprintf(text, sizeof text, "Warnings (%lu)", static_cast<unsigned long>(warnings));
    WinSetWindowText(child(problems_warnings_id), text);
}

// The rows of the problems the filters let through, under the header.
void fill_rows() {
    ULONG file_width = 4;
    for (const Problem& p : problems) {
        file_width = std::max<ULONG>(file_width, static_cast<ULONG>(p.file.size()));
    }
    severity_at = file_width + 1 + line_width + 1 + column_width + 1;
    std::string text = problems_header(file_width);
    shown_rows.clear();
    for (size_t i = 0; i < problems.size(); ++i) {
        if (filter_on(problems[i].error)) {
            text += "\n" + problem_row(problems[i], file_width);
            shown_rows.push_back(i);
        }
    }
    HWND rows = problems_rows_window();
    WinSendMsg(rows, MLM_SETREADONLY, MPFROMLONG(FALSE), MPFROMLONG(0));
    ULONG length = LONGFROMMR(WinSendMsg(rows, MLM_QUERYTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(0)));
    WinSendMsg(rows, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(length));
    WinSendMsg(rows, MLM_CLEAR, MPFROMLONG(0), MPFROMLONG(0));
    WinSendMsg(rows, MLM_INSERT, MPFROMP(text.c_str()), MPFROMLONG(0));
    WinSendMsg(rows, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(0));
    WinSendMsg(rows, MLM_RESETUNDO, MPFROMLONG(0), MPFROMLONG(0));
    WinSendMsg(rows, MLM_SETREADONLY, MPFROMLONG(TRUE), MPFROMLONG(0));
    set_mle_line_classifier(rows, classify_row, "");
}

// A row activated: the results pane's line opens, as a double click there.
bool activate_row(LONG line) {
    if (line < 1 || static_cast<size_t>(line) > shown_rows.size()) {
        return false;
    }
    return activate_pane_line(results_pane_window, problems[shown_rows[line - 1]].pane_line);
}

LONG strip_height() {
    FONTMETRICS metrics = {};
    HPS ps = WinGetPS(panel);
    GpiQueryFontMetrics(ps, sizeof metrics, &metrics);
    WinReleasePS(ps);
    return std::max<LONG>(metrics.lMaxBaselineExt + metrics.lExternalLeading, 12) + 10;
}

// The filters in a strip along the top, the rows below them.
void place_children(LONG cx, LONG cy) {
    LONG strip = strip_height();
    LONG half = std::max<LONG>(cx / 2 - 6, 10);
    WinSetWindowPos(child(problems_errors_id), HWND_TOP, 4, cy - strip + 3, half, strip - 6,
                    SWP_MOVE | SWP_SIZE);
    WinSetWindowPos(child(problems_warnings_id), HWND_TOP, 8 + half, cy - strip + 3, half,
                    strip - 6, SWP_MOVE | SWP_SIZE);
    WinSetWindowPos(problems_rows_window(), HWND_TOP, 0, 0, cx, std::max<LONG>(cy - strip, 0),
                    SWP_MOVE | SWP_SIZE);
}

void paint_panel(HWND window) {
    RECTL whole;
    WinEndPaint(begin_filled_paint(window, CLR_PALEGRAY, whole));
}

MRESULT panel_procedure(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_PAINT:
            paint_panel(window);
            return MRFROMLONG(0);
        case WM_SIZE:
            place_children(SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
            return MRFROMLONG(0);
        case WM_CONTROL: {
            USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
            if (id == problems_rows_id && code == MLN_LINEACTIVATE) {
                return MRFROMLONG(activate_row(static_cast<LONG>(LONGFROMMP(mp2))));
            }
            if ((id == problems_errors_id || id == problems_warnings_id) && code == BN_CLICKED) {
                fill_rows();
            }
            return MRFROMLONG(0);
        }
        default:
            return WinDefWindowProc(window, msg, mp1, mp2);
    }
}

// The problem a line of the given kind is; false unless an error or a
// warning.
bool problem_of_kind(LineKind kind, const char* text, ULONG length, Problem& problem) {
    if (kind != error_line && kind != warning_line) {
        return false;
    }
    problem = Problem{};
    problem.error = kind == error_line;
    std::string_view line(text, length);
    SourcePlace place;
    if (parse_source_place(text, length, place)) {
        problem.file = place.file;
        problem.line = place.line;
        problem.column = place.column;
        problem.message = message_after(line.substr(place.end));
    } else {
        problem.message = message_after(line);
    }
    return true;
}

}  // namespace

bool problem_of_line(const char* text, ULONG length, Problem& problem) {
    return problem_of_kind(classify_output_line(text, length), text, length, problem);
}

std::vector<Problem> problems_in_pane(HWND results) {
    std::vector<Problem> found;
    const ULONG mask = 1u << error_line | 1u << warning_line;
    for (LONG line = next_marked_line(results, -1, false, mask); line >= 0;
         line = next_marked_line(results, line, false, mask)) {
        // The pane's mark is the line's kind: the line is not classified again.
        auto kind = static_cast<LineKind>(LONGFROMMR(
            WinSendMsg(results, MLM_QUERYLINEMARK, MPFROMLONG(static_cast<ULONG>(line)), nullptr)));
        std::string text = pane_line_text(results, line);
        Problem problem;
        if (problem_of_kind(kind, text.data(), static_cast<ULONG>(text.size()), problem)) {
            problem.pane_line = line;
            found.push_back(problem);
        }
    }
    return found;
}

std::string problem_row(const Problem& problem, ULONG file_width) {
    std::string line = problem.line ? std::to_string(problem.line) : "";
    std::string column = problem.column ? std::to_string(problem.column) : "";
    char head[400];
    std::snprintf(head, sizeof head, "%-*.*s %*s %*s %-*s ", static_cast<int>(file_width),
                  static_cast<int>(std::min<ULONG>(file_width, 260)), problem.file.c_str(),
                  static_cast<int>(line_width), line.c_str(), static_cast<int>(column_width),
                  column.c_str(), static_cast<int>(severity_width),
                  problem.error ? "error" : "warning");
    return head + problem.message;
}

std::string problems_header(ULONG file_width) {
    char head[400];
    std::snprintf(head, sizeof head, "%-*s %*s %*s %-*s Message",
                  static_cast<int>(std::min<ULONG>(file_width, 260)), "File",
                  static_cast<int>(line_width), "Line", static_cast<int>(column_width), "Col",
                  static_cast<int>(severity_width), "Severity");
    return head;
}

void create_problems_list() {
    WinRegisterClass(anchor_block, panel_class, panel_procedure, 0, 0);
    panel = WinCreateWindow(client_window, panel_class, "", 0, 0, 0, 10, 10, client_window,
                            HWND_TOP, problems_list_id, nullptr, nullptr);
    for (ULONG id : {problems_errors_id, problems_warnings_id}) {
        HWND box = WinCreateWindow(panel, WC_BUTTON, "", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                                   0, 0, 10, 10, panel, HWND_TOP, id, nullptr, nullptr);
        WinSendMsg(box, BM_SETCHECK, MPFROMSHORT(1), MPFROMLONG(0));
    }
    // Enter opens a row's place; the rows are the build's, never edited.
    WinCreateWindow(
        panel, WC_MLE, "",
        WS_VISIBLE | MLS_BORDER | MLS_VSCROLL | MLS_HSCROLL | MLS_READONLY | MLS_ENTERNOTTEXT, 0, 0,
        10, 10, panel, HWND_TOP, problems_rows_id, nullptr, nullptr);
    for (LineKind kind : {error_line, warning_line}) {
        WinSendMsg(problems_rows_window(), MLM_SETMARKCOLOR, MPFROMLONG(kind),
                   MPFROMLONG(kind == error_line ? CLR_RED : CLR_BROWN));
    }
    char text[8] = {};
    PrfQueryProfileString(HINI_USERPROFILE, application, shown_key, "", text, sizeof text);
    shown = std::strcmp(text, "1") == 0;
    label_filters();
    fill_rows();
    WinShowWindow(panel, shown);
}

void toggle_problems_list() {
    shown = !shown;
    PrfWriteProfileString(HINI_USERPROFILE, application, shown_key, shown ? "1" : "0");
    WinShowWindow(panel, shown);
    refresh_problems();
    place_panes();
}

bool problems_list_shown() {
    return shown;
}

void refresh_problems() {
    if (panel == 0 || !shown) {
        return;
    }
    problems = problems_in_pane(results_pane_window);
    label_filters();
    fill_rows();
}

void forget_problems() {
    if (panel == 0) {
        return;
    }
    problems.clear();
    label_filters();
    fill_rows();
}

LONG problems_list_width(LONG cx) {
    return shown ? cx * 2 / 5 : 0;
}

void place_problems_list() {
    if (panel == 0 || !shown) {
        return;
    }
    RECTL client = {};
    WinQueryWindowRect(client_window, &client);
    LONG cx = problems_list_width(client.xRight);
    WinSetWindowPos(panel, HWND_TOP, client.xRight - cx, 0, cx, client.yTop,
                    SWP_MOVE | SWP_SIZE | SWP_SHOW);
}

HWND problems_list_window() {
    return panel;
}

HWND problems_filter_window(bool errors) {
    return child(errors ? problems_errors_id : problems_warnings_id);
}

HWND problems_rows_window() {
    return child(problems_rows_id);
}
