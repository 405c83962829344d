// The rules' graph: every ^make as a Test Make decides it, one node per
// target and file and an edge from each target to its dependencies, written
// as a Graphviz digraph, whole or around one file. Holds nothing between
// calls: a graph is decided anew each time.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/os2types.h"

struct GraphNode {
    std::string path;          // resolved, as the first rule that names it writes it
    LONG rule = -1;            // the last rule that makes it (index into rules); -1: a plain file
    bool out_of_date = false;  // some rule that makes it was found out of date
};

struct GraphRule {
    ULONG target;                     // node index
    std::vector<ULONG> dependencies;  // node indexes, in block order, each once
    bool out_of_date = false;
    ULONG offset = 0;  // of the rule's '^' in the makefile image
};

struct RuleGraph {
    std::vector<GraphNode> nodes;
    std::vector<GraphRule> rules;
};

// Decides the loaded makefile's rules from the current directory as a Test
// Make would (user-menu options applied, nothing written or run). False after
// a STOP, the graph then holding the rules decided before it.
bool decide_rule_graph(RuleGraph& graph);

// The node of a path, compared as the dependency search compares files (case,
// '/', "." and ".." aside); -1 when the graph has none.
LONG find_graph_node(const RuleGraph& graph, const char* path);

// The neighbourhood of a node, ascending: the node itself, the targets of the
// rules that name it among their dependencies (the dependency search's
// answer), and the dependencies of the rules that make it.
std::vector<ULONG> graph_neighbourhood(const RuleGraph& graph, ULONG node);

// The digraph of the nodes shown (all of them when shown is empty), with the
// edges between them. Node k has the SVG id "n<k>"; out-of-date targets are
// filled red, up-to-date ones green, plain files are ellipses; selected
// (-1: none) is drawn with a thick border.
std::string graph_as_dot(const RuleGraph& graph, const std::vector<ULONG>& shown, LONG selected);

// The text of rule's construct in the makefile image, from its '^' to its end.
std::string rule_text(const GraphRule& rule);

// --graph: decides the graph and writes it whole to out. False, with nothing
// written, after a STOP or when no makefile is loaded.
bool print_rule_graph(std::FILE* out);
