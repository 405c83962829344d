// Help libraries found and read into panels (see help_library.h).
#include "platform/pm/help_library.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/pm/event_loop.h"
#include "platform/pm/help.h"
#include "platform/pm/resource.h"
#include "platform/pm/window_record.h"

namespace {

bool is_file(const std::string& path) {
    // A symbolic link to a regular file counts too, since stat follows links; a directory or a
    // missing path does not.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The name in the directory, exactly or else without regard to case.
bool find_in_dir(const std::string& dir, const std::string& name, std::string& found) {
    // The exact spelling is tried first, so it wins over another file whose name differs only in
    // case and the directory need not be read.
    std::string exact = dir + "/" + name;
    if (is_file(exact)) {
        found = exact;
        return true;
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        return false;
    }
    bool ok = false;
    // With several names that differ only in case, the first one readdir delivers is taken. The
    // loop is left with break, not return, so that closedir still runs.
    while (dirent* e = ::readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0 && is_file(dir + "/" + e->d_name)) {
            found = dir + "/" + e->d_name;
            ok = true;
            break;
        }
    }
    ::closedir(d);
    return ok;
}

// A directory that starts with a slash is taken as a host path as it stands; any other goes
// through the DOS path translation. An empty result means there is no such directory, and
// locate_library skips it.
std::string host_directory(const std::string& dir) {
    if (!dir.empty() && dir[0] == '/') {
        return dir;
    }
    HostPath host;
    return translate_path(dir.c_str(), host) == NO_ERROR ? host.host : std::string();
}

constexpr std::string_view blanks = " \t";
// What a number's read skips before it: any white space.
constexpr std::string_view white = " \t\n\v\f\r";

std::string_view trim(std::string_view s) {
    size_t begin = s.find_first_not_of(blanks);
    if (begin == std::string_view::npos) {
        return {};
    }
    size_t end = s.find_last_not_of(blanks);
    return s.substr(begin, end - begin + 1);
}

std::string_view skip_white(std::string_view s) {
    size_t begin = s.find_first_not_of(white);
    return begin == std::string_view::npos ? std::string_view() : s.substr(begin);
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// A block as the library writes it, links still in their markup.
struct WrittenBlock {
    // The text is owned, not a view, because parse_library joins continuation lines to it.
    bool list_item;
    std::string text;
};
struct WrittenPanel {
    // A view into the text given to parse_library, so a WrittenPanel must not outlive that text;
    // the title is copied when the HelpPanel is filled.
    std::string_view title;
    std::vector<WrittenBlock> blocks;
};
using WrittenPanels = std::map<ULONG, WrittenPanel>;

// Cuts text into plain runs and the links written [[ID]] or [[ID|TEXT]],
// appended to spans when spans is given; false when a link is not closed or
// names no panel of the library.
bool read_links(std::string_view text, const WrittenPanels& panels, std::vector<HelpSpan>* spans) {
    size_t at = 0;
    for (;;) {
        size_t open = text.find("[[", at);
        if (open == std::string_view::npos) {
            // Text after the last link becomes a final plain run. A link value of 0 marks a plain
            // run, which works because parse_library accepts no panel with id 0.
            if (spans && at < text.size()) {
                spans->push_back(HelpSpan{std::string(text.substr(at)), 0, {}});
            }
            return true;
        }
        size_t close = text.find("]]", open + 2);
        if (close == std::string_view::npos) {
            return false;
        }
        if (spans && open > at) {
            spans->push_back(HelpSpan{std::string(text.substr(at, open - at)), 0, {}});
        }
        std::string_view inside = text.substr(open + 2, close - open - 2);
        size_t bar = inside.find('|');
        // Without a bar, substr(0, npos) gives the whole inside. "[[12|the index]]" yields id 12
        // shown as "the index"; "[[12]]" and "[[12| ]]" leave shown empty, and the target's title
        // is used below.
        std::string_view id_text = trim(inside.substr(0, bar));
        std::string_view shown =
            bar == std::string_view::npos ? std::string_view() : trim(inside.substr(bar + 1));
        // At most five digits keep the sum below small: 99999 at worst, which the lookup then
        // rejects, as ids end at 65535. Leading zeros are accepted, so "007" leads to panel 7.
        if (id_text.empty() || id_text.size() > 5 ||
            id_text.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        ULONG id = 0;
        for (char digit : id_text) {
            id = id * 10 + static_cast<ULONG>(digit - '0');
        }
        auto target = panels.find(id);
        if (target == panels.end()) {
            return false;
        }
        if (spans) {
            spans->push_back(HelpSpan{
                std::string(shown.empty() ? target->second.title : shown), target->first, {}});
        }
        at = close + 2;
    }
}

// The id of a ":panel" line's rest, read as a stream reads a long (white
// space, a sign, digits), and the text after it; false without a number.
bool read_panel_id(std::string_view rest, long& id, std::string_view& after) {
    rest = skip_white(rest);
    size_t at = 0;
    bool negative = false;
    if (at < rest.size() && (rest[at] == '+' || rest[at] == '-')) {
        negative = rest[at] == '-';
        ++at;
    }
    // Remembers where the digits start, so that a lone sign or no number at all is told from a
    // real 0.
    size_t digits = at;
    long value = 0;
    while (at < rest.size() && rest[at] >= '0' && rest[at] <= '9') {
        // The test comes before the multiplication, so value stays below 10485760. For "99999999"
        // it stands at 9999999 before the last digit, which is above 1048575, and the read fails.
        // A smaller number out of range, such as 70000 or -3, is returned and left to the caller
        // to refuse.
        if (value > 0xFFFFF) {
            return false;  // far past any id: the stream's read would overflow
        }
        value = value * 10 + (rest[at] - '0');
        ++at;
    }
    if (at == digits) {
        return false;
    }
    id = negative ? -value : value;
    after = rest.substr(at);
    return true;
}

}  // namespace

std::string executable_directory() {
    char buffer[4096];
    // readlink writes no terminating zero, so the string is built from the length it returns.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return "";
    }
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

bool locate_library(const std::string& name, std::string& found) {
    return locate_library(name, found, executable_directory());
}

bool locate_library(const std::string& name, std::string& found, const std::string& beside) {
    if (name.find_first_of("/\\:") != std::string::npos) {
        if (name[0] == '/') {
            found = name;
            return is_file(found);
        }
        HostPath host;
        if (translate_path(name.c_str(), host) == NO_ERROR && host.exists && is_file(host.host)) {
            found = host.host;
            return true;
        }
        return false;
    }
    // Without HELP the system's own help directory stands in for it, where
    // installers put help libraries by default.
    const char* help = std::getenv("HELP");
    std::stringstream dirs(help ? help : "C:\\OS2\\APPS\\HELP");
    std::string dir;
    while (std::getline(dirs, dir, ';')) {
        std::string host = host_directory(dir);
        if (!host.empty() && find_in_dir(host, name, found)) {
            return true;
        }
    }
    return !beside.empty() && find_in_dir(beside, name, found);
}

// Links are read once every panel is known, since a link may lead to a later
// panel.
bool parse_library(std::string_view text, std::map<ULONG, HelpPanel>* panels,
                   std::vector<HelpBook>* books) {
    // The first pass collects panels and blocks here with links unread; the second checks each
    // link against it and fills panels. With null outputs the call only checks the text. On false,
    // outputs that were given may already hold part of the library.
    WrittenPanels written;
    std::vector<WrittenBlock>* blocks = nullptr;
    bool in_paragraph = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        // When the last line has no newline, this goes one past the end of the text, which ends
        // the loop.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Only a semicolon in the first column makes a comment. The line leaves in_paragraph
        // alone, so a paragraph goes on after it instead of being split.
        if (starts_with(line, ";")) {
            continue;
        }
        if (starts_with(line, ":book ")) {
            std::string_view fields = skip_white(line.substr(6));
            // The file name ends at the first white space, and the rest is the title: ":book
            // guide.txt User Guide" gives "guide.txt" and "User Guide". The min turns npos into
            // the length when nothing follows the name, and the empty title is then refused.
            size_t file_end = std::min(fields.find_first_of(white), fields.size());
            std::string_view file = fields.substr(0, file_end);
            std::string_view title = trim(fields.substr(file_end));
            if (file.empty() || title.empty()) {
                return false;
            }
            if (books) {
                books->push_back(HelpBook{std::string(file), std::string(title)});
            }
            continue;
        }
        if (starts_with(line, ":panel")) {
            long id = -1;
            std::string_view title;
            // Id 0 is refused because it has meanings of its own: a span without a link, and the
            // panel on using help in HM_DISPLAY_HELP.
            if (!read_panel_id(line.substr(6), id, title) || id <= 0 || id > 0xFFFF) {
                return false;
            }
            // A second panel with the same id replaces the first, title and blocks. The blocks
            // pointer stays valid while more panels are added, since a std::map does not move its
            // elements.
            WrittenPanel& panel = written[static_cast<ULONG>(id)];
            panel = {trim(title), {}};
            blocks = &panel.blocks;
            in_paragraph = false;
            continue;
        }
        std::string_view words = trim(line);
        if (words.empty()) {
            in_paragraph = false;
            continue;
        }
        // Text before the first panel has nowhere to go, so the library counts as damaged;
        // comments, blank lines and books may stand there.
        if (!blocks) {
            return false;
        }
        // The line is already trimmed, so an indented item counts, while an asterisk with nothing
        // after it is plain text. Lines that follow without a blank one are joined to the item.
        if (starts_with(words, "* ")) {
            blocks->push_back(WrittenBlock{true, std::string(trim(words.substr(2)))});
            in_paragraph = true;
        } else if (in_paragraph) {
            // in_paragraph is set only after a block was pushed and cleared at each new panel, so
            // back() has a block to return here.
            std::string& joined = blocks->back().text;
            joined += ' ';
            joined += words;
        } else {
            blocks->push_back(WrittenBlock{false, std::string(words)});
            in_paragraph = true;
        }
    }
    for (const auto& [id, panel] : written) {
        HelpPanel* read = nullptr;
        if (panels) {
            read = &(*panels)[id];
            read->title = std::string(panel.title);
            read->blocks.reserve(panel.blocks.size());
        }
        for (const WrittenBlock& b : panel.blocks) {
            std::vector<HelpSpan>* spans = nullptr;
            if (read) {
                read->blocks.push_back(HelpBlock{b.list_item, {}});
                // Points into the block just pushed and is used before the next push_back, which
                // could move the blocks.
                spans = &read->blocks.back().spans;
            }
            if (!read_links(b.text, written, spans)) {
                return false;
            }
        }
    }
    return true;
}

// Joins the shown text of the spans, so links appear without their markup.
std::string block_text(const HelpBlock& block) {
    std::string out;
    for (const HelpSpan& s : block.spans) {
        out += s.text;
    }
    return out;
}

// One line for each block, without the title; search_panel therefore puts the title in front
// itself.
std::string plain_text(const HelpPanel& panel) {
    std::string out;
    for (const HelpBlock& b : panel.blocks) {
        out += (b.list_item ? "* " : "") + block_text(b) + "\n";
    }
    return out;
}

// ---- Help instances ------------------------------------------------------------

namespace {
// The proc is copied into each help window at its creation, so set_help_shown must come before
// WinCreateHelpInstance; delete_window is looked up when an instance is destroyed.
HelpShown shown_by;
}  // namespace

void set_help_shown(const HelpShown& given) {
    shown_by = given;
}

const HelpShown& help_shown() {
    return shown_by;
}

std::map<HWND, HelpInstance>& help_instances() {
    // Built on the first call, so the reference that help.cpp takes during static initialization
    // works in whatever order the files are initialized. References to instances stay valid while
    // others are added or erased.
    static std::map<HWND, HelpInstance> instances;
    return instances;
}

HelpInstance* instance_of_frame(HWND frame, HWND* help_hwnd) {
    for (auto& [hwnd, h] : help_instances()) {
        // A detached instance has frame 0, so a search for 0 must match none. A book shares the
        // frame of the instance that opened it; among several matches the lowest handle is
        // returned.
        if (h.frame == frame && frame != 0) {
            if (help_hwnd) {
                *help_hwnd = hwnd;
            }
            return &h;
        }
    }
    return nullptr;
}

const std::map<ULONG, HelpPanel>& HelpInstance::panels() const {
    read_library();
    return panels_;
}

const std::vector<HelpBook>& HelpInstance::books() const {
    read_library();
    return books_;
}

void HelpInstance::read_library() const {
    if (!library_read_) {
        // The result is not looked at, because WinCreateHelpInstance accepted the same text
        // before. The panels are built at the first call of panels() or books(), not at creation.
        library_read_ = true;
        parse_library(library, &panels_, &books_);
    }
}
