#include "project/rule_graph.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "language/diagnostics.h"
#include "language/names.h"
#include "language/startup_flags.h"
#include "language/text_store.h"
#include "make/testing/fixture.h"

namespace {

// The fixture writes the project of decided_makefile on request.
class RuleGraphTest : public MakeTest {
protected:
    void write_decided_project();
};

const char decided_makefile[] =
    "^menu(10, Options) { (11, Debug, 1); }\r\n"
    "^actions { compile = cc -c $*.c; }\r\n"
    "^make(a.o, $compile, 0) { a.c; common.h; }\r\n"
    "^make(b.o, $compile, 0) { b.c; common.h; }\r\n"
    "^make(app, ld, 0) { a.o; b.o; ^get(11, debug.lib, fast.lib); }\r\n"
    "^make(clean, rm, 1) { }\r\n"
    "^make(b.o, echo again, 0) { b.c; }\r\n";

// a.c is newer than a.o and b.o newer than b.c; app is made because a.o is
// made above it; clean is forced. Debug (option 11) is on.
void RuleGraphTest::write_decided_project() {
    write_file("C:\\WORK\\a.c", "", base_time + 10);
    write_file("C:\\WORK\\a.o", "", base_time);
    write_file("C:\\WORK\\b.c", "", base_time);
    write_file("C:\\WORK\\b.o", "", base_time + 10);
    write_file("C:\\WORK\\common.h", "", base_time);
    write_file("C:\\WORK\\debug.lib", "", base_time);
    write_file("C:\\WORK\\fast.lib", "", base_time);
    write_file("C:\\WORK\\app", "", base_time + 20);
}

std::string expected_dot(const std::string& lib) {
    const std::string out = ", fillcolor=\"#f4b6b6\", tooltip=\"out of date\"];\n";
    const std::string done = ", fillcolor=\"#c8e6c0\", tooltip=\"up to date\"];\n";
    return "digraph rules {\n"
           "  rankdir=LR;\n"
           "  node [shape=box, style=filled, fillcolor=white, fontname=\"DejaVu Sans\", "
           "fontsize=10];\n"
           "  n0 [id=\"n0\", label=\"C:\\\\WORK\\\\a.o\"" +
           out +
           "  n1 [id=\"n1\", label=\"C:\\\\WORK\\\\a.c\", shape=ellipse];\n"
           "  n2 [id=\"n2\", label=\"C:\\\\WORK\\\\common.h\", shape=ellipse];\n"
           "  n3 [id=\"n3\", label=\"C:\\\\WORK\\\\b.o\"" +
           done +
           "  n4 [id=\"n4\", label=\"C:\\\\WORK\\\\b.c\", shape=ellipse];\n"
           "  n5 [id=\"n5\", label=\"C:\\\\WORK\\\\app\"" +
           out + "  n6 [id=\"n6\", label=\"C:\\\\WORK\\\\" + lib +
           "\", shape=ellipse];\n"
           "  n7 [id=\"n7\", label=\"C:\\\\WORK\\\\clean\"" +
           out +
           "  n0 -> n1;\n  n0 -> n2;\n  n3 -> n4;\n  n3 -> n2;\n"
           "  n5 -> n0;\n  n5 -> n3;\n  n5 -> n6;\n  n3 -> n4;\n"
           "}\n";
}

// The graph marks what a Test Make would make, follows the user-menu option,
// and neither writes a command file nor lists commands, whatever mode the
// start-up chose.
TEST_F(RuleGraphTest, MarksWhatATestMakeWouldMakeAndWritesNothing) {
    write_decided_project();
    load(decided_makefile);
    struct Case {
        int debug;
        const char* lib;
    };
    for (Case c : {Case{1, "debug.lib"}, Case{0, "fast.lib"}}) {
        SCOPED_TRACE(c.lib);
        Entry* option = nullptr;
        ASSERT_TRUE(find_menu_record(11, option));
        set_record_state(*option, static_cast<ULONG>(c.debug));
        make_all = 1;  // a Make All would make b.o too; the graph decides as a Test Make
        test_make = 0;
        RuleGraph graph;
        ASSERT_TRUE(decide_rule_graph(graph)) << status();
        EXPECT_EQ(graph_as_dot(graph, {}, -1), expected_dot(c.lib));
        EXPECT_EQ(make_all, 1);
        EXPECT_EQ(test_make, 0);
        EXPECT_EQ(results(), "");
        EXPECT_FALSE(std::filesystem::exists(command_file()));
        EXPECT_FALSE(std::filesystem::exists(host("C:\\TMP\\TLVN~~~~.CMD")));
    }
    make_all = 0;
}

// Node k of the text is node k of the graph; a click on it leads to its rule.
TEST_F(RuleGraphTest, EachTargetLeadsToTheTextOfItsRule) {
    write_decided_project();
    load(decided_makefile);
    RuleGraph graph;
    ASSERT_TRUE(decide_rule_graph(graph)) << status();
    LONG b = find_graph_node(graph, "C:\\WORK\\b.o");
    ASSERT_EQ(b, 3);
    ASSERT_GE(graph.nodes[3].rule, 0);
    EXPECT_EQ(rule_text(graph.rules[static_cast<size_t>(graph.nodes[3].rule)]),
              "^make(b.o, echo again, 0) { b.c; }");
    EXPECT_EQ(graph.nodes[1].rule, -1) << "a.c is made by no rule";

    // The graph's window outlives a reload: a shorter makefile has no text
    // where the rule stood, and the click shows none.
    const GraphRule kept = graph.rules[static_cast<size_t>(graph.nodes[3].rule)];
    load("^make(x, echo x, 0) { }");
    ASSERT_LT(makefile_image.size, kept.offset);
    EXPECT_EQ(rule_text(kept), "");
}

// One file written several ways is one node; a path no rule names has none.
TEST_F(RuleGraphTest, OneFileIsOneNodeHoweverItIsWritten) {
    write_file("C:\\WORK\\inc\\common.h", "", base_time);
    load(
        "^make(a.o, cc, 0) { inc\\common.h; }\r\n"
        "^make(b.o, cc, 0) { sub\\..\\INC\\Common.h; }\r\n"
        "^make(c.o, cc, 0) { .\\inc\\.\\common.h; C:\\WORK\\inc\\common.h; }\r\n");
    RuleGraph graph;
    ASSERT_TRUE(decide_rule_graph(graph)) << status();
    ASSERT_EQ(graph.nodes.size(), 4u);
    EXPECT_EQ(graph.nodes[1].path, "C:\\WORK\\inc\\common.h");
    EXPECT_EQ(graph.rules[2].dependencies, std::vector<ULONG>{1});
    EXPECT_EQ(find_graph_node(graph, "c:\\work\\INC\\common.h"), 1);
    EXPECT_EQ(find_graph_node(graph, "C:\\WORK\\none.h"), -1);
}

// The neighbourhood of a file: its dependents (as the dependency search
// answers), its own rule's dependencies, and the edges between them.
TEST_F(RuleGraphTest, TheNeighbourhoodHoldsTheDependentsAndTheDependencies) {
    write_decided_project();
    load(decided_makefile);
    RuleGraph graph;
    ASSERT_TRUE(decide_rule_graph(graph)) << status();
    struct Case {
        const char* file;
        std::vector<ULONG> shown;
    };
    const Case cases[] = {
        {"C:\\WORK\\common.h", {0, 2, 3}}, {"C:\\WORK\\a.o", {0, 1, 2, 5}},
        {"C:\\WORK\\b.o", {2, 3, 4, 5}},   {"C:\\WORK\\app", {0, 3, 5, 6}},
        {"C:\\WORK\\clean", {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LONG node = find_graph_node(graph, c.file);
        ASSERT_GE(node, 0);
        EXPECT_EQ(graph_neighbourhood(graph, static_cast<ULONG>(node)), c.shown);
    }
    std::string around_a = graph_as_dot(graph, graph_neighbourhood(graph, 0), 0);
    EXPECT_NE(around_a.find("  n0 [id=\"n0\", label=\"C:\\\\WORK\\\\a.o\", fillcolor=\"#f4b6b6\", "
                            "tooltip=\"out of date\", penwidth=3];\n"),
              std::string::npos)
        << around_a;
    EXPECT_NE(around_a.find("  n5 -> n0;\n"), std::string::npos) << around_a;
    EXPECT_EQ(around_a.find("n3 -> n4"), std::string::npos) << "b.o's edges are not a.o's";
    EXPECT_EQ(around_a.find("n4 ["), std::string::npos) << around_a;
}

// A STOP ends the decisions; the rules above it stay in the graph.
TEST_F(RuleGraphTest, AStopEndsTheGraphAfterTheRulesAboveIt) {
    write_file("C:\\WORK\\a.c", "", base_time);
    load(
        "^make(a.o, cc, 0) { a.c; }\r\n^make(b.o, cc, 0) { missing.c; }\r\n"
        "^make(c.o, cc, 0) { a.c; }\r\n");
    RuleGraph graph;
    EXPECT_FALSE(decide_rule_graph(graph));
    EXPECT_NE(status().find("STOP - C:\\WORK\\missing.c-> File Not Found"), std::string::npos)
        << status();
    EXPECT_EQ(graph.rules.size(), 1u);
    std::FILE* out = std::tmpfile();
    EXPECT_FALSE(print_rule_graph(out));
    EXPECT_EQ(std::ftell(out), 0) << "nothing is printed after a STOP";
    std::fclose(out);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Graphviz's dot renders the printed graph, with the node ids a click reads.
TEST_F(RuleGraphTest, DotRendersThePrintedGraph) {
    if (std::system("command -v dot >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "Graphviz's dot is not installed";
    }
    write_decided_project();
    load(decided_makefile);
    std::string dot_file = root + "/rules.dot";
    std::FILE* out = std::fopen(dot_file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(print_rule_graph(out)) << status();
    std::fclose(out);
    std::string svg_file = root + "/rules.svg";
    int rc = std::system(
        ("dot -Tsvg '" + dot_file + "' -o '" + svg_file + "' 2>'" + root + "/dot.err'").c_str());
    ASSERT_EQ(rc, 0) << read_file(root + "/dot.err");
    std::string svg = read_file(svg_file);
    for (const char* text : {"<svg", "id=\"n0\"", "id=\"n7\"", "C:\\WORK\\debug.lib"}) {
        EXPECT_NE(svg.find(text), std::string::npos) << "missing " << text;
    }
    EXPECT_EQ(read_file(root + "/dot.err"), "");
}

}  // namespace
