// The find bar: a strip over the top right of a pane with the text to find,
// the Case and Whole word check boxes, a word on the result and a Close
// button. Ctrl+F opens it over the current pane; typing finds as it goes,
// Enter or F3 finds the next match and Shift+Enter or Shift+F3 the one
// before, both going round at the end; ESC closes it. Owns the bar's window
// and the pane it searches.
#pragma once

#include <string>

#include "platform/os2types.h"

// At the client's creation: the bar's window class.
void register_find_bar_class();

// Command 2106: the bar over the current pane, its text selected for typing;
// a short selection of one line in the pane becomes the text to find.
void open_find_bar();

// Commands 2107 and 2108: the next or the previous match of the bar's text in
// the pane it searches (the current pane while the bar is closed); with no
// text yet, the bar opens.
void find_again(bool backward);

// WM_SIZE of the client: the bar keeps its place over its pane.
void place_find_bar();

// The bar's window (0 before the first Ctrl+F) and the pane it searches.
HWND find_bar_window();
HWND find_bar_pane();

// What a search came to, as the bar shows it: "", "Wrapped" or "Not found".
std::string find_bar_result();
