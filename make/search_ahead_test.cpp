#include "make/search_ahead.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "make/file_lookup.h"
#include "make/stamp_memory.h"
#include "make/testing/fixture.h"
#include "platform/dos/drives.h"

namespace {

using SearchAheadTest = MakeTest;

constexpr std::time_t t0 = base_time;

TEST_F(SearchAheadTest, SearchesMadeAheadStandInForTheWalksOwnButNeverReplaceThem) {
    write_file("C:\\WORK\\a.o", "obj", t0 + 2);
    write_file("C:\\WORK\\a.c", "c", t0);
    ASSERT_EQ(DosSetCurrentDir("C:\\WORK"), NO_ERROR);
    const std::string image = "^make(a.o, cc\r\n, 0) { a.c; b.c; }";
    begin_stamp_memory();
    // The walk has searched b.c, missing then, before the thread runs.
    EXPECT_FALSE(find_file("C:\\WORK\\b.c"));
    write_file("C:\\WORK\\b.c", "", t0);
    begin_search_ahead(image.data(), static_cast<ULONG>(image.size()));
    test_finish_search_ahead();

    // Files removed after the thread searched them answer as it found them.
    ASSERT_EQ(std::remove(host("C:\\WORK\\a.o").c_str()), 0);
    ASSERT_EQ(std::remove(host("C:\\WORK\\a.c").c_str()), 0);
    ASSERT_TRUE(find_file("C:\\WORK\\a.o"));
    EXPECT_EQ(find_result.size, 3u);
    EXPECT_TRUE(find_file("C:\\WORK\\a.c"));
    // The walk's own answer stands.
    EXPECT_FALSE(find_file("C:\\WORK\\b.c"));

    // A new make forgets the thread's answers with the walk's.
    begin_stamp_memory();
    EXPECT_FALSE(find_file("C:\\WORK\\a.o"));
    EXPECT_TRUE(find_file("C:\\WORK\\b.c"));

    // Ending the memory stops a thread still at work.
    std::string rules;
    for (int i = 0; i < 2000; ++i) {
        rules +=
            "^make(o" + std::to_string(i) + ".o, cc\r\n, 0) { s" + std::to_string(i) + ".c; }\r\n";
    }
    begin_search_ahead(rules.data(), static_cast<ULONG>(rules.size()));
    end_stamp_memory();
    EXPECT_FALSE(find_file("C:\\WORK\\a.o"));
}

// Many paths, so that the table of filed paths grows several times while
// the walk reads it, and the walk asks for them as the searchers answer
// them: for each path, the walk's first answer is the answer for the rest of
// the make, whoever searched it. Every third file is missing; every fifth
// the walk asks for first, from the last one back, mostly before the scanner
// has filed it.
TEST_F(SearchAheadTest, EachPathKeepsItsFirstAnswerWhileTheWalkAndTheSearchersShareIt) {
    constexpr int files = 3000;
    ASSERT_EQ(DosSetCurrentDir("C:\\WORK"), NO_ERROR);
    std::string image;
    for (int i = 0; i < files; ++i) {
        std::string n = std::to_string(i);
        if (i % 3 != 0) {
            write_file("C:\\WORK\\f" + n + ".c", std::string(static_cast<size_t>(i % 7), 'x'), t0);
        }
        image += "^make(f" + n + ".o, cc\r\n, 0) { f" + n + ".c; f" + std::to_string(i / 2) +
                 ".c; }\r\n";
    }
    auto path = [](int i) { return "C:\\WORK\\f" + std::to_string(i) + ".c"; };
    struct Answer {
        bool found;
        ULONG size;
    };
    std::vector<Answer> first(files);
    begin_stamp_memory();
    begin_search_ahead(image.data(), static_cast<ULONG>(image.size()));
    auto ask = [&](int i) {
        find_result = {};
        first[i].found = find_file(path(i).c_str());
        first[i].size = find_result.size;
    };
    for (int i = files - 5; i >= 0; i -= 5) {
        ask(i);
    }
    for (int i = 0; i < files; ++i) {
        if (i % 5 != 0) {
            ask(i);
        }
    }
    // The disk changes: removed files, and the missing ones written.
    for (int i = 0; i < files; ++i) {
        if (i % 3 != 0) {
            ASSERT_EQ(std::remove(host(path(i)).c_str()), 0);
        } else {
            write_file(path(i), "y", t0);
        }
    }
    test_finish_search_ahead();
    for (int i = 0; i < files; ++i) {
        ASSERT_EQ(first[i].found, i % 3 != 0) << i;
        find_result = {};
        ASSERT_EQ(find_file(path(i).c_str()), first[i].found) << i;
        if (first[i].found) {
            EXPECT_EQ(find_result.size, first[i].size) << i;
            EXPECT_EQ(first[i].size, static_cast<ULONG>(i % 7)) << i;
        }
    }
    end_stamp_memory();
}

}  // namespace
