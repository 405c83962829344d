// Help instances made from help libraries, associated with frames and
// destroyed (see help.h); the libraries themselves are help_library.cpp's.
#include "platform/pm/help.h"

#include "platform/dos/files.h"
#include "platform/pm/event_loop.h"
#include "platform/pm/help_library.h"
#include "platform/pm/resource.h"
#include "platform/pm/window_record.h"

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
    HelpInstance h;
    if (!read_whole_file(path, h.library) || !parse_library(h.library, nullptr, nullptr)) {
        phinit->ulReturnCode = HMERR_READ_LIB_FILE;
        return 0;
    }
    h.window_title = phinit->pszHelpWindowTitle ? phinit->pszHelpWindowTitle : "";
    h.show_ids = phinit->fShowPanelId == CMIC_SHOW_PANEL_ID;
    h.table_module = phinit->hmodHelpTableModule;
    h.table_id = phinit->idHelpTable;
    Window* w = new_window(WindowKind::help, HWND_OBJECT, 0, 0, 0);
    w->proc = help_shown().proc;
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
    if (it->second.window && help_shown().delete_window) {
        help_shown().delete_window(it->second.window);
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
