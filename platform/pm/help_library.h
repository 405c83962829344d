// Inside the window layer: help libraries (the text format of HELPFORMAT.md)
// found and read into panels, without Qt. Not for use outside platform/pm.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os2types.h"
#include "platform/pm/window.h"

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

// Finds the library along HELP (';'-separated; unset: C:\OS2\APPS\HELP),
// then beside the executable; a name with a directory part is taken as it is.
bool locate_library(const std::string& name, std::string& found);
// The same search with beside as the program's directory.
bool locate_library(const std::string& name, std::string& found, const std::string& beside);
// The directory of the running program, or "" when it cannot be read.
std::string executable_directory();
// Reads the library's text into panels and books, or only checks it when
// they are null; false when a line breaks the format.
bool parse_library(std::string_view text, std::map<ULONG, HelpPanel>* panels,
                   std::vector<HelpBook>* books);
// A block's text, and a panel's (list items marked "* "), without links.
std::string block_text(const HelpBlock& block);
std::string plain_text(const HelpPanel& panel);

// What the help window shows: a panel of the library, or one that the help
// manager makes itself.
enum class PageKind { panel, using_help, index, contents, search };
struct HelpPage {
    explicit HelpPage(PageKind page_kind, ULONG panel_id = 0, std::string search_words = {})
        : kind(page_kind), panel(panel_id), words(std::move(search_words)) {}
    bool operator==(const HelpPage&) const = default;

    PageKind kind;
    ULONG panel;        // PageKind::panel
    std::string words;  // PageKind::search
};

class HelpWindow;  // the help window that shows an instance, on the Qt side

// A help instance: its library's panels, the program's help table and the
// frame it is associated with, and what its window has shown.
struct HelpInstance {
    // The library's text, checked when the instance was made; its panels and
    // books are read from it the first time they are asked for, so a run
    // that never shows help spends nothing on them.
    std::string library;
    const std::map<ULONG, HelpPanel>& panels() const;
    const std::vector<HelpBook>& books() const;
    std::string window_title;
    bool show_ids = false;
    HMODULE table_module = 0;
    ULONG table_id = 0;
    HWND frame = 0;
    // For a book: the instance whose window it was opened from (0: none).
    HWND opened_from = 0;
    HelpWindow* window = nullptr;
    // The pages shown, oldest first; Back and Forward move through them.
    std::vector<HelpPage> history;
    std::size_t current = 0;

private:
    void read_library() const;
    mutable bool library_read_ = false;
    mutable std::map<ULONG, HelpPanel> panels_;
    mutable std::vector<HelpBook> books_;
};

// The help instances by their windows' handles; the instance of a frame.
std::map<HWND, HelpInstance>& help_instances();
HelpInstance* instance_of_frame(HWND frame, HWND* help_hwnd);
// What the layer that shows windows gives for help instances: the
// procedure that shows their panels, and a help window deleted.
struct HelpShown {
    PFNWP proc = nullptr;
    void (*delete_window)(HelpWindow* window) = nullptr;
};
void set_help_shown(const HelpShown& given);
const HelpShown& help_shown();
