// Help libraries found and read into panels (see help_library.h).
#include "platform/pm/help_library.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/dos/drives.h"
#include "platform/pm/help.h"
#include "platform/pm/message_queue.h"
#include "platform/pm/resource.h"
#include "platform/pm/window_table.h"

namespace {

bool is_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The name in the directory, exactly or else without regard to case.
bool find_in_dir(const std::string& dir, const std::string& name, std::string& found) {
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

std::string host_directory(const std::string& dir) {
    if (!dir.empty() && dir[0] == '/') {
        return dir;
    }
    HostPath host;
    return translate_path(dir.c_str(), host) == NO_ERROR ? host.host : std::string();
}

std::string trim(const std::string& s) {
    size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return "";
    }
    size_t end = s.find_last_not_of(" \t");
    return s.substr(begin, end - begin + 1);
}

// A block as the library writes it, links still in their markup.
struct WrittenBlock {
    bool list_item;
    std::string text;
};
using WrittenPanels = std::map<ULONG, std::pair<std::string, std::vector<WrittenBlock>>>;

// Cuts text into plain runs and the links written [[ID]] or [[ID|TEXT]];
// false when a link is not closed or names no panel of the library.
bool read_links(const std::string& text, const WrittenPanels& panels,
                std::vector<HelpSpan>& spans) {
    size_t at = 0;
    for (;;) {
        size_t open = text.find("[[", at);
        if (open == std::string::npos) {
            if (at < text.size()) {
                spans.push_back(HelpSpan{text.substr(at), 0, {}});
            }
            return true;
        }
        size_t close = text.find("]]", open + 2);
        if (close == std::string::npos) {
            return false;
        }
        if (open > at) {
            spans.push_back(HelpSpan{text.substr(at, open - at), 0, {}});
        }
        std::string inside = text.substr(open + 2, close - open - 2);
        size_t bar = inside.find('|');
        std::string id_text = trim(inside.substr(0, bar));
        std::string shown = bar == std::string::npos ? "" : trim(inside.substr(bar + 1));
        if (id_text.empty() || id_text.size() > 5 ||
            id_text.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        auto target = panels.find(static_cast<ULONG>(std::stoul(id_text)));
        if (target == panels.end()) {
            return false;
        }
        spans.push_back(HelpSpan{shown.empty() ? target->second.first : shown, target->first, {}});
        at = close + 2;
    }
}

}  // namespace

std::string executable_directory() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return "";
    }
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

bool locate_library(const std::string& name, std::string& found) {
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
    if (const char* help = std::getenv("HELP")) {
        std::stringstream dirs(help);
        std::string dir;
        while (std::getline(dirs, dir, ';')) {
            std::string host = host_directory(dir);
            if (!host.empty() && find_in_dir(host, name, found)) {
                return true;
            }
        }
    }
    std::string beside = executable_directory();
    return !beside.empty() && find_in_dir(beside, name, found);
}

// Links are read once every panel is known, since a link may lead to a later
// panel.
bool parse_library(std::istream& in, std::map<ULONG, HelpPanel>& panels,
                   std::vector<HelpBook>& books) {
    WrittenPanels written;
    std::string line;
    std::vector<WrittenBlock>* blocks = nullptr;
    bool in_paragraph = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind(";", 0) == 0) {
            continue;
        }
        if (line.rfind(":book ", 0) == 0) {
            std::istringstream fields(line.substr(6));
            HelpBook book;
            fields >> book.file;
            std::getline(fields, book.title);
            book.title = trim(book.title);
            if (book.file.empty() || book.title.empty()) {
                return false;
            }
            books.push_back(book);
            continue;
        }
        if (line.rfind(":panel", 0) == 0) {
            std::istringstream fields(line.substr(6));
            long id = -1;
            fields >> id;
            if (!fields || id <= 0 || id > 0xFFFF) {
                return false;
            }
            std::string title;
            std::getline(fields, title);
            auto& panel = written[static_cast<ULONG>(id)];
            panel = {trim(title), {}};
            blocks = &panel.second;
            in_paragraph = false;
            continue;
        }
        std::string text = trim(line);
        if (text.empty()) {
            in_paragraph = false;
            continue;
        }
        if (!blocks) {
            return false;
        }
        if (text.rfind("* ", 0) == 0) {
            blocks->push_back(WrittenBlock{true, trim(text.substr(2))});
            in_paragraph = true;
        } else if (in_paragraph) {
            blocks->back().text += " " + text;
        } else {
            blocks->push_back(WrittenBlock{false, text});
            in_paragraph = true;
        }
    }
    for (const auto& [id, panel] : written) {
        HelpPanel& read = panels[id];
        read.title = panel.first;
        for (const WrittenBlock& b : panel.second) {
            read.blocks.push_back(HelpBlock{b.list_item, {}});
            if (!read_links(b.text, written, read.blocks.back().spans)) {
                return false;
            }
        }
    }
    return true;
}

std::string block_text(const HelpBlock& block) {
    std::string out;
    for (const HelpSpan& s : block.spans) {
        out += s.text;
    }
    return out;
}

std::string plain_text(const HelpPanel& panel) {
    std::string out;
    for (const HelpBlock& b : panel.blocks) {
        out += (b.list_item ? "* " : "") + block_text(b) + "\n";
    }
    return out;
}

// ---- Help instances ------------------------------------------------------------

namespace {
HelpShown shown_by;
}  // namespace

void set_help_shown(const HelpShown& given) {
    shown_by = given;
}

std::map<HWND, HelpInstance>& help_instances() {
    static std::map<HWND, HelpInstance> instances;
    return instances;
}

HelpInstance* instance_of_frame(HWND frame, HWND* help_hwnd) {
    for (auto& [hwnd, h] : help_instances()) {
        if (h.frame == frame && frame != 0) {
            if (help_hwnd) {
                *help_hwnd = hwnd;
            }
            return &h;
        }
    }
    return nullptr;
}

HWND WinCreateHelpInstance(HAB /*hab*/, HELPINIT* phinit) {
    if (!phinit || !on_gui_thread()) {
        return 0;
    }
    std::string path;
    std::string name = phinit->pszHelpLibraryName ? phinit->pszHelpLibraryName : "";
    if (name.empty() || !locate_library(name, path)) {
        phinit->ulReturnCode = HMERR_OPEN_LIB_FILE;
        return 0;
    }
    std::ifstream in(path, std::ios::binary);
    HelpInstance h;
    if (!in || !parse_library(in, h.panels, h.books)) {
        phinit->ulReturnCode = HMERR_READ_LIB_FILE;
        return 0;
    }
    h.window_title = phinit->pszHelpWindowTitle ? phinit->pszHelpWindowTitle : "";
    h.show_ids = phinit->fShowPanelId == CMIC_SHOW_PANEL_ID;
    h.table_module = phinit->hmodHelpTableModule;
    h.table_id = phinit->idHelpTable;
    Window* w = new_window(WindowKind::help, HWND_OBJECT, 0, 0, 0);
    w->proc = shown_by.proc;
    help_instances()[w->hwnd] = std::move(h);
    phinit->ulReturnCode = HMERR_NO_ERROR;
    return w->hwnd;
}

BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp) {
    auto it = help_instances().find(hwndHelpInstance);
    if (it == help_instances().end()) {
        return FALSE;
    }
    HelpInstance& h = it->second;
    if (hwndApp == 0) {
        h.frame = 0;
        return TRUE;
    }
    Window* frame = frame_of(find_window(hwndApp));
    if (!frame || !find_help_table_resource(h.table_module, h.table_id)) {
        return FALSE;
    }
    h.frame = frame->hwnd;
    return TRUE;
}

BOOL WinDestroyHelpInstance(HWND hwndHelpInstance) {
    auto it = help_instances().find(hwndHelpInstance);
    if (it == help_instances().end()) {
        return FALSE;
    }
    if (it->second.window && shown_by.delete_window) {
        shown_by.delete_window(it->second.window);
    }
    help_instances().erase(it);
    WinDestroyWindow(hwndHelpInstance);
    return TRUE;
}

HWND WinQueryHelpInstance(HWND hwndApp) {
    Window* frame = frame_of(find_window(hwndApp));
    HWND help = 0;
    return frame && instance_of_frame(frame->hwnd, &help) ? help : 0;
}
