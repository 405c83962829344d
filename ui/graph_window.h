// Project > Graph: the rules' graph, decided as a Test Make would, drawn by
// Graphviz's dot as SVG in a window of its own. A click on a node shows its
// rule below the picture, a double click (or Enter) opens the rule's place in
// the makefile; a graph of more than graph_whole_limit nodes shows the
// neighbourhood of the file chosen in the box above the picture. Owns that
// window and the graph it shows.
#pragma once

#include <string>

#include "platform/os2types.h"

// The most nodes drawn whole.
constexpr ULONG graph_whole_limit = 150;

// The window's controls, by id.
constexpr ULONG graph_files_box = 1;
constexpr ULONG graph_picture = 2;
constexpr ULONG graph_rule_text = 3;

// At the client's creation: the window class.
void register_graph_window_class();

// Command cmd_graph: decides the graph and shows it, in a new window or the
// one already open. A missing dot, or one that fails, is told in a box.
void open_graph_window();

// The graph's frame (0 while none is open) and its client.
HWND graph_frame();
HWND graph_client();
