// Inside the window layer: help libraries (the text format of HELPFORMAT.md)
// found and read into panels, without Qt. Not for use outside platform/pm.
#pragma once

#include <istream>
#include <map>
#include <string>
#include <vector>

#include "platform/os2types.h"

// A run of a block's text: plain, or a link to a panel of the library.
struct HelpSpan {
    std::string text;
    ULONG link = 0;    // 0: plain text; otherwise the panel it leads to
    std::string book;  // a link to another library (a book) by its file name
};
struct HelpBlock {
    bool list_item;
    std::vector<HelpSpan> spans;
};
struct HelpPanel {
    std::string title;
    std::vector<HelpBlock> blocks;
};

// Another library that a library names as a book of its own: its file name
// and title. The help index lists them; choosing one opens it.
struct HelpBook {
    std::string file;
    std::string title;
};

// Finds the library along HELP (';'-separated), then beside the executable;
// a name with a directory part is taken as it is.
bool locate_library(const std::string& name, std::string& found);
// The directory of the running program, or "" when it cannot be read.
std::string executable_directory();
// Reads the library; false when a line breaks the format.
bool parse_library(std::istream& in, std::map<ULONG, HelpPanel>& panels,
                   std::vector<HelpBook>& books);
// A block's text, and a panel's (list items marked "* "), without links.
std::string block_text(const HelpBlock& block);
std::string plain_text(const HelpPanel& panel);
