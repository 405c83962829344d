// Help libraries without Qt: what a library reads as, what breaks its format,
// where it is found, and the help instances made from one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/pm/event_loop.h"
#include "platform/pm/help.h"
#include "platform/pm/help_library.h"
#include "platform/pm/resource.h"
#include "platform/pm/window_record.h"

namespace {

TEST(PmCoreHelpLibrary, ReadsPanelsBlocksLinksAndBooks) {
    // Line ends mix CR LF with LF, and spaces stand around the titles and before "First line". The
    // expectations below hold only if all of these are trimmed.
    const std::string text(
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
    // The link in panel 1 names panel 2, which comes later in the text, so a link can be judged
    // only once the whole text is read.
    EXPECT_TRUE(parse_library(text, nullptr, nullptr)) << "checked only, it holds";
    std::map<ULONG, HelpPanel> panels;
    std::vector<HelpBook> books;
    ASSERT_TRUE(parse_library(text, &panels, &books));
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books[0].file, "talven.inf");
    EXPECT_EQ(books[0].title, "The user's guide");
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[1].title, "Talven");
    EXPECT_EQ(panels[2].title, "Keys");
    // Lines in a row join with one space, so a link split over two lines reads "the keys". The
    // blank line ends the first block. A bare [[2]] takes the title of panel 2 as its words.
    EXPECT_EQ(plain_text(panels[1]),
              "First line goes on, see Keys\n* an item with the keys in it\n");
    // The item is the second block and has three spans: the words before the link, the link, and
    // the words after it. Link 0 marks plain words, which is free to use because no panel may have
    // the number 0.
    const HelpBlock& item = panels[1].blocks[1];
    ASSERT_EQ(item.spans.size(), 3u);
    EXPECT_EQ(item.spans[1].text, "the keys");
    EXPECT_EQ(item.spans[1].link, 2u);
    EXPECT_EQ(item.spans[0].link, 0u);
}

TEST(PmCoreHelpLibrary, WhatBreaksTheFormat) {
    // A number must have digits and be neither 0, negative nor too large, and 99999999999999999999
    // does not even fit in 64 bits. A link must be closed and must name, in digits, a panel of the
    // same text.
    const char* broken[] = {
        "text before any panel\n",      ":panel 0 Zero\n",
        ":panel 70000 Too big\n",       ":panel x Not a number\n",
        ":book talven.inf\n",  // no title
        ":panel 1 A\nsee [[2]]\n",      ":panel 1 A\nsee [[1\n",
        ":panel 1 A\nsee [[one]]\n",    ":panel -3 Negative\n",
        ":panel + No digits\n",         ":panel 99999999999999999999 Huge\n",
        ":panel 1 A\nsee [[123456]]\n",
    };
    for (const char* text : broken) {
        // Both start empty for each text, so nothing read from one can stand in for what the next
        // lacks.
        std::map<ULONG, HelpPanel> panels;
        std::vector<HelpBook> books;
        EXPECT_FALSE(parse_library(text, &panels, &books)) << text;
        EXPECT_FALSE(parse_library(text, nullptr, nullptr)) << text;
    }
    // What a stream's read of a number takes: a sign, leading zeros, and the
    // text after the digits as the title.
    std::map<ULONG, HelpPanel> panels;
    // No space is needed after the number: "+007Seven" is panel 7 with the title "Seven". Books
    // may be left out while the panels are kept.
    ASSERT_TRUE(parse_library(":panel +007Seven\n:panel\t8 Eight\n", &panels, nullptr));
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[7].title, "Seven");
    EXPECT_EQ(panels[8].title, "Eight");
}

TEST(PmCoreHelpLibrary, FoundAlongHelpThenBesideTheProgram) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("pm_core_help_" + std::to_string(::getpid()));
    fs::create_directories(dir / "second");
    // Only the second directory of HELP gets the file, so the search has to go on past the first.
    std::ofstream(dir / "second" / "TALVEN.HLP") << ":panel 1 A\n";
    ::setenv("HELP", (dir.string() + ";" + (dir / "second").string()).c_str(), 1);
    std::string found;
    EXPECT_TRUE(locate_library("talven.hlp", found));  // in any case
    // The path found spells the name as it is on disk, not as it was asked for.
    EXPECT_EQ(found, (dir / "second" / "TALVEN.HLP").string());
    EXPECT_TRUE(locate_library((dir / "second" / "TALVEN.HLP").string(), found));
    // Were a name with a directory also looked up along HELP, this would find the file in
    // "second".
    EXPECT_FALSE(locate_library((dir / "talven.hlp").string(), found));  // a path is taken as it is
    EXPECT_FALSE(locate_library("missing.hlp", found));
    // On Linux /proc/self/exe links to the running program, which gives the expected directory
    // independently of the function tested.
    EXPECT_EQ(executable_directory(), fs::canonical("/proc/self/exe").parent_path().string());
    fs::remove_all(dir);
}

}  // namespace

namespace {

// Help instances stand without Qt too: made from a library, associated with
// a frame whose help table exists, found from any window of it, destroyed.
TEST(PmCoreHelpLibrary, InstancesOfRecords) {
    namespace fs = std::filesystem;
    start_window_thread();
    WinCreateMsgQueue(0, 0);
    // The test before this one builds the same path in the same way, so each removes its directory
    // at the end.
    fs::path dir = fs::temp_directory_path() / ("pm_core_help_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The unnamed streams close at the end of their statements, so both files are complete before
    // a library is read.
    std::ofstream(dir / "good.hlp") << ":panel 1 Talven\nText.\n";
    std::ofstream(dir / "bad.hlp") << "text before any panel\n";
    register_help_table(0, 60, {{1, 1, 0}});
    struct Case {
        std::string library;
        ULONG code;
    };
    // A library that is not there gives the open code. bad.hlp opens but fails to parse, as its
    // text stands before any panel, and gives the read code.
    const Case cases[] = {
        {"", HMERR_OPEN_LIB_FILE},
        {(dir / "missing.hlp").string(), HMERR_OPEN_LIB_FILE},
        {(dir / "bad.hlp").string(), HMERR_READ_LIB_FILE},
    };
    for (const Case& c : cases) {
        HELPINIT init = {};
        init.pszHelpLibraryName = const_cast<char*>(c.library.c_str());
        EXPECT_EQ(WinCreateHelpInstance(0, &init), 0u) << c.library;
        EXPECT_EQ(init.ulReturnCode, c.code) << c.library;
    }
    std::string good = (dir / "good.hlp").string();
    HELPINIT init = {};
    init.pszHelpLibraryName = good.data();
    init.idHelpTable = 60;
    HWND help = WinCreateHelpInstance(0, &init);
    ASSERT_NE(help, 0u);
    EXPECT_EQ(init.ulReturnCode, HMERR_NO_ERROR);
    EXPECT_EQ(help_instances()[help].panels().size(), 1u);

    Window* frame = new_window(WindowKind::frame, HWND_DESKTOP, 0, 1, 0);
    Window* client = new_window(WindowKind::user, frame->hwnd, frame->hwnd, FID_CLIENT, 0);
    EXPECT_TRUE(WinAssociateHelpInstance(help, client->hwnd));
    EXPECT_EQ(WinQueryHelpInstance(client->hwnd), help);
    // Window 0 takes the instance off again, and the frame, not just the client named above, then
    // answers no help.
    EXPECT_TRUE(WinAssociateHelpInstance(help, 0));
    EXPECT_EQ(WinQueryHelpInstance(frame->hwnd), 0u);
    // This changes the instance's own record. The table is looked up when a window is associated,
    // so an instance made with table 60 fails here with 61.
    help_instances()[help].table_id = 61;  // a help table that does not exist
    EXPECT_FALSE(WinAssociateHelpInstance(help, frame->hwnd));
    EXPECT_TRUE(WinDestroyHelpInstance(help));
    EXPECT_FALSE(WinDestroyHelpInstance(help));
    EXPECT_FALSE(WinAssociateHelpInstance(help, frame->hwnd));
    WinDestroyWindow(frame->hwnd);
    fs::remove_all(dir);
}

}  // namespace
