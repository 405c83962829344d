#include "language/substitution.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "language/command_sink.h"
#include "language/loader.h"
#include "language/names.h"
#include "language/scanning.h"
#include "language/startup_flags.h"
#include "language/testing/fixture.h"

namespace {

// The order matters, because a reference takes the first defined name that its text begins with:
// CC and CFLAGS stand before C, so $CC finds CC, while $CX falls to C and leaves the X over. Menu
// record 10 starts unchecked and 11 checked, which makes DEBUG expand to nothing and CHECKED to
// "on".
const char* const definitions =
    "^vars {\r\n"
    " CC = icc;\r\n"
    " CFLAGS = /c /Ss;\r\n"
    " C = c-value;\r\n"
    " DIR = C:\\SRC;\r\n"
    " EMPTY = ;\r\n"
    " LIBS = base.lib\r\n"
    "        mylib.lib;\r\n"
    " QUOTED = \"a b\"c;\r\n"
    " DEBUG = ^get(10, /Ti+, );\r\n"
    " CHECKED = ^get(11, on, off);\r\n"
    " NEST = [$CC];\r\n"
    "}\r\n"
    "^actions {\r\n"
    " compile = $CC $CFLAGS $*.c;\r\n"
    " link = link386 $*.obj;\r\n"
    " none = ;\r\n"
    " opt = $CC $DEBUG.;\r\n"
    "}\r\n"
    "^menu(9, Options) { (10, Debug, 0); (11, Checked, 1); }\r\n";

// The definitions above, loaded; then the construct under test is appended
// to the image behind them, where the loader does not see it.
class Expansion : public LanguageTest {
protected:
    // The construct begins where the image's end mark stood, hence size - 1. That place is noted
    // as an offset, and the pointer is formed from base only after the append.
    const char* load(const std::string& construct) {
        set_image_text(definitions);
        load_makefile();
        EXPECT_EQ(stop_requested, 0) << status();
        reset_shell_record();
        ULONG start = makefile_image.size - 1;
        append_image_text(construct);
        return makefile_image.base + start;
    }
    // The rule's file entries as the make adds them: target, then dependencies.
    static void add_rule_files(std::initializer_list<const char*> names) {
        // The order of names counts: $* lists matching files in the order they were added.
        for (const char* name : names) {
            Entry* e = nullptr;
            add_file_entry(file_entry, kept(name), e);
        }
    }
    // What expand_to_output writes for the command text of the ^make at s.
    std::string commands(const char* s) {
        // With test_make set, emit_text writes to the results pane, where the output can be read
        // back as a string. Argument 2 of a ^make is its command text.
        test_make = 1;
        expand_to_output(find_argument(s, 2), action_mode, false);
        return results();
    }
};

TEST_F(Expansion, ArgumentsExpandByTheirFirstCharacter) {
    struct Case {
        const char* construct;
        const char* expansion;
    };
    // Only the leading quote, reference or ^ construct is expanded and the rest is dropped, so
    // $DIR\x.c gives C:\SRC alone. The character after an opening quote belongs to the string even
    // if it is a quote: three quotes in a row give one quote. A text starting with anything else
    // is copied unchanged up to its terminator, including inner quotes, $ and trailing blanks.
    const Case cases[] = {
        {"^x(\"quoted, text\" ignored after, b);", "quoted, text"},
        {"^x($DIR\\x.c, b);", "C:\\SRC"},
        {"^x(\"\"\" after, b);", "\""},
        {"^x(\"\" x \", b);", "\" x "},
        {"^x($CFLAGS, b);", "/c /Ss"},
        {"^x($CX, b);", "c-value"},
        {"^x(plain \"q\" $x  , b);", "plain \"q\" $x  "},
        {"^x(^get(10, yes, no);, b);", "no"},
        {"^x(^get(11, yes, no);, b);", "yes"},
        {"^x(^other(1); tail, b);", ""},
        {"^x($EMPTY, b);", ""},
        {"^x($NEST, b);", "[icc]"},
    };
    for (const Case& c : cases) {
        const char* s = load(c.construct);
        // An expansion is built at the table's current end, so the pointer returned must be the
        // end noted before the call.
        char* start = text_end();
        EXPECT_EQ(expand_argument(find_argument(s, 1), false), start);
        EXPECT_STREQ(start, c.expansion) << c.construct;
    }
}

// With in_block true, ')' and ',' are ordinary characters; outside a block this text would end at
// "a".
TEST_F(Expansion, BlockEntriesEndOnlyAtSemicolonOrBrace) {
    const char* s = load("^out { a, (b) c; }");
    ULONG n = 1;
    EXPECT_STREQ(expand_argument(find_block_entry(s, n), true), "a, (b) c");
}

TEST_F(Expansion, GetChoosesByTheOptionsState) {
    struct Case {
        const char* construct;
        const char* expansion;
    };
    // A set option takes argument 2, otherwise argument 3 is asked for; when there is none, the
    // expected text is still the only one given. In " 11 " the number ends at the blank after it.
    const Case cases[] = {
        {"^x(^get(10, /Ti+);, b);", "/Ti+"},         // unchecked, no third argument
        {"^x(^get(10, /Ti+, );, b);", ""},           // unchecked, empty third
        {"^x(^get(99, set, unset);, b);", "unset"},  // no such record: unchecked
        {"^x(^get( 11 , set, unset);, b);", "set"},
    };
    for (const Case& c : cases) {
        const char* s = load(c.construct);
        EXPECT_STREQ(expand_argument(find_argument(s, 1), false), c.expansion) << c.construct;
    }
}

// $compile leads to "$CC $CFLAGS $*.c", which gives "icc", "/c /Ss" and, of the three files, only
// main.c. The CR after the reference writes the line with its LF; the comma then ends the text
// with nothing left to write. The last check shows that the string table was cut back.
TEST_F(Expansion, WorkedExampleWritesTheCompileLine) {
    const char* s = load("^make(main.obj, $compile\r\n, 0) { main.c; main.h; }");
    add_rule_files({"main.obj", "main.c", "main.h"});
    EXPECT_EQ(commands(s), "icc /c /Ss main.c\n");
    EXPECT_EQ(*text_end(), '\0');
}

TEST_F(Expansion, CommandTextsBecomeOneLinePerSourceLine) {
    struct Case {
        const char* rule;
        const char* output;
    };
    // A CR takes the whole run of whitespace with it, so the blank line before "three" yields one
    // LF and no empty line. A break just before the closing comma still ends its line, while a
    // last line without a break gets no LF. In "$*.obj)" the pattern includes the ')', matches no
    // file and leaves "ls ". $opt gives "icc ." because record 10 is unchecked and DEBUG's third
    // argument is empty.
    const Case cases[] = {
        {"^make(x, one\r\n   two\r\n\r\n\tthree, 0) { }", "one\ntwo\nthree"},
        {"^make(x, one\r\n  two\r\n  , 0) { }", "one\ntwo\n"},
        {"^make(x, , 0) { }", ""},
        {"^make(x, \"a, b\" and $link, 0) { }", "a, b and link386 a.obj b.obj"},
        {"^make(x, ls $*.obj), 0) { }", "ls "},  // ')' belongs to the pattern
        {"^make(x, ls $* -l, 0) { }", "ls  -l"},
        {"^make(x, $link$link ^get(11, -on, -off); end, 0) { }",
         "link386 a.obj b.objlink386 a.obj b.obj -on end"},
        {"^make(x, ^skip(it); y, 0) { }", " y"},
        {"^make(x, [$none], 0) { }", "[]"},
        {"^make(x, $opt, 0) { }", "icc ."},
    };
    for (const Case& c : cases) {
        const char* s = load(c.rule);
        add_rule_files({"a.obj", "x.c", "b.obj"});
        EXPECT_EQ(commands(s), c.output) << c.rule;
    }
}

// With no page committed there is no byte to read at the table's end, so each expansion here
// relies on expansion_start to commit one even though nothing is appended.
TEST_F(Expansion, EmptyExpansionIntoAnEmptiedStringTableReadsAsEmpty) {
    set_image_text("^vars { NONE = ; }\r\n^x(, $NONE);");
    load_makefile();
    ASSERT_EQ(string_table.committed, 0u) << "the load left the string table empty";
    const char* s = std::strstr(makefile_image.base, "^x(");
    EXPECT_STREQ(expand_argument(find_argument(s, 1), false), "");
    // Emptied again before each further call; otherwise the page committed by the previous one
    // would hide the case being tested.
    reset_string_table();
    EXPECT_STREQ(expand_argument(find_argument(s, 2), false), "");
    reset_string_table();
    test_make = 1;
    expand_to_output(find_argument(s, 1), variable_mode, false);
    EXPECT_EQ(results(), "");
    EXPECT_EQ(stop_requested, 0);
}

// C is defined first and CFLAGS begins with it, so the reference consumes one character. An
// argument drops the remaining "FLAGS", but an output text carries on and copies it.
TEST_F(Expansion, ShorterNameDefinedFirstTakesTheReference) {
    set_image_text("^vars { C = c-value; CFLAGS = /c; }\r\n^x($CFLAGS);");
    load_makefile();
    const char* s = std::strstr(makefile_image.base, "^x(");
    EXPECT_STREQ(expand_argument(find_argument(s, 1), false), "c-value");
    test_make = 1;
    expand_to_output(s + 3, variable_mode, false);
    EXPECT_EQ(results(), "c-valueFLAGS");
}

// The NUL ending "Not Found" is copied like any other byte, and the scan runs on to a terminator
// that holds for both values of in_block. stop_at_nul accepts that NUL because no other text
// follows it.
TEST_F(Expansion, MissingArgumentListExpandsToTheNotFoundTextAndNoFurther) {
    const char* s = load("^make) x;");
    ASSERT_EQ(find_argument(s, 2), not_found_text);
    EXPECT_STREQ(expand_argument(find_argument(s, 1), false), "Not Found");
    EXPECT_STREQ(expand_argument(find_argument(s, 1), true), "Not Found");
    EXPECT_EQ(commands(s), "Not Found");
    EXPECT_EQ(stop_requested, 0);
}

// The CR is copied as a plain character; the LF is appended and the blanks after it are skipped.
TEST_F(Expansion, ValuesKeepLineBreaksAndDropTheIndentation) {
    const char* s = load("^x($LIBS, b);");
    EXPECT_STREQ(expand_argument(find_argument(s, 1), false), "base.lib\r\nmylib.lib");
}

// Inside a value the walk goes on after the closing quote, so the c is kept, unlike text after a
// quoted argument.
TEST_F(Expansion, QuotesInAValueAreCopiedWithoutThem) {
    const char* s = load("^x($QUOTED, b);");
    EXPECT_STREQ(expand_argument(find_argument(s, 1), false), "a bc");
}

// In variable_mode the '*' is looked up as a variable name and not found. No run_pass surrounds
// the call, so force_stop returns, and the stop_requested test before the last emit_text keeps the
// results empty.
TEST_F(Expansion, DependencyListOnlyInActionsFromCommandTexts) {
    const char* s = load("^out { $*.c; }");
    add_rule_files({"main.c"});
    ULONG n = 1;
    test_make = 1;
    expand_to_output(find_block_entry(s, n), variable_mode, true);
    EXPECT_EQ(results(), "") << "in a ^out text $* names a variable";
    EXPECT_EQ(status(), stop_line("Variable not found", "*.c; }\x1A"));
}

TEST_F(Expansion, DependencyListMatchesWholeExtensionsIgnoringCase) {
    const char* s = load("^make(x, $*.C $*.obj, 0) { }");
    add_rule_files({"app.obj", "MAIN.C", "a.c", "util.c", "x.objx"});
    EXPECT_EQ(commands(s), "MAIN.C a.c util.c app.obj") << "a.c has .c like any other name";
}

TEST_F(Expansion, EmitTextWritesTheCommandSinkOutsideTestMake) {
    char* buffer = nullptr;
    size_t size = 0;
    attach_command_sink(open_memstream(&buffer, &size), "in memory");
    ASSERT_TRUE(command_sink_attached());
    const char* s = load("^make(x, a %s\r\n b, 0) { }");
    expand_to_output(find_argument(s, 2), action_mode, false);
    std::fclose(detach_command_sink());
    EXPECT_EQ(std::string(buffer, size), "a %s\nb");
    EXPECT_EQ(results(), "");
    std::free(buffer);
}

TEST_F(Expansion, EndMarkInAnExpansionStopsWithOneLine) {
    struct Case {
        const char* construct;
        const char* (*start)(const char*);
        ExpandMode mode;
        bool output;
        const char* message;
        const char* context;
        const char* written = "";
    };
    auto argument = [](const char* s) { return find_argument(s, 2); };
    auto construct = [](const char* s) { return s; };
    // The context starts at the beginning of the text handed to the failing function, not at the
    // end mark, and shows a CR LF as \xAF\x19. In the two-line case the first line was already
    // written when its CR was met, so only " line two" is lost.
    const Case cases[] = {
        {"^x(a, unterminated", argument, variable_mode, false, "Function Argument at EOF",
         "unterminated\x1A"},
        {"^x(a, \"open", argument, variable_mode, false, "Quote String Error", "\"open\x1A"},
        {"^x(a, \"", argument, variable_mode, false, "Quote String Error", "\"\x1A"},
        {"^x(a, $UNDEFINED)", argument, variable_mode, false, "Variable not found",
         "UNDEFINED)\x1A"},
        {"line one\r\n line two", construct, action_mode, true, "Text Output Overrun",
         "line one\xAF\x19 line two\x1A", "line one\n"},
        {"", construct, action_mode, true, "Text Output Overrun", "\x1A"},
        {"$compile", construct, action_mode, true, "Text Output Overrun", "$compile\x1A"},
    };
    for (const Case& c : cases) {
        const char* s = load(c.construct);
        test_make = 1;
        bool completed = run_pass([&] {
            if (c.output) {
                expand_to_output(c.start(s), c.mode, false);
            } else {
                expand_argument(c.start(s), false);
            }
        });
        EXPECT_FALSE(completed) << c.construct;
        EXPECT_EQ(status(), stop_line(c.message, c.context)) << c.construct;
        EXPECT_EQ(results(), c.written) << "the partial line is not written";
    }
}

// "first" is written at its CR, before $NOPE is looked up. The context starts after the '$', where
// the name begins.
TEST_F(Expansion, LinesBeforeAStopStayWritten) {
    const char* s = load("^make(x, first\r\n$NOPE\r\n, 0) { }");
    test_make = 1;
    EXPECT_FALSE(run_pass([&] { expand_to_output(find_argument(s, 2), action_mode, false); }));
    EXPECT_EQ(results(), "first\n");
    EXPECT_EQ(status(), stop_line("Variable not found", "NOPE\xAF\x19, 0) { }\x1A"));
}

TEST_F(Expansion, ReferenceReachingItselfStops) {
    struct Case {
        const char* vars;
        const char* context;
    };
    // In the first case A is marked while its value is walked, so the inner $A meets the mark. In
    // the second, A leads to B, whose ^get finds record 1 not set and takes its third argument;
    // the context "A); }" is therefore that of the last $A.
    const Case cases[] = {
        {"^vars { A = x$A; }", "A; }\xAF\x19^x($A);\x1A"},
        {"^vars { A = $B; B = ^get(1, $A, $A); }", "A); }\xAF\x19^x($A);\x1A"},
    };
    for (const Case& c : cases) {
        set_image_text(std::string(c.vars) + "\r\n^x($A);");
        load_makefile();
        ASSERT_EQ(stop_requested, 0);
        reset_shell_record();
        const char* s = std::strstr(makefile_image.base, "^x(");
        EXPECT_FALSE(run_pass([&] { expand_argument(find_argument(s, 1), false); }));
        EXPECT_EQ(status(), stop_line("Recursive Reference", c.context)) << c.vars;
        // The marks are cleared on the way out: a later expansion is not misread.
        EXPECT_EQ(entry_at(0)->in_expansion, 0u);
        reset_shell_record();
    }
}

// A ^vars section of depth variables V000000, V000001, ..., each naming the
// next, the last with the value bottom. Fixed-width names, so that no name
// begins another.
std::string variable_chain(int depth) {
    auto name = [](int i) {
        // Exactly room for 'V', six digits and the NUL.
        char text[8];
        std::snprintf(text, sizeof text, "V%06d", i);
        return std::string(text);
    };
    std::string vars = "^vars {\r\n";
    // A depth of 2 gives V000000 = $V000001, V000001 = $V000002 and V000002 = bottom: one variable
    // more than depth.
    for (int i = 0; i < depth; ++i) {
        vars += " " + name(i) + " = $" + name(i + 1) + ";\r\n";
    }
    return vars + " " + name(depth) + " = bottom;\r\n}\r\n";
}

TEST_F(Expansion, DeepButFiniteNestingExpands) {
    set_image_text(variable_chain(2000) + "^x($V000000 );");
    load_makefile();
    const char* s = std::strstr(makefile_image.base, "^x(");
    char* start = expand_argument(find_argument(s, 1), false);
    ASSERT_EQ(stop_requested, 0) << status();
    EXPECT_STREQ(start, "bottom");
}

// Nesting as deep as crashed the program on its 8 MiB stack: the expansion
// ends with one STOP that shows where the outermost reference stands, and
// the next expansion runs as usual.
TEST_F(Expansion, NestingDeeperThanTheStackAllowsStops) {
    const int depth = 100000;
    std::string gets;
    // Each ^get holds the next as its second argument, the one chosen because record 11 is
    // checked, so the expansion descends through every layer towards the x.
    for (int i = 0; i < depth; ++i) {
        gets += "^get(11, ";
    }
    gets += "x";
    for (int i = 0; i < depth; ++i) {
        gets += ", y);";
    }
    const char* s = load("^x(" + gets + ");");
    EXPECT_FALSE(run_pass([&] { expand_argument(find_argument(s, 1), false); }));
    EXPECT_EQ(status(), stop_line("Nesting Too Deep", gets.substr(0, 79)));

    // The same limit is now reached through variable values instead of ^get. The second construct
    // starts near the chain's end and needs only the 11 variables from V099990 to V100000.
    set_image_text(variable_chain(depth) + "^x($V000000 );\r\n^x($V099990 );");
    load_makefile();
    ASSERT_EQ(stop_requested, 0) << status();
    reset_shell_record();
    s = std::strstr(makefile_image.base, "^x(");
    EXPECT_FALSE(run_pass([&] { expand_argument(find_argument(s, 1), false); }));
    EXPECT_EQ(status(), stop_line("Nesting Too Deep", "V000000 );\xAF\x19^x($V099990 );\x1A"));

    // The STOP left the flag set, so it is cleared by hand. The short chain then expands only if
    // the unwinding also brought the nesting depth back down and cleared the marks on the entries.
    stop_requested = 0;
    char* start = expand_argument(find_argument(std::strstr(s + 1, "^x("), 1), false);
    EXPECT_EQ(stop_requested, 0) << status();
    EXPECT_STREQ(start, "bottom");
}

TEST_F(Expansion, NumbersReadAsTheStandardConversionSaturated) {
    struct Case {
        const char* text;
        LONG number;
    };
    // Without a digit the result is 0. For the long numbers the running value is held at
    // 2147483648: positive, it is cut to 2147483647; negated, it is exactly the smallest 32-bit
    // number.
    for (Case c : {Case{"  42abc", 42}, Case{"-7", -7}, Case{"+3", 3}, Case{"x1", 0}, Case{"", 0},
                   Case{"99999999999", 2147483647}, Case{"-99999999999", -2147483647 - 1}}) {
        EXPECT_EQ(read_number(c.text), c.number) << c.text;
    }
}

}  // namespace
