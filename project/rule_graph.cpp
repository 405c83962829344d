#include "project/rule_graph.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "language/scanning.h"
#include "language/text_store.h"
#include "make/file_lookup.h"
#include "make/make_driver.h"
#include "make/target_evaluation.h"
#include "project/dependency_query.h"

namespace {

// The graph being decided, and its nodes by their folded paths.
RuleGraph* graph_being_decided = nullptr;
std::unordered_map<std::string, ULONG> nodes_by_key;

// A path written one way, case folded: two spellings of one file give one key.
std::string node_key(const char* path) {
    char comparable[path_buffer_size];
    comparable_path(base_path, path, comparable);
    std::string key(comparable[0] != '\0' ? comparable : path);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return key;
}

ULONG node_of(RuleGraph& graph, const std::string& path) {
    auto [it, added] =
        nodes_by_key.try_emplace(node_key(path.c_str()), static_cast<ULONG>(graph.nodes.size()));
    if (added) {
        graph.nodes.push_back(GraphNode{path, -1});
    }
    return it->second;
}

void add_decided_rule(const DecidedRule& decided) {
    RuleGraph& graph = *graph_being_decided;
    GraphRule rule;
    rule.target = node_of(graph, decided.target);
    for (const std::string& dependency : decided.dependencies) {
        ULONG node = node_of(graph, dependency);
        if (std::find(rule.dependencies.begin(), rule.dependencies.end(), node) ==
            rule.dependencies.end()) {
            rule.dependencies.push_back(node);
        }
    }
    rule.out_of_date = decided.out_of_date;
    rule.offset = static_cast<ULONG>(decided.rule - makefile_image.base);
    graph.nodes[rule.target].rule = static_cast<LONG>(graph.rules.size());
    graph.nodes[rule.target].out_of_date |= rule.out_of_date;
    graph.rules.push_back(std::move(rule));
}

// A DOT string: quoted, with '"' and '\' escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string node_line(const RuleGraph& graph, ULONG k, LONG selected) {
    const GraphNode& node = graph.nodes[k];
    std::string line = "  n" + std::to_string(k) + " [id=\"n" + std::to_string(k) +
                       "\", label=" + quoted(node.path);
    if (node.rule < 0) {
        line += ", shape=ellipse";
    } else if (node.out_of_date) {
        line += ", fillcolor=\"#f4b6b6\", tooltip=\"out of date\"";
    } else {
        line += ", fillcolor=\"#c8e6c0\", tooltip=\"up to date\"";
    }
    if (static_cast<LONG>(k) == selected) {
        line += ", penwidth=3";
    }
    return line + "];\n";
}

}  // namespace

bool decide_rule_graph(RuleGraph& graph) {
    graph = RuleGraph{};
    nodes_by_key.clear();
    graph_being_decided = &graph;
    rule_listener = add_decided_rule;
    bool decided = decide_rules_quietly();
    rule_listener = nullptr;
    graph_being_decided = nullptr;
    nodes_by_key.clear();
    return decided;
}

LONG find_graph_node(const RuleGraph& graph, const char* path) {
    std::string key = node_key(path);
    for (size_t k = 0; k < graph.nodes.size(); ++k) {
        if (node_key(graph.nodes[k].path.c_str()) == key) {
            return static_cast<LONG>(k);
        }
    }
    return -1;
}

std::vector<ULONG> graph_neighbourhood(const RuleGraph& graph, ULONG node) {
    std::vector<ULONG> shown{node};
    for (const GraphRule& rule : graph.rules) {
        const std::vector<ULONG>& d = rule.dependencies;
        if (rule.target == node) {
            shown.insert(shown.end(), d.begin(), d.end());
        } else if (std::find(d.begin(), d.end(), node) != d.end()) {
            shown.push_back(rule.target);
        }
    }
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    return shown;
}

std::string graph_as_dot(const RuleGraph& graph, const std::vector<ULONG>& shown, LONG selected) {
    std::vector<bool> drawn(graph.nodes.size(), shown.empty());
    for (ULONG k : shown) {
        drawn[k] = true;
    }
    std::string dot =
        "digraph rules {\n"
        "  rankdir=LR;\n"
        "  node [shape=box, style=filled, fillcolor=white, fontname=\"DejaVu Sans\", "
        "fontsize=10];\n";
    for (ULONG k = 0; k < graph.nodes.size(); ++k) {
        if (drawn[k]) {
            dot += node_line(graph, k, selected);
        }
    }
    for (const GraphRule& rule : graph.rules) {
        for (ULONG dependency : rule.dependencies) {
            if (drawn[rule.target] && drawn[dependency]) {
                dot += "  n" + std::to_string(rule.target) + " -> n" + std::to_string(dependency) +
                       ";\n";
            }
        }
    }
    return dot + "}\n";
}

std::string rule_text(const GraphRule& rule) {
    // A graph window outlives a reload of a shorter makefile.
    if (makefile_image.base == nullptr || rule.offset >= makefile_image.size) {
        return "";
    }
    const char* s = makefile_image.base + rule.offset;
    return std::string(s, skip_construct(s));
}

bool print_rule_graph(std::FILE* out) {
    RuleGraph graph;
    if (makefile_image.size == 0 || !decide_rule_graph(graph)) {
        return false;
    }
    std::string dot = graph_as_dot(graph, {}, -1);
    return std::fwrite(dot.data(), 1, dot.size(), out) == dot.size() && std::fflush(out) == 0;
}
