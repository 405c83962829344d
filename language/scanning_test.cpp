#include "language/scanning.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "language/byte_scan.h"
#include "language/testing/fixture.h"

namespace {

using Scanning = LanguageTest;

TEST_F(Scanning, KeywordsAreRecognisedByCaseInsensitivePrefix) {
    struct Case {
        const char* text;
        SectionKind kind;
    };
    const Case cases[] = {
        {"^make(a, b, 0) { }", make_section},
        {"^MAKE(a)", make_section},
        {"^Make(a)", make_section},
        {"^makefile(a)", make_section},
        {"^xmake(a) { }", unknown_section},
        {"^C to stop", unknown_section},
        {"^workpath(C:\\SRC);", workpath_section},
        {"^out { x; }", out_section},
        {"^menu(1, T) { }", menu_section},
        {"^get(1, a, b);", get_section},
        {"^vars { }", vars_section},
        {"^actions { }", actions_section},
        {"^files { }", files_section},
        {"^filepath(x);", filepath_section},
        {"^projectroot(C:\\P);", projectroot_section},
        {"^ma", unknown_section},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classify_section(image(c.text)), c.kind) << c.text;
    }
}

TEST_F(Scanning, ConstructExtentEndsAtSemicolonOrAtTheBraceAfterABlock) {
    struct Case {
        const char* text;
        const char* construct;  // what skip_construct spans
    };
    const Case cases[] = {
        {"^workpath(C:\\SRC); rest", "^workpath(C:\\SRC);"},
        {"^make(a, b, 0) { a.c; b.c; } rest", "^make(a, b, 0) { a.c; b.c; }"},
        // Without its ';' a construct swallows what follows up to a ';'.
        {"^workpath(C:\\SRC)\r\n^out { x; } y; z", "^workpath(C:\\SRC)\r\n^out { x; } y;"},
        // A caret in commentary starts a construct that runs to the next ';'.
        {"press ^C to stop; more", "^C to stop;"},
        // Quotes do not protect ';' while the extent is found.
        {"^make(\"a;b\", c, 0) { d; }", "^make(\"a;"},
        // A nested construct's own ';' and braces do not end the outer one.
        {"^make(a, x ^get(1, y, z); w, 0) { d; } rest", "^make(a, x ^get(1, y, z); w, 0) { d; }"},
        {"^make(a, ^xx { q; } w, 0) { d; } rest", "^make(a, ^xx { q; } w, 0) { d; }"},
    };
    for (const Case& c : cases) {
        stop_requested = 0;
        const char* text = image(c.text);
        const char* start = std::strchr(text, '^');
        EXPECT_EQ(std::string(start, skip_construct(start)), c.construct) << c.text;
    }
}

// Short constructs are settled from the bytes after the caret, longer or
// nested ones by a scan in 64-byte windows; either way the extent must not
// depend on where the construct lies against windows or pages. Each case is
// placed after commentary of every length up to a page and a bit.
TEST_F(Scanning, ConstructExtentDoesNotDependOnWhereItLies) {
    const std::string long_block = "^make(a, b, 0) {" + std::string(150, 'e') + "; }";
    const std::string long_head = "^make(" + std::string(130, 'a') + ", b, 0) { c; }";
    const std::string semicolon_late = "^workpath(" + std::string(125, 'p') + ");";
    const std::string brace_late = "^out " + std::string(122, 'o') + "{ x; }";
    const std::string construct_list[] = {
        "^make(obj\\m1.obj, $compile\r\n    echo \"built m1, ok\"\r\n, 0) { src\\m1.c; }",
        "^workpath(C:\\SRC);",
        "^make(a, x ^get(1, y, z); w, 0) { d; }",
        "^make(a, b, 0) { ^get(1, c, d); e; }",
        long_block,
        long_head,
        semicolon_late,
        brace_late,
    };
    for (bool avx2 : {false, detect_avx2()}) {
        scan_with_avx2 = avx2;
        for (const std::string& construct : construct_list) {
            for (ULONG offset = 0; offset <= 4096 + 80; ++offset) {
                const char* text = image(std::string(offset, 'x') + construct + " rest; }");
                ASSERT_EQ(skip_construct(text + offset), construct.size())
                    << construct << " at " << offset << (avx2 ? " with AVX2" : "");
            }
        }
    }
    scan_with_avx2 = detect_avx2();
    EXPECT_EQ(status(), "");
}

// The end mark ends a construct wherever it falls: in the bytes a short
// construct is settled from, or in a later window. Outside a pass the scan
// stays on it.
TEST_F(Scanning, EndMarkStopsTheConstructWhereverItFalls) {
    for (bool avx2 : {false, detect_avx2()}) {
        scan_with_avx2 = avx2;
        for (ULONG length : {1u, 60u, 63u, 64u, 126u, 127u, 128u, 200u}) {
            for (ULONG offset : {0u, 1u, 33u, 63u, 4000u, 4095u - length, 4096u - length}) {
                reset_shell_record();
                stop_requested = 0;
                std::string text =
                    std::string(offset, 'x') + "^make(a) {" + std::string(length, 'b');
                const char* start = image(text) + offset;
                ASSERT_EQ(skip_construct(start), text.size() - offset)
                    << length << " at " << offset << (avx2 ? " with AVX2" : "");
                EXPECT_EQ(stop_requested, 1);
                EXPECT_NE(status().find("Function Layout Error"), std::string::npos);
            }
        }
    }
    scan_with_avx2 = detect_avx2();
}

TEST_F(Scanning, DeeplyNestedCaretsAreSkippedWithoutRecursion) {
    std::string text(200000, '^');
    text += std::string(200000, ';');
    text += "tail";
    const char* start = image(text);
    EXPECT_EQ(skip_construct(start), 400000u);
    EXPECT_EQ(status(), "");
}

TEST_F(Scanning, QuotedStringsTakeTheFirstCharacterWhateverItIs) {
    struct Case {
        const char* text;
        ULONG length;
    };
    const Case cases[] = {
        {"\"abc\" rest", 5},
        {"\"\"\" rest", 3},      // three quotes: a string holding one quote
        {"\"\" x \" rest", 6},   // two quotes are no empty string
        {"\"a\r\nb\" rest", 6},  // a string may span lines
    };
    for (const Case& c : cases) {
        EXPECT_EQ(skip_quoted(image(c.text)), c.length) << c.text;
    }
}

TEST_F(Scanning, WhitespaceIsTabLineEndsAndSpace) {
    EXPECT_EQ(skip_whitespace(image(" \t\r\n x")), 5u);
    EXPECT_EQ(skip_whitespace(image("x ")), 0u);
    stop_requested = 1;
    EXPECT_EQ(skip_whitespace(image("   x")), 1u) << "a STOP in force ends it after one";
}

TEST_F(Scanning, ArgumentsSkipQuotesAndNestedConstructs) {
    struct Case {
        const char* text;
        ULONG n;
        const char* argument;  // the text from the argument's start
    };
    const Case cases[] = {
        {"^make(  main.obj, cmd, 0) { }", 1, "main.obj, cmd, 0) { }"},
        {"^make(main.obj,\r\n\tcmd, 0) { }", 2, "cmd, 0) { }"},
        {"^make(a, \"x,y\", 0) { }", 3, "0) { }"},
        {"^make(a, ^get(1, p, q); r, 0) { }", 3, "0) { }"},
        {"^get(10, a)", 3, "a)"},  // beyond the last argument: the last one
        {"^out { x; }", 1, "Not Found"},
    };
    for (const Case& c : cases) {
        const char* text = image(c.text);
        EXPECT_EQ(until_end_mark(find_argument(text, c.n)), c.argument) << c.text << " #" << c.n;
    }
}

TEST_F(Scanning, BlockEntriesEndWithSemicolons) {
    struct Case {
        const char* text;
        ULONG entries;
    };
    const Case cases[] = {
        {"^make(a, b, 0) { a.c; b.c; }", 2},
        {"^make(a, b, 0) { a.c; b.c }", 1},
        {"^make(a, b, 0) { a.c }", 0},
        {"^make(a, b, 0) { \"x;y\"; }", 1},
        {"^out }", 0},  // no separator before the '}': no entries, not a wrapped count
    };
    for (const Case& c : cases) {
        ULONG n = ~ULONG{0};
        find_block_entry(image(c.text), n);
        EXPECT_EQ(n, c.entries) << c.text;
    }
    ULONG second = 2;
    EXPECT_EQ(
        until_end_mark(find_block_entry(image("^make(a, b, 0) {\r\n a.c;\r\n  b.c; }"), second)),
        "b.c; }");
    EXPECT_EQ(second, 1u);
}

TEST_F(Scanning, EndMarkInsideAConstructStopsWithTheScannersMessage) {
    struct Case {
        const char* text;
        ULONG (*scan)(const char*);
        const char* line;
    };
    auto argument = [](const char* t) -> ULONG { return find_argument(t, 2) != nullptr; };
    auto entry = [](const char* t) -> ULONG {
        ULONG n = 3;
        return find_block_entry(t, n) != nullptr;
    };
    const Case cases[] = {
        {"^make(a, b, 0) { a.c;", skip_construct, "Function Layout Error"},
        {"\"open\r\nquote", skip_quoted, "Quote String Error"},
        {"\"", skip_quoted, "Quote String Error"},
        {"^get(1", argument, "Error in Argument"},
        {"^make(a, b, 0) { a.c;", entry, "Error in Data Block"},
    };
    for (const Case& c : cases) {
        reset_shell_record();
        stop_requested = 0;
        const char* text = image(c.text);
        std::string context(c.text);
        for (char& ch : context) {
            ch = ch == '\r' ? '\xAF' : ch == '\n' ? '\x19' : ch;
        }
        EXPECT_FALSE(run_pass([&] { c.scan(text); })) << c.text;
        EXPECT_EQ(status(), stop_line(c.line, context + "\x1A"));
    }
}

TEST_F(Scanning, StopWithoutAPassReturnsAtTheEndMark) {
    const char* text = image("^make(a, ^get(1, b");
    EXPECT_EQ(skip_construct(text), 18u) << "the scan stays on the end mark";
    EXPECT_EQ(stop_requested, 1);
    EXPECT_EQ(status(), stop_line("Function Layout Error", "^get(1, b\x1A"));
}

}  // namespace
