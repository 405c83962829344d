/*
 * Checks scan_rule_paths by running it over short makefile texts and comparing the paths and rule
 * offsets it hands to its visitor. Most checks go through paths_of, which gathers the visits with
 * record and flattens them into one string. The last test calls the scan directly, because it
 * needs the offsets and a visitor that ends the scan early.
 */
#include "make/rule_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "language/text_store.h"

namespace {

struct Visit {
    std::string path;
    ULONG rule;
};

bool record(const char* path, ULONG rule, void* context) {
    // The path must be copied here: it points into a local buffer of visit_name, which is gone
    // once the scan moves on.
    static_cast<std::vector<Visit>*>(context)->push_back({path, rule});
    return true;
}

// The paths scan_rule_paths visits in text, from base C:\WORK, joined by
// '|'. The text is copied into a buffer of exactly its size, so that a read
// past it is reported by the sanitizer.
std::string paths_of(const std::string& text, const char* base = "C:\\WORK") {
    auto image = std::make_unique<char[]>(text.size());
    std::memcpy(image.get(), text.data(), text.size());
    std::vector<Visit> visits;
    scan_rule_paths(image.get(), static_cast<ULONG>(text.size()), base, record, &visits);
    std::string joined;
    for (const Visit& visit : visits) {
        // The scan skips names that resolve to an empty path, so joined is empty only before the
        // first visit.
        joined += (joined.empty() ? "" : "|") + visit.path;
    }
    return joined;
}

struct ScanCase {
    const char* what;
    std::string text;
    std::string expected;
};

TEST(RulePaths, VisitsTheNamesTheWalkResolves) {
    const std::string end(1, end_mark);
    // In the case with a ';' in the action, block_entries records starts at x, a.c and the '}',
    // then drops the last. A block name runs to the next ';' or '}', so the one from x takes in
    // the argument end and the '{' as well.
    const ScanCase cases[] = {
        {"target, then each block entry", "^make(a.obj, cc\r\n, 0) { a.c; b.h; }",
         "C:\\WORK\\a.obj|C:\\WORK\\a.c|C:\\WORK\\b.h"},
        {"no ';' before the '}': the last entry is none", "^make(a.obj, cc\r\n, 0) { a.c; b.h }",
         "C:\\WORK\\a.obj|C:\\WORK\\a.c"},
        {"names by their kind",
         "^make(..\\x.exe, l\r\n, 0) { D:\\LIB\\m.lib; src\\a.c; \\INC\\c.h; }",
         "C:\\x.exe|D:\\LIB\\m.lib|C:\\WORK\\src\\a.c|C:\\INC\\c.h"},
        {"a work path moves the base", "^workpath(src);\r\n^make(a.o, cc\r\n, 0) { a.c; }",
         "C:\\WORK\\src\\a.o|C:\\WORK\\src\\a.c"},
        {"references, quotes and constructs are left to the walk",
         "^make($OUT, cc\r\n, 0) { $SRC; \"q.c\"; ^get(1, a.c, b.c); plain.c; }",
         "C:\\WORK\\plain.c"},
        {"a work path that needs expanding ends the scan",
         "^make(a.o, cc\r\n, 0) { a.c; }\r\n^workpath($DIR);\r\n^make(b.o, cc\r\n, 0) { b.c; }",
         "C:\\WORK\\a.o|C:\\WORK\\a.c"},
        {"other constructs and quoted commentary are passed over",
         "\"^make(no.o, x, 0) { no.c; }\" ^vars { A = ^make(z, y, 0) { z.c; }; }\r\n"
         "^out { echo ; }\r\n^make(a.o, cc\r\n, 0) { a.c; }",
         "C:\\WORK\\a.o|C:\\WORK\\a.c"},
        {"the keyword in either case", "^MAKE(a.o, cc\r\n, 0) { a.c; }",
         "C:\\WORK\\a.o|C:\\WORK\\a.c"},
        {"a ';' in the action counts as an entry start, as the walk counts it",
         "^make(a.o, cc; x\r\n, 0) { a.c; }",
         "C:\\WORK\\a.o|C:\\WORK\\x\r\n, 0) { a.c|C:\\WORK\\a.c"},
        {"nothing after the end mark",
         "^make(a.o, cc\r\n, 0) { a.c; }" + end + "^make(b.o, cc\r\n, 0) { b.c; }",
         "C:\\WORK\\a.o|C:\\WORK\\a.c"},
        {"a rule cut off by the end of the image keeps its target only",
         "^make(a.o, cc\r\n, 0) { a.c; b.c", "C:\\WORK\\a.o"},
        {"a quote that never closes", "\"^make(a.o, cc\r\n, 0) { a.c; }", ""},
        {"a name too long for a path", "^make(" + std::string(300, 'n') + ", cc\r\n, 0) { a.c; }",
         "C:\\WORK\\a.c"},
    };
    for (const ScanCase& c : cases) {
        EXPECT_EQ(paths_of(c.text), c.expected) << c.what;
    }
}

TEST(RulePaths, EveryPrefixOfARuleIsScannedWithinItsBounds) {
    const std::string text =
        "^workpath(src);^make(a.o, \"cc\" a.c\r\n, 0) { a.c; ^get(1, x, y); \"b\"; c.h; }";
    // Shorter prefixes are run only for their reads, so their results are dropped; n = 0 covers an
    // empty image.
    for (size_t n = 0; n <= text.size(); ++n) {
        paths_of(text.substr(0, n));
    }
    EXPECT_EQ(paths_of(text), "C:\\WORK\\src\\a.o|C:\\WORK\\src\\a.c|C:\\WORK\\src\\c.h");
}

TEST(RulePaths, ReportsTheRuleOfEachNameAndStopsWhenTold) {
    const std::string text = "^make(a.o, cc\r\n, 0) { a.c; }\r\n^make(b.o, cc\r\n, 0) { b.c; }";
    std::vector<Visit> visits;
    scan_rule_paths(text.data(), static_cast<ULONG>(text.size()), "C:\\WORK", record, &visits);
    // An assertion that ends the test, since the lines below index four elements.
    ASSERT_EQ(visits.size(), 4u);
    EXPECT_EQ(visits[0].rule, 0u);
    EXPECT_EQ(visits[1].rule, 0u);
    // The offset is that of the rule's caret, here 30, and its target and dependency share it.
    EXPECT_EQ(visits[2].rule, text.find("^make(b"));
    EXPECT_EQ(visits[3].rule, text.find("^make(b"));

    int calls = 0;
    auto stop_at_second = [](const char*, ULONG, void* context) {
        // Returns true at count 1 and false at count 2, so the scan ends at a.c and never reaches
        // the second rule.
        return ++*static_cast<int*>(context) < 2;
    };
    scan_rule_paths(text.data(), static_cast<ULONG>(text.size()), "C:\\WORK", stop_at_second,
                    &calls);
    EXPECT_EQ(calls, 2);
}

}  // namespace
