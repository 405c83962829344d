// The help manager. A help instance holds the panels of its library (the
// text format of HELPFORMAT.md), the help table of the program and the frame
// it is associated with; it shows panels in a window of its own with a
// QTextBrowser. The instance is a window, so the program talks to it with
// WinSendMsg and the HM_* messages.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/dos/drives.h"
#include "platform/pm/bridge.h"
#include "platform/pm/help.h"
#include "platform/pm/resource.h"
#include "platform/pm/testing.h"

namespace {

struct HelpBlock {
    bool list_item;
    std::string text;
};
struct HelpPanel {
    std::string title;
    std::vector<HelpBlock> blocks;
};

struct HelpInstance {
    std::map<ULONG, HelpPanel> panels;
    std::string window_title;
    bool show_ids = false;
    HMODULE table_module = 0;
    ULONG table_id = 0;
    HWND frame = 0;
    QTextBrowser* browser = nullptr;
};

std::map<HWND, HelpInstance> instances;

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

std::string executable_directory() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return "";
    }
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

// Along HELP (';'-separated), then beside the executable. A name with a
// directory part is taken as it is.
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

std::string trim(const std::string& s) {
    size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return "";
    }
    size_t end = s.find_last_not_of(" \t");
    return s.substr(begin, end - begin + 1);
}

// Reads the library; false when a line breaks the format.
bool parse_library(std::istream& in, std::map<ULONG, HelpPanel>& panels) {
    std::string line;
    HelpPanel* panel = nullptr;
    bool in_paragraph = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind(";", 0) == 0) {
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
            panel = &panels[static_cast<ULONG>(id)];
            *panel = HelpPanel{trim(title), {}};
            in_paragraph = false;
            continue;
        }
        std::string text = trim(line);
        if (text.empty()) {
            in_paragraph = false;
            continue;
        }
        if (!panel) {
            return false;
        }
        if (text.rfind("* ", 0) == 0) {
            panel->blocks.push_back(HelpBlock{true, trim(text.substr(2))});
            in_paragraph = true;
        } else if (in_paragraph) {
            panel->blocks.back().text += " " + text;
        } else {
            panel->blocks.push_back(HelpBlock{false, text});
            in_paragraph = true;
        }
    }
    return true;
}

QString html_escape(const std::string& text) {
    return from_bytes(text).toHtmlEscaped();
}

std::string plain_text(const HelpPanel& panel) {
    std::string out;
    for (const HelpBlock& b : panel.blocks) {
        out += (b.list_item ? "* " : "") + b.text + "\n";
    }
    return out;
}

HelpPanel using_help_panel() {
    return HelpPanel{
        "Using help",
        {{false, "Choose a topic from the index or press F1 on a menu item to read about it."},
         {true, "Help index lists every panel of the library by title."},
         {true, "General help describes the window you are working in."},
         {true, "Keys help lists the keys of the program."}}};
}

HelpPanel index_panel(const HelpInstance& h) {
    HelpPanel index{"Help index", {}};
    std::vector<std::string> titles;
    for (const auto& [id, panel] : h.panels) {
        titles.push_back(panel.title);
    }
    std::sort(titles.begin(), titles.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    for (const std::string& t : titles) {
        index.blocks.push_back(HelpBlock{true, t});
    }
    return index;
}

void show_panel(HWND hwnd, HelpInstance& h, ULONG id, const HelpPanel& panel) {
    if (!h.browser) {
        h.browser = new QTextBrowser;
        h.browser->resize(480, 360);
    }
    QString html =
        QStringLiteral("<h2>%1%2</h2>")
            .arg(h.show_ids && id ? QString::number(id) + QStringLiteral(" ") : QString())
            .arg(html_escape(panel.title));
    bool in_list = false;
    for (const HelpBlock& b : panel.blocks) {
        if (b.list_item && !in_list) {
            html += QStringLiteral("<ul>");
        } else if (!b.list_item && in_list) {
            html += QStringLiteral("</ul>");
        }
        in_list = b.list_item;
        html += b.list_item ? QStringLiteral("<li>%1</li>").arg(html_escape(b.text))
                            : QStringLiteral("<p>%1</p>").arg(html_escape(b.text));
    }
    if (in_list) {
        html += QStringLiteral("</ul>");
    }
    h.browser->setWindowTitle(from_bytes(h.window_title));
    h.browser->setHtml(html);
    h.browser->show();
    h.browser->raise();
    record_help(id, panel.title, h.window_title, plain_text(panel));
    (void)hwnd;
}

MRESULT display(HWND hwnd, HelpInstance& h, ULONG id) {
    if (id == 0) {
        show_panel(hwnd, h, 0, using_help_panel());
        return MRFROMLONG(HMERR_NO_ERROR);
    }
    auto it = h.panels.find(id);
    if (it == h.panels.end()) {
        if (h.frame) {
            WinSendMsg(h.frame, HM_ERROR, MPFROMLONG(HMERR_INVALID_PANEL), nullptr);
        }
        return MRFROMLONG(HMERR_INVALID_PANEL);
    }
    show_panel(hwnd, h, id, it->second);
    return MRFROMLONG(HMERR_NO_ERROR);
}

const HelpTableEntry* table_entry(const HelpInstance& h) {
    const HelpTable* table = find_help_table_resource(h.table_module, h.table_id);
    Window* frame = find_window(h.frame);
    if (!table || !frame) {
        return nullptr;
    }
    for (const HelpTableEntry& e : *table) {
        if (e.window_id == frame->id) {
            return &e;
        }
    }
    return nullptr;
}

HWND client_or_frame(HWND frame) {
    HWND client = WinWindowFromID(frame, FID_CLIENT);
    return client ? client : frame;
}

HelpInstance* instance_of_frame(HWND frame, HWND* help_hwnd) {
    for (auto& [hwnd, h] : instances) {
        if (h.frame == frame && frame != 0) {
            if (help_hwnd) {
                *help_hwnd = hwnd;
            }
            return &h;
        }
    }
    return nullptr;
}

}  // namespace

MRESULT help_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto it = instances.find(hwnd);
    if (it == instances.end()) {
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    HelpInstance& h = it->second;
    switch (msg) {
        case HM_DISPLAY_HELP:
            return display(hwnd, h, LONGFROMMP(mp1));
        case HM_HELP_INDEX:
            show_panel(hwnd, h, 0, index_panel(h));
            return MRFROMLONG(HMERR_NO_ERROR);
        case HM_HELP_CONTENTS: {
            HelpPanel contents{"Contents", {}};
            for (const auto& [id, panel] : h.panels) {
                contents.blocks.push_back(HelpBlock{true, panel.title});
            }
            show_panel(hwnd, h, 0, contents);
            return MRFROMLONG(HMERR_NO_ERROR);
        }
        case HM_EXT_HELP: {
            const HelpTableEntry* entry = table_entry(h);
            return entry ? display(hwnd, h, entry->extended_panel)
                         : MRFROMLONG(HMERR_NO_HELP_TABLE);
        }
        case HM_KEYS_HELP: {
            if (!h.frame) {
                return MRFROMLONG(HMERR_NO_HELP_TABLE);
            }
            ULONG panel = LONGFROMMR(
                WinSendMsg(client_or_frame(h.frame), HM_QUERY_KEYS_HELP, nullptr, nullptr));
            return display(hwnd, h, panel & 0xFFFF);
        }
        case HM_DISMISS_WINDOW:
            if (h.browser) {
                h.browser->hide();
            }
            return MRFROMLONG(HMERR_NO_ERROR);
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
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
    if (!in || !parse_library(in, h.panels)) {
        phinit->ulReturnCode = HMERR_READ_LIB_FILE;
        return 0;
    }
    h.window_title = phinit->pszHelpWindowTitle ? phinit->pszHelpWindowTitle : "";
    h.show_ids = phinit->fShowPanelId == CMIC_SHOW_PANEL_ID;
    h.table_module = phinit->hmodHelpTableModule;
    h.table_id = phinit->idHelpTable;
    Window* w = new_window(WindowKind::help, HWND_OBJECT, 0, 0, 0);
    w->proc = help_proc;
    instances[w->hwnd] = std::move(h);
    phinit->ulReturnCode = HMERR_NO_ERROR;
    return w->hwnd;
}

BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp) {
    auto it = instances.find(hwndHelpInstance);
    if (it == instances.end()) {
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
    auto it = instances.find(hwndHelpInstance);
    if (it == instances.end()) {
        return FALSE;
    }
    delete it->second.browser;
    instances.erase(it);
    WinDestroyWindow(hwndHelpInstance);
    return TRUE;
}

HWND WinQueryHelpInstance(HWND hwndApp) {
    Window* frame = frame_of(find_window(hwndApp));
    HWND help = 0;
    return frame && instance_of_frame(frame->hwnd, &help) ? help : 0;
}

// F1 on a menu item: its panel from the frame's help subtable, or else the
// window is asked (HM_HELPSUBITEM_NOT_FOUND); unanswered, extended help shows.
void help_for_menu_key(Window* menu_window, USHORT item) {
    Window* frame = find_window(menu_window->owner);
    HWND help_hwnd = 0;
    HelpInstance* h = frame ? instance_of_frame(frame->hwnd, &help_hwnd) : nullptr;
    if (!h) {
        return;
    }
    if (const HelpTableEntry* entry = table_entry(*h)) {
        if (const HelpSubtable* sub =
                find_help_subtable_resource(h->table_module, entry->subtable_id)) {
            for (const HelpSubtableEntry& e : *sub) {
                if (e.item == item) {
                    display(help_hwnd, *h, e.panel);
                    return;
                }
            }
        }
    }
    MRESULT handled = WinSendMsg(client_or_frame(frame->hwnd), HM_HELPSUBITEM_NOT_FOUND,
                                 MPFROMSHORT(HM_MENU), MPFROM2SHORT(menu_window->submenu_of, item));
    if (!LONGFROMMR(handled)) {
        WinSendMsg(help_hwnd, HM_EXT_HELP, nullptr, nullptr);
    }
}

void help_for_frame_key(Window* frame) {
    HWND help_hwnd = 0;
    if (instance_of_frame(frame->hwnd, &help_hwnd)) {
        WinSendMsg(help_hwnd, HM_EXT_HELP, nullptr, nullptr);
    }
}
