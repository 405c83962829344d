#include "language/loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/byte_scan.h"
#include "language/names.h"
#include "language/testing/fixture.h"

namespace {

class Loader : public LanguageTest {
protected:
    // Each entry as one line: kind, then name and value, or id, menu, label, state.
    static std::vector<std::string> entries() {
        std::vector<std::string> lines;
        // Records are listed in table order, which is the order the walk added them, so the
        // comparisons check order as well as content.
        for (ULONG i = 0; i < entry_count; ++i) {
            const Entry& e = *entry_at(i);
            if (e.kind == menu_entry) {
                lines.push_back("menu " + std::to_string(record_id(e)) + " " +
                                std::to_string(record_menu_id(e)) + " " + record_label(e) + " " +
                                std::to_string(record_state(e)));
            } else {
                // Name and value are built from pointer and length. The '=' is put in here, so a
                // name that itself ends in '=' shows two of them.
                lines.push_back(std::to_string(e.kind) + " " +
                                std::string(entry_name(e), e.name_length) + "=" +
                                std::string(entry_value(e), e.value_length));
            }
        }
        return lines;
    }
    void load(const std::string& text) {
        set_image_text(text);
        load_makefile();
    }
};

TEST_F(Loader, ExampleGivesItsDefinitionsAndMenusInFileOrder) {
    load(example_makefile(1));
    EXPECT_EQ(entries(), (std::vector<std::string>{
                             "1 CC=icc",
                             "1 CFLAGS=/c /Ss ^get(11, /Ti+, )",
                             "2 compile=$CC $CFLAGS $*.c",
                             "2 link=link386 $*.obj",
                             "menu 10 10 Build options 0",
                             "menu 11 10 Debug information 1",
                         }));
    EXPECT_EQ(status(), "Getting Vars...\nGetting Actions...\nCreate Menu -> Build options\n");
    EXPECT_EQ(stop_requested, 0);
}

TEST_F(Loader, DefinitionsFollowTheirLayoutRules) {
    struct Case {
        const char* text;
        std::vector<std::string> entries;
    };
    // Only a space ends a name, so "NAME= value; B = 2;" gives the name "NAME=", and the search
    // for '=' runs on to the one after B, leaving the value 2. For the same reason a tab stays
    // inside a name. A value ends at the first ';' even after an open quote, and a repeated name
    // adds a second record instead of replacing the first.
    const Case cases[] = {
        {"", {}},
        {"^vars { A = 1; } }", {"1 A=1"}},
        {"^vars { NAME= value; B = 2; }", {"1 NAME==2"}},
        {"^vars { NAME =value; }", {"1 NAME=value"}},
        {"^vars { Q = \"a; B = 2; }", {"1 Q=\"a", "1 B=2"}},
        {"^vars {\r\n\tTABBED\tNAME = x; }", {"1 TABBED\tNAME=x"}},
        {"^vars { L = one\r\n   two; }", {"1 L=one\r\n   two"}},
        {"^vars { A = 1; A = 2; } ^actions { A = 3; }", {"1 A=1", "1 A=2", "2 A=3"}},
        {"\"^vars { A = 1; }\" ^Vars { B = 2; }", {"1 B=2"}},
        {"^xvars { A = 1; } ^vars { B = 2; }", {"1 B=2"}},
    };
    for (const Case& c : cases) {
        reset_shell_record();
        load(c.text);
        EXPECT_EQ(entries(), c.entries) << c.text;
        EXPECT_EQ(stop_requested, 0) << c.text << status();
    }
}

// The variables must stand before the menu, since its arguments are expanded as the walk reaches
// it. Quotes keep a comma inside one argument and are gone from the stored label. A state that is
// not a number, the x of option 23, reads as 0, and the text after the last ';' makes no option.
TEST_F(Loader, MenuArgumentsAreExpanded) {
    load(
        "^vars { ID = 20; T = \"Big, title\"; }\r\n"
        "^menu($ID, $T) { ( 21 , \"Label, one\" , 0 ); (22, two, 7); (23, three, x); tail }");
    EXPECT_EQ(entries(), (std::vector<std::string>{
                             "1 ID=20",
                             "1 T=\"Big, title\"",
                             "menu 20 20 Big, title 0",
                             "menu 21 20 Label, one 0",
                             "menu 22 20 two 7",
                             "menu 23 20 three 0",
                         }));
    EXPECT_EQ(status(), "Getting Vars...\nCreate Menu -> Big, title\n");
}

TEST_F(Loader, LongMenuTitleIsCutToTheLineBuffer) {
    std::string title(600, 't');
    // The fixed text "Create Menu -> " and its line break take 16 characters and the NUL one more,
    // so 520 - 17 = 503 characters of the title fit.
    load("^menu(1, " + title + ") { }");
    std::string line = "Create Menu -> " + std::string(520 - 17, 't') + "\n";
    EXPECT_EQ(status(), line);
    ASSERT_EQ(entry_count, 1u);
    EXPECT_EQ(std::string(record_label(*entry_at(0))), title) << "the record keeps it whole";
}

// The walk steps over skipped constructs, quoted strings and commentary in
// 64-byte windows: wherever their carets, ends and the next caret fall
// against the window edges, the sections after them are read the same.
TEST_F(Loader, SkippedTextBeforeSectionsIsSteppedOverAtEveryAlignment) {
    // Each text must add no record and no status line. The second ends at the ';' after b, which
    // leaves the rest as commentary; nested carets go to skip_construct. ^veto and ^mixed begin
    // like sections that are read, and the definitions inside them must stay unread. The NUL text
    // needs its explicit length of 23, or the string would end at the NUL.
    const std::string skipped_list[] = {
        "^workpath(C:\\SRC);",
        "^make(a, b; c) { d; }",
        "^make(obj, $compile\r\n    echo \"built, ok\"\r\n, 0) { src.c; inc.h; }",
        "^make(a, x ^get(1, y, z); w, 0) { d; }",
        "^make(a, b, 0) { ^get(1, c, d); e; }",
        "^make(" + std::string(150, 'x') + ", 0) { y; }",
        "^mixed(1) { ^vars { Q = 9; } }",
        "^veto { Q = 9; }",
        "\"^vars { Q = 9; }\"",
        std::string("commentary \0 with a NUL", 23),
        "commentary \x1A with an end mark",
    };
    // Without AVX2 on the machine both rounds use the portable scan.
    for (bool avx2 : {false, detect_avx2()}) {
        scan_with_avx2 = avx2;
        for (const std::string& skipped : skipped_list) {
            // 141 offsets carry the skipped text across more than two 64-byte windows. The gap of
            // pad % 67 spaces moves the following caret on its own: pad 66 gives 66 spaces, pad 67
            // none.
            for (ULONG pad = 0; pad <= 140; ++pad) {
                reset_shell_record();
                load(std::string(pad, 'x') + skipped + std::string(pad % 67, ' ') +
                     "^vars { A = 1; }\r\n" + skipped + "^actions { B = 2; }");
                ASSERT_EQ(entries(), (std::vector<std::string>{"1 A=1", "2 B=2"}))
                    << skipped << " after " << pad << (avx2 ? " with AVX2" : "");
                ASSERT_EQ(status(), "Getting Vars...\nGetting Actions...\n")
                    << skipped << " after " << pad << (avx2 ? " with AVX2" : "");
            }
        }
    }
    // The flag is global, so it is set back to what the machine supports for the tests that
    // follow.
    scan_with_avx2 = detect_avx2();
}

TEST_F(Loader, ErrorsEndTheLoadWithOneStopLineAndKeepWhatCameBefore) {
    struct Case {
        const char* text;
        const char* line;  // what follows the section lines
        std::vector<std::string> entries;
    };
    // How much of a record survives shows how far read_definition got. "NAME" without a space
    // stops before the name is set and leaves "1 ="; "A = open" has its name but no value; "{  }"
    // stops before a record is made. "A= 1; }" takes "A=" as the name and meets '}' before another
    // '=', so it shows as "A==" and the second ^vars is not read.
    const Case cases[] = {
        {"^vars { A = 1; B = 2;\r\n  ",
         "\nSTOP - Error in Vars-> ^vars { A = 1; B = 2;\xAF\x19  \x1A\n",
         {"1 A=1", "1 B=2"}},
        {"^vars { A = 1; } ^actions { go = x;",
         "\nSTOP - Error in Actions-> ^actions { go = x;\x1A\n",
         {"1 A=1", "2 go=x"}},
        {"^vars A = 1;", "\nSTOP - Error in Vars-> ^vars A = 1;\x1A\n", {}},
        {"^vars {  }", "\nSTOP - Error in Vars-> ^vars {  }\x1A\n", {}},
        {"^vars { stray }", "\nSTOP - Error in Vars-> stray }\x1A\n", {"1 stray="}},
        {"^vars { A = 1; stray }", "\nSTOP - Error in Vars-> stray }\x1A\n", {"1 A=1", "1 stray="}},
        {"^actions { A x", "\nSTOP - Error in Actions-> A x\x1A\n", {"2 A="}},
        {"^vars { A= 1; } ^vars { B = 2; }",
         "\nSTOP - Error in Vars-> A= 1; } ^vars { B = 2; }\x1A\n",
         {"1 A=="}},
        {"^vars {\r\n\tCC\t= cc;\r\n}\r\n^actions { go = x; }",
         "\nSTOP - Error in Vars-> CC = cc;\xAF\x19}\xAF\x19^actions { go = x; }\x1A\n",
         {"1 CC\t=="}},
        {"^vars { NAME", "\nSTOP - Get Variable-> NAME\x1A\n", {"1 ="}},
        {"^vars { A = open", "\nSTOP - Get Variable-> A = open\x1A\n", {"1 A="}},
        {"^vars { A = 1; }\r\n^make(a",
         "\nSTOP - Function Layout Error-> ^make(a\x1A\n",
         {"1 A=1"}},
        {"^menu(1, T) { (2, \"x", "\nSTOP - Quote String Error-> \"x\x1A\n", {}},
        {"^menu(1, T", "\nSTOP - Error in Data Block-> ^menu(1, T\x1A\n", {}},
        {"\"never closed", "\nSTOP - Quote String Error-> \"never closed\x1A\n", {}},
    };
    for (const Case& c : cases) {
        reset_shell_record();
        load(c.text);
        EXPECT_EQ(stop_requested, 1) << c.text;
        std::string status_text = status();
        // Everything from the STOP to the end of the status must equal one line, so a second STOP
        // or a later section line would fail the case.
        std::string::size_type stop = status_text.find("\nSTOP");
        ASSERT_NE(stop, std::string::npos) << c.text;
        EXPECT_EQ(status_text.substr(stop), c.line) << c.text;
        EXPECT_EQ(entries(), c.entries) << c.text;
    }
}

// The answer tells the window whether the make asked for at start may run.
TEST_F(Loader, LoadIsDoneOnlyWhenItWentThroughWithoutAStop) {
    struct Case {
        const char* text;
        bool done;
    };
    for (Case c : {Case{"^vars { A = 1; }", true}, Case{"^vars { A = 1;", false}}) {
        reset_shell_record();
        set_image_text(c.text);
        EXPECT_EQ(load_makefile(), c.done) << c.text;
    }
}

TEST_F(Loader, EmptyImageEmptiesTheTablesAndIsNotDone) {
    load("^vars { A = 1; }");
    ASSERT_EQ(entry_count, 1u);
    clear_buffer(makefile_image);
    stop_requested = 1;
    EXPECT_FALSE(load_makefile());
    EXPECT_EQ(entry_count, 0u);
    EXPECT_EQ(work_area.committed, 0u);
    EXPECT_EQ(string_table.committed, 0u);
    EXPECT_EQ(stop_requested, 0);
}

TEST_F(Loader, ReloadReplacesEverything) {
    load("^vars { A = 1; } ^menu(1, T) { (2, L, 1); }");
    load("^vars { B = 2; }");
    EXPECT_EQ(entries(), std::vector<std::string>{"1 B=2"});
    // The first load made three records, a variable, a menu and an option; the size now covers
    // only the one for B.
    EXPECT_EQ(work_area.size, 32u);
}

}  // namespace
