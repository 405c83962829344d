// Help libraries without Qt: what a library reads as, what breaks its format,
// and where it is found.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/pm/help_library.h"

namespace {

TEST(PmCoreHelpLibrary, ReadsPanelsBlocksLinksAndBooks) {
    std::istringstream in(
        "; a comment\r\n"
        ":book talven.inf  The user's guide\n"
        ":panel 1 Talven\r\n"
        "  First line\n"
        "goes on, see [[2]]\n"
        "\n"
        "* an item with [[2|the\n"
        "keys]] in it\n"
        ":panel 2  Keys \n"
        "F1 shows help.\n");
    std::map<ULONG, HelpPanel> panels;
    std::vector<HelpBook> books;
    ASSERT_TRUE(parse_library(in, panels, books));
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books[0].file, "talven.inf");
    EXPECT_EQ(books[0].title, "The user's guide");
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[1].title, "Talven");
    EXPECT_EQ(panels[2].title, "Keys");
    EXPECT_EQ(plain_text(panels[1]),
              "First line goes on, see Keys\n* an item with the keys in it\n");
    const HelpBlock& item = panels[1].blocks[1];
    ASSERT_EQ(item.spans.size(), 3u);
    EXPECT_EQ(item.spans[1].text, "the keys");
    EXPECT_EQ(item.spans[1].link, 2u);
    EXPECT_EQ(item.spans[0].link, 0u);
}

TEST(PmCoreHelpLibrary, WhatBreaksTheFormat) {
    const char* broken[] = {
        "text before any panel\n", ":panel 0 Zero\n",       ":panel 70000 Too big\n",
        ":panel x Not a number\n",
        ":book talven.inf\n",  // no title
        ":panel 1 A\nsee [[2]]\n", ":panel 1 A\nsee [[1\n", ":panel 1 A\nsee [[one]]\n",
    };
    for (const char* text : broken) {
        std::istringstream in(text);
        std::map<ULONG, HelpPanel> panels;
        std::vector<HelpBook> books;
        EXPECT_FALSE(parse_library(in, panels, books)) << text;
    }
}

TEST(PmCoreHelpLibrary, FoundAlongHelpThenBesideTheProgram) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("pm_core_help_" + std::to_string(::getpid()));
    fs::create_directories(dir / "second");
    std::ofstream(dir / "second" / "TALVEN.HLP") << ":panel 1 A\n";
    ::setenv("HELP", (dir.string() + ";" + (dir / "second").string()).c_str(), 1);
    std::string found;
    EXPECT_TRUE(locate_library("talven.hlp", found));  // in any case
    EXPECT_EQ(found, (dir / "second" / "TALVEN.HLP").string());
    EXPECT_TRUE(locate_library((dir / "second" / "TALVEN.HLP").string(), found));
    EXPECT_FALSE(locate_library((dir / "talven.hlp").string(), found));  // a path is taken as it is
    EXPECT_FALSE(locate_library("missing.hlp", found));
    EXPECT_EQ(executable_directory(), fs::canonical("/proc/self/exe").parent_path().string());
    fs::remove_all(dir);
}

}  // namespace
