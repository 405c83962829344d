#include "ui/graph_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "language/shell.h"
#include "platform/dos/errors.h"
#include "platform/dos/programs.h"
#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/window.h"
#include "project/rule_graph.h"
#include "ui/jump_to_source.h"
#include "ui/services.h"

namespace {

constexpr PCSZ graph_class = "GRAPH";
constexpr char graph_title[] = "Talven Graph";

HWND frame = 0;
HWND client = 0;
RuleGraph graph;
bool decided_whole = false;  // false: a STOP ended the decisions
std::vector<ULONG> shown;    // the nodes drawn; empty: all of them
std::vector<ULONG> listed;   // the node of each item of the files box, in item order
LONG centre = -1;            // the node whose neighbourhood is drawn; -1: the whole graph

HWND control(ULONG id) {
    return WinWindowFromID(client, id);
}

void show_text(const std::string& text) {
    WinSetWindowText(control(graph_rule_text), text.c_str());
}

// What the text below the picture says of a node: its rule and decision,
// or that no rule makes it.
std::string node_text(ULONG k) {
    const GraphNode& node = graph.nodes[k];
    if (node.rule < 0) {
        return node.path + ": no rule makes this file";
    }
    const GraphRule& rule = graph.rules[static_cast<size_t>(node.rule)];
    return node.path +
           (node.out_of_date ? ": out of date, a Test Make would make it\n" : ": up to date\n") +
           rule_text(rule);
}

void tell_dot_failure(const char* text) {
    WinMessageBox(HWND_DESKTOP, client, text, graph_title, 0, MB_OK | MB_ERROR);
}

// Draws what shown holds through dot; false (and a box) when dot is missing or fails.
bool draw_graph(LONG selected) {
    std::string dot = graph_as_dot(graph, shown, selected);
    ProgramRun run;
    APIRET rc = run_program({"dot", "-Tsvg"}, dot, run);
    if (rc == ERROR_FILE_NOT_FOUND) {
        tell_dot_failure(
            "The graph is drawn by Graphviz's dot, which is not installed (no program "
            "dot along PATH). Install the graphviz package and choose Graph again; "
            "talven --graph prints the graph as text meanwhile.");
        return false;
    }
    if (rc != NO_ERROR || run.exit_code != 0) {
        std::string text = "Graphviz's dot could not draw the graph (exit code " +
                           std::to_string(run.exit_code) + ").\n" + run.errors.substr(0, 400);
        tell_dot_failure(text.c_str());
        return false;
    }
    WinSendMsg(control(graph_picture), PIM_SETPICTURE, MPFROMP(run.output.data()),
               MPFROMLONG(static_cast<ULONG>(run.output.size())));
    if (selected >= 0) {
        WinSendMsg(control(graph_picture), PIM_SELECTELEMENT,
                   MPFROMLONG(static_cast<ULONG>(selected)), nullptr);
    }
    return true;
}

// The neighbourhood of node k, drawn with k selected.
void centre_on(ULONG k) {
    centre = static_cast<LONG>(k);
    shown = graph_neighbourhood(graph, k);
    draw_graph(centre);
    show_text(node_text(k));
}

void choose_listed(LONG item) {
    if (item < 0 || static_cast<size_t>(item) >= listed.size()) {
        return;
    }
    ULONG k = listed[static_cast<size_t>(item)];
    if (centre >= 0) {
        centre_on(k);
    } else {
        WinSendMsg(control(graph_picture), PIM_SELECTELEMENT, MPFROMLONG(k), nullptr);
        show_text(node_text(k));
    }
}

// Every node in the files box, sorted by path as the dependency dialog sorts.
void list_nodes() {
    HWND box = control(graph_files_box);
    WinSendMsg(box, LM_DELETEALL, nullptr, nullptr);
    listed.resize(graph.nodes.size());
    for (ULONG k = 0; k < graph.nodes.size(); ++k) {
        listed[k] = k;
    }
    std::sort(listed.begin(), listed.end(),
              [](ULONG a, ULONG b) { return graph.nodes[a].path < graph.nodes[b].path; });
    for (ULONG k : listed) {
        WinSendMsg(box, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)),
                   MPFROMP(graph.nodes[k].path.c_str()));
    }
}

void select_listed_node(ULONG k) {
    auto at = std::find(listed.begin(), listed.end(), k);
    if (at != listed.end()) {
        WinSendMsg(control(graph_files_box), LM_SELECTITEM,
                   MPFROMSHORT(static_cast<USHORT>(at - listed.begin())), MPFROMSHORT(TRUE));
    }
}

// Ends the window's whole lifetime; the next Graph opens a new one.
void forget_window() {
    frame = 0;
    client = 0;
    graph = RuleGraph{};
    listed.clear();
    shown.clear();
}

void place_controls(LONG cx, LONG cy) {
    LONG line = 22;
    LONG text_height = std::min<LONG>(6 * 16 + 8, cy / 3);
    WinSetWindowPos(control(graph_files_box), 0, 4, cy - 4 - 10 * line, cx - 8, 10 * line,
                    SWP_MOVE | SWP_SIZE);
    WinSetWindowPos(control(graph_picture), 0, 0, text_height, cx, cy - line - 8 - text_height,
                    SWP_MOVE | SWP_SIZE);
    WinSetWindowPos(control(graph_rule_text), 0, 0, 0, cx, text_height, SWP_MOVE | SWP_SIZE);
}

void create_controls(HWND window) {
    WinCreateWindow(window, WC_COMBOBOX, "", WS_VISIBLE | CBS_DROPDOWNLIST, 0, 0, 10, 10, window,
                    HWND_TOP, graph_files_box, nullptr, nullptr);
    WinCreateWindow(window, WC_PICTURE, "", WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10, window, HWND_TOP,
                    graph_picture, nullptr, nullptr);
    HWND text =
        WinCreateWindow(window, WC_MLE, "", WS_VISIBLE | MLS_BORDER | MLS_VSCROLL | MLS_READONLY, 0,
                        0, 10, 10, window, HWND_TOP, graph_rule_text, nullptr, nullptr);
    WinSendMsg(text, MLM_SETREADONLY, MPFROMSHORT(TRUE), nullptr);
}

void picture_notice(USHORT code) {
    LONG k = static_cast<LONG>(
        LONGFROMMR(WinSendMsg(control(graph_picture), PIM_QUERYSELECTION, nullptr, nullptr)));
    if (k < 0 || static_cast<size_t>(k) >= graph.nodes.size()) {
        return;
    }
    ULONG node = static_cast<ULONG>(k);
    if (code == PN_SELECT) {
        show_text(node_text(node));
        select_listed_node(node);
        return;
    }
    const GraphNode& chosen = graph.nodes[node];
    if (chosen.rule >= 0) {
        open_image_offset(graph.rules[static_cast<size_t>(chosen.rule)].offset);
    } else if (centre >= 0 && static_cast<LONG>(node) != centre) {
        // A file no rule makes: its own neighbourhood, its dependents.
        select_listed_node(node);
        centre_on(node);
    }
}

MRESULT graph_window_procedure(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_CREATE:
            client = hwnd;
            create_controls(hwnd);
            return MRFROMLONG(FALSE);
        case WM_SIZE:
            place_controls(SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
            return MRFROMLONG(0);
        case WM_CONTROL:
            if (SHORT1FROMMP(mp1) == graph_picture) {
                picture_notice(SHORT2FROMMP(mp1));
            } else if (SHORT1FROMMP(mp1) == graph_files_box && SHORT2FROMMP(mp1) == CBN_LBSELECT) {
                USHORT item = 0;
                if (next_selected_item(control(graph_files_box), static_cast<USHORT>(LIT_FIRST),
                                       item)) {
                    choose_listed(item);
                }
            }
            return MRFROMLONG(0);
        case WM_CHAR:
            return tool_window_char(hwnd, msg, mp1, mp2);
        case WM_CLOSE: {
            HWND closing = frame;
            forget_window();
            WinDestroyWindow(closing);
            return MRFROMLONG(0);
        }
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

void open_frame() {
    frame = create_tool_frame(graph_class, graph_title, client);
    show_centred(frame, 900, 700);
}

}  // namespace

void register_graph_window_class() {
    WinRegisterClass(anchor_block, graph_class, graph_window_procedure, CS_SIZEREDRAW, 0);
}

void open_graph_window() {
    RuleGraph decided;
    bool whole = decide_rule_graph(decided);
    if (!whole && decided.rules.empty()) {
        return;  // the STOP in the status pane says why; nothing to draw
    }
    if (frame == 0) {
        open_frame();
    }
    graph = std::move(decided);
    decided_whole = whole;
    list_nodes();
    centre = -1;
    shown.clear();
    if (graph.nodes.size() > graph_whole_limit) {
        ULONG first = graph.rules.front().target;
        select_listed_node(first);
        centre_on(first);
    } else {
        draw_graph(-1);
        show_text(decided_whole ? "Click a node to see its rule; double-click it to open the rule "
                                  "in the makefile. Ctrl+wheel, + and - zoom."
                                : "The make stopped (see the status pane): the graph holds the "
                                  "rules above the STOP.");
    }
    std::string title = std::string(graph_title) + " - " + std::to_string(graph.rules.size()) +
                        " rules, " + std::to_string(graph.nodes.size()) + " files" +
                        (centre >= 0 ? ", around the file chosen" : "");
    WinSetWindowText(frame, title.c_str());
}

HWND graph_frame() {
    return frame;
}

HWND graph_client() {
    return client;
}
