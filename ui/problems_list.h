// The problems list: a panel at the right of the client that lists the
// errors and warnings of the build's output as rows of file, line, column,
// severity and message, with a filter for each kind that counts them. A
// double click or Enter on a row opens its place as the results pane's line
// would. Owns the panel, its rows and whether it shows (kept in the user
// profile: application "Program Maintenance TALVEN", key "Problems List",
// "1" shown, else hidden).
#pragma once

#include <string>
#include <vector>

#include "platform/os2types.h"

// One error or warning of the results pane.
struct Problem {
    LONG pane_line = 0;   // its line in the results pane, from 0
    bool error = true;    // false: a warning
    std::string file;     // as written; empty: the line names no place
    ULONG line = 0;       // 0: none
    ULONG column = 0;     // 0: none
    std::string message;  // the text after the place, without the severity
};

// The problem a line of output is, as the results pane marks it: false for a
// line that is neither an error nor a warning.
bool problem_of_line(const char* text, ULONG length, Problem& problem);

// The errors and warnings the results pane holds, in its order.
std::vector<Problem> problems_in_pane(HWND results);

// A row as the list shows it, its file column file_width wide, and the
// header over the rows.
std::string problem_row(const Problem& problem, ULONG file_width);
std::string problems_header(ULONG file_width);

// At the client's creation: the panel, shown as the profile says.
void create_problems_list();
// Options > Problems List: shows or hides the panel and keeps that.
void toggle_problems_list();
bool problems_list_shown();

// Reads the results pane again into the rows (while the panel shows).
void refresh_problems();
// A make has started: the rows go until its build has ended.
void forget_problems();

// The width the panel takes of a client cx wide: 0 while hidden.
LONG problems_list_width(LONG cx);
// Places the panel at the right of the client, as high as the client.
void place_problems_list();

// The panel, its two filters and its rows (0 before the client exists).
HWND problems_list_window();
HWND problems_filter_window(bool errors);
HWND problems_rows_window();
