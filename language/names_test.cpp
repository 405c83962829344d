#include "language/names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "language/testing/fixture.h"

namespace {

using Names = LanguageTest;

// A leading space gives length 0 because measuring never skips blanks; add_file_entry calls
// skip_whitespace first for that reason.
TEST_F(Names, FileNamesEndAtSeparatorsButNotAtClosingBrackets) {
    struct Case {
        const char* text;
        ULONG length;
    };
    const Case cases[] = {
        {"main.c;next", 6}, {"main.c)", 7}, {"main.c}", 7}, {" main.c", 0},
        {"a,b", 1},         {"a\tb", 1},    {"a\r\n", 1},   {"C:\\X\\Y.C", 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_name_length(c.text), c.length) << c.text;
    }
}

// The end mark is not a name separator, so the loop ends there only through stop_check. The length
// still counts the six characters before it, and the STOP is raised as a side effect of measuring.
TEST_F(Names, FileNameAtTheEndMarkStops) {
    EXPECT_EQ(file_name_length(image("main.c")), 6u);
    EXPECT_EQ(status(), stop_line("Get FileName Error", "main.c\x1A"));
}

TEST_F(Names, NamePartsFollowTheLastSeparatorOfEachKind) {
    struct Case {
        const char* name;
        NamePart part;
        const char* result;
    };
    const Case cases[] = {
        {"C:\\PROJ\\SRC\\MAIN.C", whole_name, "C:\\PROJ\\SRC\\MAIN.C"},
        {"C:\\PROJ\\SRC\\MAIN.C", file_part, "MAIN.C"},
        {"MAIN.C", file_part, "MAIN.C"},
        {"C:\\PROJ\\SRC\\MAIN.C", directory_part, "C:\\PROJ\\SRC"},
        {"\\X.C", directory_part, ""},
        {"X.C", directory_part, ""},
        {"C:\\PROJ\\SRC\\MAIN.C", drive_part, "C:"},
        {"SRC\\MAIN.C", drive_part, ""},
        {"MAIN.C", extension_part, ".C"},
        {"ABC.C", extension_part, ".C"},
        {"AB.C", extension_part, ".C"},
        {"A.C", extension_part, ".C"},
        {".C", extension_part, ".C"},
        {"AB", extension_part, "AB"},
        {"FILE.HTML", extension_part, ".HTML"},
        {"FILE.JPEG2", extension_part, "FILE.JPEG2"},
        {"README.TEXT2", extension_part, "README.TEXT2"},
        {"ABC.", extension_part, "."},
        {"A.B.C;rest", extension_part, ".C"},
    };
    for (const Case& c : cases) {
        ULONG length = 99;
        char* part = name_part(c.name, length, c.part);
        EXPECT_EQ(std::string(part, length), c.result) << c.name << " part " << c.part;
        EXPECT_EQ(part[length], '\0');
    }
}

TEST_F(Names, FileEntriesKeepTheExtensionAndTheWholeName) {
    Entry* file = nullptr;
    // The count includes the skipped blanks: 2 spaces plus the 8 characters of main.obj. The
    // separator itself is not consumed.
    EXPECT_EQ(add_file_entry(file_entry, "  main.obj; next", file), 10u);
    EXPECT_EQ(std::string(entry_name(*file), file->name_length), ".obj");
    EXPECT_STREQ(entry_value(*file), "main.obj");
    Entry* target = nullptr;
    add_file_entry(target_entry, "C:\\P\\APP.EXE", target);
    EXPECT_EQ(std::string(entry_name(*target), target->name_length), "C:\\P\\APP.EXE");
    EXPECT_STREQ(entry_value(*target), "C:\\P\\APP.EXE");
    EXPECT_EQ(target->kind, target_entry);
    EXPECT_EQ(entry_count, 2u);
}

TEST_F(Names, FileEntriesMatchWholeNamesIgnoringCase) {
    Entry* e = nullptr;
    add_file_entry(target_entry, "main.obj", e);
    struct Case {
        const char* text;
        bool found;
    };
    for (Case c : {Case{"MAIN.OBJ", true}, Case{"main.obj;", true}, Case{"main.objx", false},
                   Case{"main.ob", false}}) {
        Entry* found = nullptr;
        EXPECT_EQ(find_entry(target_entry, c.text, found, 0), c.found) << c.text;
    }
    Entry* found = nullptr;
    EXPECT_FALSE(find_entry(file_entry, "main.obj", found, 0)) << "kinds are searched apart";
}

// Target entries looked up while the entry count moves as the make and the
// scans move it: the answers are those of a walk over the live entries.
class EntryCountTest : public LanguageTest {
protected:
    static void target(const char* name) {
        Entry* e = nullptr;
        add_file_entry(target_entry, kept(name), e);
    }
    // The slot of the nth entry matching text, -1 when there is none.
    static long slot_of(const char* text, ULONG nth = 0) {
        Entry* e = nullptr;
        // The slot number tells apart entries whose names are equal once folded, such as a.obj and
        // A.OBJ.
        return find_entry(target_entry, text, e, nth) ? e - entry_at(0) : -1;
    }
};

TEST_F(EntryCountTest, LookupsFollowTheEntryCountWhenItIsSetBack) {
    target("a.obj");
    target("b.obj");
    target("A.OBJ");
    EXPECT_EQ(slot_of("a.obj"), 0);
    EXPECT_EQ(slot_of("a.obj", 1), 2);
    EXPECT_EQ(slot_of("b.obj"), 1);

    // The next look-up drops the filed slots 1 and 2, and reading resumes from slot 1 when the
    // count rises again.
    entry_count = 1;
    EXPECT_EQ(slot_of("a.obj", 1), -1);
    EXPECT_EQ(slot_of("b.obj"), -1);

    // Raised again without new entries, as restoring a list mark can.
    entry_count = 3;
    EXPECT_EQ(slot_of("b.obj"), 1);
    EXPECT_EQ(slot_of("a.obj", 1), 2);

    // Set back and refilled with no look-up in between.
    entry_count = 1;
    target("c.obj");
    target("d.obj");
    EXPECT_EQ(slot_of("c.obj"), 1);
    EXPECT_EQ(slot_of("D.Obj"), 2);
    EXPECT_EQ(slot_of("b.obj"), -1);
    EXPECT_EQ(slot_of("a.obj", 1), -1);

    entry_count = 0;
    target("b.obj");
    EXPECT_EQ(slot_of("a.obj"), -1);
    EXPECT_EQ(slot_of("b.obj"), 0);
}

// 1500 distinct names also make the table grow: it starts at 1024 places and doubles once more
// than half full, at the 513th name and again at the 1025th, ending at 4096.
TEST_F(EntryCountTest, ThousandsOfNamesKeepTheirFirstSlots) {
    // Every name twice, the second time in upper case: 3000 slots, 1500 names.
    constexpr int names = 1500;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < names; ++i) {
            std::string name = "obj\\u" + std::to_string(i) + ".o";
            if (pass == 1) {
                for (char& c : name) {
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
            }
            target(name.c_str());
        }
    }
    for (int i = 0; i < names; ++i) {
        // Mixed case equals neither stored spelling, so a match depends on folding both sides.
        std::string name = "OBJ\\u" + std::to_string(i) + ".o";
        ASSERT_EQ(slot_of(name.c_str()), i) << name;
        ASSERT_EQ(slot_of(name.c_str(), 1), names + i) << name;
    }
    // Leaves slots 0 to 2249, so only names 0 to 749 keep their upper-case twin at 1500 + i.
    entry_count = names + names / 2;
    for (int i = 0; i < names; ++i) {
        std::string name = "obj\\u" + std::to_string(i) + ".o";
        ASSERT_EQ(slot_of(name.c_str(), 1), i < names / 2 ? names + i : -1) << name;
    }
}

TEST_F(EntryCountTest, AnEntryRenamedInPlaceIsNoLongerFoundByItsOldName) {
    target("a.obj");
    // This look-up files slot 0 under a.obj before the rename.
    ASSERT_EQ(slot_of("a.obj"), 0);
    set_entry_name(*entry_at(0), kept("z.obj"), 5);
    // pick_match compares each candidate with the live entry. A mismatch makes it forget the index
    // and answer by linear search, so the look-up of z.obj that follows reads the slots afresh.
    EXPECT_EQ(slot_of("a.obj"), -1);
    EXPECT_EQ(slot_of("z.obj"), 0);
}

TEST_F(EntryCountTest, TheTextIsMeasuredOnlyWhenAnEntryOfTheKindIsThere) {
    const char* at_end = image("main.obj");
    Entry* e = nullptr;
    EXPECT_FALSE(find_entry(target_entry, at_end, e, 0));
    EXPECT_EQ(status(), "") << "no entry to compare, so no STOP";
    target("x.obj");
    EXPECT_FALSE(find_entry(target_entry, at_end, e, 0));
    EXPECT_EQ(status(), stop_line("Get FileName Error", "main.obj\x1A"));
}

// Variables defined in the image as the loader stores them.
class VariableLookup : public LanguageTest {
protected:
    void define(const char* name) {
        Entry* e = new_entry();
        e->kind = variable_entry;
        set_entry_name(*e, kept(name), static_cast<ULONG>(std::strlen(name)));
    }
    // Returns the name of the entry found, not the text, so a test can see which prefix matched.
    std::string lookup(const char* text, ULONG nth = 0) {
        Entry* e = nullptr;
        return find_entry(variable_entry, text, e, nth)
                   ? std::string(entry_name(*e), e->name_length)
                   : "none";
    }
};

TEST_F(VariableLookup, FirstDefinedNameThatBeginsTheTextWins) {
    define("C");
    define("CFLAGS");
    EXPECT_EQ(lookup("CFLAGS /c"), "C");
    EXPECT_EQ(lookup("CFLAGS /c", 1), "CFLAGS");
    EXPECT_EQ(lookup("cflags"), "none") << "variable names keep their case";
}

TEST_F(VariableLookup, NameThatDiffersInsideTheTextDoesNotMatch) {
    define("CFLAGS");
    define("CC");
    EXPECT_EQ(lookup("CFLAGS /c"), "CFLAGS");
    EXPECT_EQ(lookup("CC"), "CC");
    // CFLAGS is not compared here: the text reaches its NUL after 2 characters, short of the 6
    // needed.
    EXPECT_EQ(lookup("CF"), "none") << "a name longer than the text does not match";
}

TEST_F(VariableLookup, PrefixMatchesComeInEntryOrderAcrossNameLengths) {
    define("C");
    define("CFLAGS");
    define("CC");
    define("C");
    // Candidates are gathered by name length, giving slots 0 and 3 for C and then 1 for CFLAGS;
    // sorting restores 0, 1, 3. CC in slot 2 does not begin the text.
    const char* expected[] = {"C", "CFLAGS", "C", "none"};
    Entry* first = nullptr;
    ASSERT_TRUE(find_entry(variable_entry, "CFLAGS /c", first, 0));
    EXPECT_EQ(first, entry_at(0));
    for (ULONG nth = 0; nth < 4; ++nth) {
        EXPECT_EQ(lookup("CFLAGS /c", nth), expected[nth]) << nth;
    }
    // Both entries named C read the same through lookup, so the pointer is compared to prove that
    // slot 3 is meant.
    Entry* third = nullptr;
    ASSERT_TRUE(find_entry(variable_entry, "CFLAGS /c", third, 2));
    EXPECT_EQ(third, entry_at(3));
    entry_count = 2;
    EXPECT_EQ(lookup("CFLAGS /c", 2), "none");
    EXPECT_EQ(lookup("CC"), "C");
    EXPECT_EQ(lookup("CC", 1), "none");
}

TEST_F(VariableLookup, OrderDoesNotMatterWhenOnlyOneNameBeginsTheText) {
    define("CC");
    define("CFLAGS");
    EXPECT_EQ(lookup("CFLAGS /c"), "CFLAGS");
}

TEST_F(Names, MenuRecordsAreFoundByIdFirstInFileOrder) {
    add_menu(5, kept("Build"));
    add_menu_option(6, 5, kept("Debug"), 1);
    add_menu_option(7, 5, kept("Trace"), 0);
    add_menu(9, kept("Other"));
    // This option shares id 5 with the first menu. It is not counted as a menu, because its own id
    // and its menu id differ, and searches by id meet the menu first.
    add_menu_option(5, 9, kept("Clash"), 1);
    ULONG option_id = 0;
    ULONG count = 0;
    Entry* record = nullptr;
    ASSERT_TRUE(nth_menu_option(5, option_id, record, 1, count));
    EXPECT_EQ(option_id, 7u);
    EXPECT_STREQ(record_label(*record), "Trace");
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(nth_menu_option(5, option_id, record, 2, count));
    ULONG menu_id = 0;
    ASSERT_TRUE(nth_menu(menu_id, record, 1, count));
    EXPECT_EQ(menu_id, 9u);
    EXPECT_EQ(count, 2u);
    ASSERT_TRUE(find_menu_record(5, record));
    EXPECT_STREQ(record_label(*record), "Build") << "the first record with the id wins";
    EXPECT_EQ(menu_record_state(6), 1u);
    EXPECT_EQ(menu_record_state(7), 0u);
    // The 0 comes from the menu Build; the later option with id 5 has state 1.
    EXPECT_EQ(menu_record_state(5), 0u);
    EXPECT_EQ(menu_record_state(1234), 0u) << "an id no record carries reads as unchecked";
}

}  // namespace
