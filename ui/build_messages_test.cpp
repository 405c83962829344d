/*
 * Checks the reading of build output one line at a time, with no window or running build. A table
 * of sample lines goes through the classifier and the place parser, and a second, smaller table
 * through the reader of echoed command lines. Kind and place are expected separately, since an
 * error may name no source file and a place may come without a severity.
 */
#include "ui/build_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct LineCase {
    const char* line;
    LineKind kind;
    const char* file;  // null: no place
    // Both numbers are compared only when file is set; a column of 0 expects that the line gives
    // none.
    ULONG line_number;
    ULONG column;
};

// What compilers, linkers and make print, and lines that only look alike.
const LineCase line_cases[] = {
    {"main.c:12:5: error: 'x' undeclared", error_line, "main.c", 12, 5},
    {"src/a.cpp:3:1: fatal error: b.h: No such file or directory", error_line, "src/a.cpp", 3, 1},
    {"greet.c:7:9: warning: unused variable 'unused' [-Wunused-variable]", warning_line, "greet.c",
     7, 9},
    {"greet.c:8:35: note: each undeclared identifier is reported only once", location_line,
     "greet.c", 8, 35},
    {"C:\\PROJ\\SRC\\A.C:40: Error: missing ;", error_line, "C:\\PROJ\\SRC\\A.C", 40, 0},
    {"/home/me/p/x.c:2:", location_line, "/home/me/p/x.c", 2, 0},
    {"prog.c(17): error C2065: 'y': undeclared identifier", error_line, "prog.c", 17, 0},
    {"prog.c(17,9): warning C4101: 'z': unreferenced local variable", warning_line, "prog.c", 17,
     9},
    {"a.pas(5) : Warning: hint", warning_line, "a.pas", 5, 0},
    {"In file included from main.c:1:", location_line, "main.c", 1, 0},
    {"                 from greet.h:3:", location_line, "greet.h", 3, 0},
    {"main.c:(.text+0x1a): undefined reference to `greet'", error_line, nullptr, 0, 0},
    {"collect2: error: ld returned 1 exit status", error_line, nullptr, 0, 0},
    {"make: *** [Makefile:12: all] Error 2", error_line, nullptr, 0, 0},
    {"error: linker command failed", error_line, nullptr, 0, 0},
    {"cc1: warning: command-line option ignored", warning_line, nullptr, 0, 0},
    {"greet.c: In function 'greet':", plain_line, nullptr, 0, 0},
    {"10:22:33 build started", plain_line, nullptr, 0, 0},
    {"    8 |     return printf(\"Hello, %s.\\n\", nme);", plain_line, nullptr, 0, 0},
    {"    printf(3): the call", plain_line, nullptr, 0, 0},
    {"terror: not a word of its own", plain_line, nullptr, 0, 0},
    {"errors: 0", plain_line, nullptr, 0, 0},
    {"[C:\\PROJ]cc -c main.c", command_line, nullptr, 0, 0},
    {"[C:\\PROJ]echo error: the echo is no error", command_line, nullptr, 0, 0},
    {"", plain_line, nullptr, 0, 0},
};

// The near misses matter most. In "10:22:33 build started" the first colon follows "10", which is
// only digits and so no file; at the second, "10:22" would pass as a file, but 33 is followed by a
// blank instead of a colon.
TEST(BuildMessages, EachLineHasItsKindAndItsPlace) {
    for (const LineCase& c : line_cases) {
        SCOPED_TRACE(c.line);
        ULONG length = static_cast<ULONG>(std::strlen(c.line));
        EXPECT_EQ(classify_output_line(c.line, length), c.kind);
        // Fresh for each row, so a column left from the row before cannot pass for one that was
        // parsed.
        SourcePlace place;
        ASSERT_EQ(parse_source_place(c.line, length, place), c.file != nullptr);
        if (c.file) {
            EXPECT_EQ(place.file, c.file);
            EXPECT_EQ(place.line, c.line_number);
            EXPECT_EQ(place.column, c.column);
        }
    }
}

TEST(BuildMessages, AnEchoedCommandLineNamesItsDirectory) {
    struct Case {
        const char* line;
        const char* directory;  // null: none
    } cases[] = {
        {"[C:\\PROJ\\EXAMPLE]cc -c main.c", "C:\\PROJ\\EXAMPLE"},
        {"[D:\\]make", "D:\\"},
        {"[not a drive]x", nullptr},
        {"[C:\\UNCLOSED cc", nullptr},
        {"cc -c main.c", nullptr},
    };
    for (const Case& c : cases) {
        std::string directory;
        // The directory is written only on success, so it is compared only where one is expected.
        ASSERT_EQ(echoed_directory(c.line, static_cast<ULONG>(std::strlen(c.line)), directory),
                  c.directory != nullptr)
            << c.line;
        if (c.directory) {
            EXPECT_EQ(directory, c.directory);
        }
    }
}

}  // namespace
