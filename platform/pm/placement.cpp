// Frames, and the visibility, enabling, focus, positions and painting
// requests of windows.
// The layer that shows windows answers them from its widgets; without it the
// records answer: a window keeps the place and size code gave it, a frame's
// client fills the frame, and nothing is painted.
#include "platform/pm/placement.h"

#include <algorithm>

#include "platform/pm/resource.h"

#include "platform/pm/event_loop.h"
#include "platform/pm/window_record.h"

namespace {

// Each hook is tested on its own before it is called, so one left empty falls back to the records.
Placement placed_by;
// May hold the handle of a window destroyed since, so WinQueryFocus looks it up before returning
// it.
HWND focus_window = 0;

// The screen of a run that shows nothing: the size Qt's minimal platform
// reports, so positions derived from it stay what they were.
constexpr LONG screen_cx = 240;
constexpr LONG screen_cy = 320;

// Parents at which a climb through the window tree stops.
bool is_top(HWND parent) {
    return parent == HWND_DESKTOP || parent == HWND_OBJECT || parent == 0;
}

// A window's bottom-left corner on the screen; false when it or a parent is gone.
bool origin_on_screen(HWND hwnd, POINTL& origin) {
    // Adds up the offsets on the way to the top: a child at (10, 20) in a frame at (30, 40) gives
    // (40, 60). When the result is false, origin may hold a partial sum and must not be used.
    origin = POINTL{0, 0};
    if (hwnd == HWND_DESKTOP) {
        return true;
    }
    Window* w = find_window(hwnd);
    while (w) {
        origin.x += w->x;
        origin.y += w->y;
        if (is_top(w->parent)) {
            return true;
        }
        w = find_window(w->parent);
    }
    return false;
}

// Showing and enabling as records: a window's own flag (flag: visible or
// enabled), and whether it and every window above it have it up.
BOOL set_flag(HWND hwnd, bool Window::*flag, BOOL up) {
    // The result tells whether the window exists, not what the flag was before. Windows below keep
    // their own flags.
    std::lock_guard<std::recursive_mutex> guard(window_table_lock());
    Window* w = find_window(hwnd);
    if (!w) {
        return FALSE;
    }
    w->*flag = up != FALSE;
    return TRUE;
}

// Starts with the window's own flag and stops at the first one that is down. Unlike in
// origin_on_screen, a parent missing from the table ends the climb as the top does.
BOOL flag_up_to_top(HWND hwnd, bool Window::*flag) {
    std::lock_guard<std::recursive_mutex> guard(window_table_lock());
    Window* w = find_window(hwnd);
    if (!w) {
        return FALSE;
    }
    for (; w; w = is_top(w->parent) ? nullptr : find_window(w->parent)) {
        if (!(w->*flag)) {
            return FALSE;
        }
    }
    return TRUE;
}

}  // namespace

// Replaces the whole set of hooks; nothing of an earlier one is merged in.
void set_placement(const Placement& given) {
    placed_by = given;
}

// ---- Frames ----------------------------------------------------------------

Window* client_of(Window* frame) {
    // Looks at direct children only and finds the client by its id, so a frame created without a
    // client class gives null and callers must allow for that.
    for (Window* child : children_of(frame->hwnd)) {
        if (child->id == FID_CLIENT) {
            return child;
        }
    }
    return nullptr;
}

void lay_out_frame(Window* frame) {
    if (presentation().layout_frame) {
        presentation().layout_frame(frame);
    } else if (Window* client = client_of(frame)) {
        // The client sits at the frame's own origin, and a negative frame size is clamped to 0 for
        // it. The record is complete before notify_size runs, so a handler that queries the size
        // sees the new one.
        client->x = client->y = 0;
        client->cx = std::max<LONG>(frame->cx, 0);
        client->cy = std::max<LONG>(frame->cy, 0);
        notify_size(client);
    }
}

// The system menu's pull-down offers only the changes the frame's state
// allows: Restore when it is minimised or maximised, Maximize and Minimize
// when it is not so already. The items are looked for in the pull-down
// itself, since the system menu's own item has the id of SC_MINIMIZE.
void init_system_menu(HWND frame, HWND pulldown) {
    SWP place = {};
    WinQueryWindowPos(frame, &place);
    bool minimized = (place.fl & SWP_MINIMIZE) != 0;
    bool maximized = (place.fl & SWP_MAXIMIZE) != 0;
    struct ItemState {
        USHORT id;
        bool enabled;
    };
    const ItemState items[] = {
        {SC_RESTORE, minimized || maximized},
        {SC_MINIMIZE, !minimized},
        {SC_MAXIMIZE, !maximized},
    };
    for (const ItemState& item : items) {
        WinSendMsg(pulldown, MM_SETITEMATTR, MPFROM2SHORT(item.id, FALSE),
                   MPFROM2SHORT(MIA_DISABLED, item.enabled ? 0 : MIA_DISABLED));
    }
}

MRESULT frame_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* frame = find_window(hwnd);
    if (!frame) {
        return nullptr;
    }
    Window* client = client_of(frame);
    switch (msg) {
        case WM_SYSCOMMAND:
            switch (SHORT1FROMMP(mp1)) {
                case SC_CLOSE:
                    WinPostMsg(client ? client->hwnd : hwnd, WM_CLOSE, nullptr, nullptr);
                    return nullptr;
                case SC_MINIMIZE:
                    WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_MINIMIZE);
                    return nullptr;
                case SC_MAXIMIZE:
                    WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_MAXIMIZE);
                    return nullptr;
                case SC_RESTORE:
                    WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_RESTORE);
                    return nullptr;
                default:
                    return nullptr;
            }
        case WM_INITMENU:
            if (SHORT1FROMMP(mp1) == FID_SYSMENU) {
                init_system_menu(hwnd, HWNDFROMMP(mp2));
            }
            if (client) {
                return WinSendMsg(client->hwnd, msg, mp1, mp2);
            }
            return nullptr;
        case WM_COMMAND:
        case WM_HELP:
        case WM_CONTROLPOINTER:
        case PL_ALTERED:
            if (client) {
                return WinSendMsg(client->hwnd, msg, mp1, mp2);
            }
            return msg == WM_CONTROLPOINTER ? mp2 : nullptr;
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG* pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG /*styleClient*/, HMODULE hmod, ULONG idResources,
                        HWND* phwndClient) {
    if (!on_gui_thread() || hwndParent != HWND_DESKTOP) {
        return 0;
    }
    ULONG fl = pflCreateFlags ? *pflCreateFlags : 0;
    const AccelTable* accelerators = nullptr;
    const ImageTemplate* icon = nullptr;
    // The resources are checked before the frame is made, so a missing one returns 0 with nothing
    // to undo.
    if ((fl & FCF_MENU) && !find_menu_resource(hmod, idResources)) {
        return 0;
    }
    if ((fl & FCF_ACCELTABLE) && !(accelerators = find_accel_resource(hmod, idResources))) {
        return 0;
    }
    if ((fl & FCF_ICON) && !(icon = find_icon_resource(hmod, idResources))) {
        return 0;
    }
    Window* frame = new_window(WindowKind::frame, HWND_DESKTOP, 0, idResources, flStyle);
    frame->class_name = WC_FRAME;
    frame->proc = frame_proc;
    frame->text = pszTitle ? pszTitle : "";
    if (accelerators) {
        frame->accelerators = *accelerators;
    }
    // The shell's default size, three quarters of the screen; with
    // FCF_SHELLPOSITION the window manager chooses the place.
    LONG screen_width = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG screen_height = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    // On the 240 by 320 default screen the shell's size is 180 by 240.
    frame->cx = (fl & FCF_SHELLPOSITION) ? screen_width * 3 / 4 : 320;
    frame->cy = (fl & FCF_SHELLPOSITION) ? screen_height * 3 / 4 : 240;
    frame->x = screen_width / 8;
    // y is the bottom edge, so this leaves an eighth of the screen free above the frame: 320 - 40
    // - 240 = 40.
    frame->y = screen_height - screen_height / 8 - frame->cy;
    // Stays set until a WinSetWindowPos with SWP_MOVE gives the frame an explicit place.
    frame->placed_by_shell = (fl & FCF_SHELLPOSITION) != 0;
    // Runs once size, place, title and accelerators are in the record, and before the menus and
    // the client are made.
    if (presentation().create_frame) {
        presentation().create_frame(frame, fl, icon);
    }
    if (fl & FCF_SYSMENU) {
        build_system_menu(frame);
    }
    if (fl & FCF_MENU) {
        WinLoadMenu(frame->hwnd, hmod, idResources);
    }

    HWND client_hwnd = 0;
    // The client starts with zero size and gets its real one from lay_out_frame below, which finds
    // it by FID_CLIENT. Without a class name the frame has no client and the handle stays 0.
    if (pszClientClass && *pszClientClass) {
        client_hwnd = WinCreateWindow(frame->hwnd, pszClientClass, nullptr, WS_VISIBLE, 0, 0, 0, 0,
                                      frame->hwnd, HWND_TOP, FID_CLIENT, nullptr, nullptr);
        // A frame whose client could not be made is taken down again, and *phwndClient is left
        // untouched.
        if (!client_hwnd) {
            WinDestroyWindow(frame->hwnd);
            return 0;
        }
    }
    if (Window* alive = find_window(frame->hwnd)) {
        lay_out_frame(alive);
    }
    if (phwndClient) {
        *phwndClient = client_hwnd;
    }
    // Showing comes last, when menu, client and layout are in place; SWP_ACTIVATE then lets the
    // records give the client the focus.
    if (flStyle & WS_VISIBLE) {
        WinSetWindowPos(frame->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE);
    }
    return frame->hwnd;
}

// ---- Visibility, enabling, focus ------------------------------------------

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
    if (placed_by.show_window) {
        return placed_by.show_window(hwnd, fShow);
    }
    // Only the window's own flag changes, so children of a hidden window show again with it if
    // their flags are still up.
    return set_flag(hwnd, &Window::visible, fShow);
}

// A window shows when it and every window above it do.
BOOL WinIsWindowVisible(HWND hwnd) {
    if (placed_by.is_visible) {
        return placed_by.is_visible(hwnd);
    }
    return flag_up_to_top(hwnd, &Window::visible);
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
    if (placed_by.enable_window) {
        return placed_by.enable_window(hwnd, fEnable);
    }
    return set_flag(hwnd, &Window::enabled, fEnable);
}

// A window inside a disabled one counts as disabled even when its own flag is up.
BOOL WinIsWindowEnabled(HWND hwnd) {
    if (placed_by.is_enabled) {
        return placed_by.is_enabled(hwnd);
    }
    return flag_up_to_top(hwnd, &Window::enabled);
}

BOOL WinSetFocus(HWND hwndDesktop, HWND hwndNewFocus) {
    if (placed_by.set_focus) {
        return placed_by.set_focus(hwndDesktop, hwndNewFocus);
    }
    std::lock_guard<std::recursive_mutex> guard(window_table_lock());
    // An unknown window leaves the old focus in place. The records only store the handle; no
    // message is sent here.
    if (!find_window(hwndNewFocus)) {
        return FALSE;
    }
    focus_window = hwndNewFocus;
    return TRUE;
}

HWND WinQueryFocus(HWND hwndDesktop) {
    if (placed_by.query_focus) {
        return placed_by.query_focus(hwndDesktop);
    }
    std::lock_guard<std::recursive_mutex> guard(window_table_lock());
    return find_window(focus_window) ? focus_window : 0;
}

// ---- Positions -------------------------------------------------------------

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl) {
    if (placed_by.query_rect) {
        return placed_by.query_rect(hwnd, prcl);
    }
    // The rectangle is in the window's own coordinates, so its lower left corner is (0, 0);
    // WinMapWindowPoints converts it to another window's.
    std::lock_guard<std::recursive_mutex> guard(window_table_lock());
    Window* w = find_window(hwnd);
    if (!w || !prcl) {
        return FALSE;
    }
    *prcl = RECTL{0, 0, w->cx, w->cy};
    return TRUE;
}

// The table's lock covers the records' writes only: the widgets' placing,
// the layout and WM_SIZE may wait for the window thread, which needs the
// table to run the procedures.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    Window* w = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(window_table_lock());
        w = find_window(hwnd);
        // When a layer places the windows, one without a widget is refused before its record is
        // touched.
        if (!w || (placed_by.set_pos && !w->widget)) {
            return FALSE;
        }
        if (fl & SWP_SIZE) {
            w->cx = cx;
            w->cy = cy;
        }
        if (fl & SWP_MOVE) {
            w->x = x;
            w->y = y;
            // An explicit move ends the shell's say over the place.
            w->placed_by_shell = false;
        }
    }
    // The records already hold the new size and place when the hook runs. Visibility, minimizing
    // and focus are left to the hook, since this path returns before the code below.
    if (placed_by.set_pos) {
        return placed_by.set_pos(hwnd, hwndInsertBehind, x, y, cx, cy, fl);
    }
    // A move alone also comes through here. A frame lays out its client before its own size is
    // notified.
    if (fl & (SWP_SIZE | SWP_MOVE)) {
        if (w->kind == WindowKind::frame) {
            lay_out_frame(w);
        }
        notify_size(w);
    }
    std::lock_guard<std::recursive_mutex> guard(window_table_lock());
    w = find_window(hwnd);  // a procedure that heard WM_SIZE may have destroyed it
    if (!w) {
        return TRUE;
    }
    if (fl & SWP_HIDE) {
        w->visible = false;
    }
    // Minimizing and maximizing also mark the window visible, and as this follows SWP_HIDE,
    // showing wins when both are given. The records keep the size as it was for either.
    if (fl & (SWP_SHOW | SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE)) {
        w->visible = true;
    }
    if (fl & SWP_MINIMIZE) {
        w->minimized = true;
    } else if (fl & (SWP_MAXIMIZE | SWP_RESTORE)) {
        w->minimized = false;
    }
    // Only a top window that has a client passes the focus on; otherwise it stays where it was.
    if ((fl & SWP_ACTIVATE) && is_top(w->parent)) {
        if (Window* client = client_of(w)) {
            focus_window = client->hwnd;
        }
    }
    return TRUE;
}

// Entries are applied in order and independently: a failure makes the result FALSE, but the later
// entries are still tried and the earlier ones are not rolled back.
BOOL WinSetMultWindowPos(HAB /*hab*/, const SWP* pswp, ULONG cswp) {
    BOOL ok = TRUE;
    for (ULONG i = 0; i < cswp; ++i) {
        const SWP& s = pswp[i];
        if (!WinSetWindowPos(s.hwnd, s.hwndInsertBehind, s.x, s.y, s.cx, s.cy, s.fl)) {
            ok = FALSE;
        }
    }
    return ok;
}

BOOL WinQueryWindowPos(HWND hwnd, SWP* pswp) {
    if (placed_by.query_pos) {
        return placed_by.query_pos(hwnd, pswp);
    }
    std::lock_guard<std::recursive_mutex> guard(window_table_lock());
    Window* w = find_window(hwnd);
    if (!w || !pswp) {
        return FALSE;
    }
    // WinIsWindowVisible may take the table's lock again, which works because the lock is
    // recursive. A window whose own flag is up reports SWP_HIDE while a parent is hidden.
    ULONG fl = WinIsWindowVisible(hwnd) ? SWP_SHOW : SWP_HIDE;
    if (w->minimized) {
        fl |= SWP_MINIMIZE;
    }
    *pswp = SWP{fl, w->cy, w->cx, w->y, w->x, 0, hwnd};
    return TRUE;
}

BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, POINTL* pptl, LONG cwpt) {
    if (placed_by.map_points) {
        return placed_by.map_points(hwndFrom, hwndTo, pptl, cwpt);
    }
    std::lock_guard<std::recursive_mutex> guard(window_table_lock());
    POINTL from, to;
    // Both origins are found before the first point is changed, so a failure leaves the array as
    // it was. HWND_DESKTOP counts as (0, 0) on either side.
    if (!origin_on_screen(hwndFrom, from) || !origin_on_screen(hwndTo, to)) {
        return FALSE;
    }
    // Goes by way of the screen: with origins (40, 60) and (30, 40), the point (5, 5) becomes (15,
    // 25).
    for (LONG i = 0; i < cwpt; ++i) {
        pptl[i].x += from.x - to.x;
        pptl[i].y += from.y - to.y;
    }
    return TRUE;
}

// Nothing is painted without the layer that shows windows; the requests
// succeed for windows that exist.
BOOL WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL fIncludeChildren) {
    if (placed_by.invalidate) {
        return placed_by.invalidate(hwnd, prcl, fIncludeChildren);
    }
    return find_window(hwnd) ? TRUE : FALSE;
}

BOOL WinUpdateWindow(HWND hwnd) {
    if (placed_by.update) {
        return placed_by.update(hwnd);
    }
    return find_window(hwnd) ? TRUE : FALSE;
}

// ---- System values ---------------------------------------------------------

LONG WinQuerySysValue(HWND /*hwndDesktop*/, LONG iSysValue) {
    // The hook gets both by reference and overwrites them; without it the fixed screen size
    // stands. The sizes of borders, bars and icons below are the same either way.
    LONG width = screen_cx, height = screen_cy;
    if (placed_by.screen_size) {
        placed_by.screen_size(width, height);
    }
    switch (iSysValue) {
        case SV_CXSCREEN:
            return width;
        case SV_CYSCREEN:
            return height;
        case SV_CXDLGFRAME:
        case SV_CYDLGFRAME:
            return 3;
        case SV_CXBORDER:
        case SV_CYBORDER:
            return 1;
        case SV_CYTITLEBAR:
            return 20;
        case SV_CYMENU:
            return 22;
        case SV_CXICON:
        case SV_CYICON:
            return 32;
        // A value not listed gives 0, which a caller cannot tell from a real size of 0.
        default:
            return 0;
    }
}
