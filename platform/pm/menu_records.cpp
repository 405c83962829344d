// Menus as records: the items of the menu bar, the pull-downs and the system
// menu, kept in their WC_MENU windows, and the menu messages on them. The
// layer that shows windows shows the items (see Presentation); choosing one
// posts WM_COMMAND (WM_HELP for MIS_HELP items, WM_SYSCOMMAND for
// MIS_SYSCOMMAND items) to the frame, which passes it to its client.
#include "platform/pm/menu_records.h"

#include <algorithm>
#include <cstring>

#include "platform/pm/event_loop.h"
#include "platform/pm/resource.h"
#include "platform/pm/window_record.h"

namespace {

// With no layer that shows windows the hook is empty and nothing happens: the records in items are
// complete on their own, so callers change them first and call this afterwards.
void rebuild_menu(Window* menu) {
    if (presentation().rebuild_menu) {
        presentation().rebuild_menu(menu);
    }
}

// The pull-down is a menu window of its own, a child of the menu that opens it but owned by the
// frame at every depth. It answers the same messages through menu_proc and starts empty; fill_menu
// gives it its items.
Window* new_pulldown(Window* parent_menu, Window* frame, USHORT item_id) {
    Window* w = new_window(WindowKind::menu, parent_menu->hwnd, frame->hwnd, item_id, 0);
    w->class_name = WC_MENU;
    w->proc = menu_proc;
    w->submenu_of = item_id;
    if (presentation().create_pulldown) {
        presentation().create_pulldown(w, frame);
    }
    return w;
}

// Works depth first: a pull-down is created, filled and rebuilt before the entry that refers to it
// joins this menu, so the final rebuild finds each submenu handle already set.
void fill_menu(Window* menu, Window* frame, const std::vector<MenuItemTemplate>& items) {
    for (const MenuItemTemplate& t : items) {
        MenuEntry entry;
        entry.item = MENUITEM{MIT_END, t.style, t.attribute, t.id, 0, 0};
        entry.text = t.text;
        if (t.style & MIS_SUBMENU) {
            Window* pulldown = new_pulldown(menu, frame, t.id);
            fill_menu(pulldown, frame, t.items);
            entry.item.hwndSubMenu = pulldown->hwnd;
        }
        menu->items.push_back(entry);
    }
    rebuild_menu(menu);
}

void apply_menu_attributes(MenuEntry& entry) {
    if (presentation().apply_menu_attributes) {
        presentation().apply_menu_attributes(entry);
    }
}

// With a buffer, the answer is the number of bytes copied, without the closing zero; without one,
// or with cch 0, it is the full length. For "Open" and cch 3, "Op" and a zero are written and the
// answer is 2.
MRESULT copy_text(const std::string& text, USHORT cch, char* buffer) {
    if (buffer && cch > 0) {
        size_t n = std::min<size_t>(text.size(), cch - 1u);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        return MRFROMSHORT(static_cast<USHORT>(n));
    }
    return MRFROMSHORT(static_cast<USHORT>(text.size()));
}

// Takes the deepest pull-downs first. A handle with no window behind it, as for an item without a
// submenu, ends the recursion.
void destroy_submenu(HWND hwnd) {
    if (Window* sub = find_window(hwnd)) {
        for (MenuEntry& entry : sub->items) {
            destroy_submenu(entry.item.hwndSubMenu);
        }
        WinDestroyWindow(hwnd);
    }
}

}  // namespace

// MIS_HELP wins when an item carries both styles. The message is posted, not sent, so the choice
// returns before the frame acts on it.
void choose_item(HWND frame, USHORT id, USHORT style) {
    ULONG msg = (style & MIS_HELP)         ? WM_HELP
                : (style & MIS_SYSCOMMAND) ? WM_SYSCOMMAND
                                           : WM_COMMAND;
    WinPostMsg(frame, msg, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
}

// The entry with the id in this menu or, when asked, in its pull-downs.
MenuEntry* find_entry(Window* menu, USHORT id, bool include_submenus, Window** holder) {
    for (MenuEntry& entry : menu->items) {
        if (entry.item.id == id && !(entry.item.afStyle & MIS_SEPARATOR && id == 0)) {
            if (holder) {
                *holder = menu;
            }
            return &entry;
        }
    }
    if (!include_submenus) {
        return nullptr;
    }
    for (MenuEntry& entry : menu->items) {
        if (Window* sub = find_window(entry.item.hwndSubMenu)) {
            if (MenuEntry* found = find_entry(sub, id, true, holder)) {
                return found;
            }
        }
    }
    return nullptr;
}

// Null both for an unknown id and for an item that sits in the menu itself.
Window* pulldown_holding(Window* menu, USHORT id) {
    Window* holder = nullptr;
    if (!find_entry(menu, id, true, &holder) || holder == menu) {
        return nullptr;
    }
    return holder;
}

Window* menu_holding(Window* menu, USHORT id) {
    Window* holder = nullptr;
    find_entry(menu, id, true, &holder);
    return holder;
}

MRESULT menu_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* menu = find_window(hwnd);
    if (!menu) {
        return nullptr;
    }
    // These halves of mp1 mean an id and a search-the-pull-downs flag only for some messages.
    // MM_INSERTITEM passes a pointer there, MM_QUERYITEMBYPOS a position, and MM_QUERYITEMTEXT
    // uses the upper half for the buffer size.
    USHORT id = SHORT1FROMMP(mp1);
    bool include = SHORT2FROMMP(mp1) != 0;
    switch (msg) {
        case MM_INSERTITEM: {
            auto* item = static_cast<const MENUITEM*>(PVOIDFROMMP(mp1));
            if (!item) {
                return MRFROMSHORT(static_cast<USHORT>(MIT_ERROR));
            }
            MenuEntry entry;
            entry.item = *item;
            entry.text = mp2 ? static_cast<const char*>(PVOIDFROMMP(mp2)) : "";
            // A submenu item must name a window that already exists; it is refused before the menu
            // has changed.
            if ((item->afStyle & MIS_SUBMENU) && !find_window(item->hwndSubMenu)) {
                return MRFROMSHORT(static_cast<USHORT>(MIT_ERROR));
            }
            // A negative position appends and one past the end is cut back to the end: in a menu
            // of three items, 7 becomes 3, while 1 puts the new item before the second.
            size_t pos =
                item->iPosition < 0
                    ? menu->items.size()
                    : std::min<size_t>(static_cast<size_t>(item->iPosition), menu->items.size());
            entry.item.iPosition = static_cast<SHORT>(pos);
            menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(pos), entry);
            rebuild_menu(menu);
            return MRFROMSHORT(static_cast<USHORT>(pos));
        }
        case MM_DELETEITEM: {
            Window* holder = nullptr;
            MenuEntry* entry = find_entry(menu, id, include, &holder);
            if (entry) {
                // The handle is copied out first, because the erase leaves entry pointing at
                // another item or past the end.
                HWND sub = entry->item.hwndSubMenu;
                holder->items.erase(holder->items.begin() + (entry - holder->items.data()));
                rebuild_menu(holder);
                destroy_submenu(sub);
            }
            // The count is that of the menu asked, even when the item was deleted from a pull-down
            // or was not found.
            return MRFROMSHORT(static_cast<USHORT>(menu->items.size()));
        }
        case MM_QUERYITEM: {
            MenuEntry* entry = find_entry(menu, id, include, nullptr);
            auto* out = static_cast<MENUITEM*>(PVOIDFROMMP(mp2));
            if (!entry || !out) {
                return MRFROMLONG(FALSE);
            }
            *out = entry->item;
            return MRFROMLONG(TRUE);
        }
        case MM_QUERYITEMBYPOS: {
            auto* out = static_cast<MENUITEM*>(PVOIDFROMMP(mp2));
            ULONG pos = LONGFROMMP(mp1);
            // The position is unsigned, so a negative one arrives as a huge value and fails this
            // test too.
            if (!out || pos >= menu->items.size()) {
                return MRFROMLONG(FALSE);
            }
            *out = menu->items[pos].item;
            // Stored positions are not renumbered when items come and go, so the true index is
            // filled in here.
            out->iPosition = static_cast<SHORT>(pos);
            return MRFROMLONG(TRUE);
        }
        case MM_SETITEMATTR: {
            MenuEntry* entry = find_entry(menu, id, include, nullptr);
            if (!entry) {
                return MRFROMLONG(FALSE);
            }
            USHORT mask = SHORT1FROMMP(mp2), values = SHORT2FROMMP(mp2);
            // Only bits in the mask change: attributes 5 with mask 6 and values 2 keep 1, gain 2
            // and become 3.
            entry->item.afAttribute =
                static_cast<USHORT>((entry->item.afAttribute & ~mask) | (values & mask));
            apply_menu_attributes(*entry);
            return MRFROMLONG(TRUE);
        }
        case MM_QUERYITEMATTR: {
            MenuEntry* entry = find_entry(menu, id, include, nullptr);
            return MRFROMSHORT(entry ? entry->item.afAttribute & SHORT1FROMMP(mp2) : 0);
        }
        case MM_QUERYITEMCOUNT:
            return MRFROMSHORT(static_cast<USHORT>(menu->items.size()));
        case MM_QUERYITEMTEXT: {
            // Pull-downs are searched in any case, since mp1 has no room for the flag beside the
            // buffer size.
            MenuEntry* entry = find_entry(menu, id, true, nullptr);
            if (!entry) {
                return MRFROMSHORT(0);
            }
            return copy_text(entry->text, SHORT2FROMMP(mp1), static_cast<char*>(PVOIDFROMMP(mp2)));
        }
        case MM_SETITEMTEXT: {
            Window* holder = nullptr;
            MenuEntry* entry = find_entry(menu, id, true, &holder);
            if (!entry) {
                return MRFROMLONG(FALSE);
            }
            entry->text = mp2 ? static_cast<const char*>(PVOIDFROMMP(mp2)) : "";
            // The menu that holds the item is rebuilt, which may be a pull-down rather than the
            // one asked.
            rebuild_menu(holder);
            return MRFROMLONG(TRUE);
        }
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// ---- Creating menus ------------------------------------------------------------

HWND WinCreateMenu(HWND hwndParent, PVOID /*lpmt*/) {
    // Only a frame can carry a menu bar, and only the window thread may create it; otherwise the
    // answer is 0 and no window is made.
    Window* frame = find_window(hwndParent);
    if (!frame || frame->kind != WindowKind::frame || !on_gui_thread()) {
        return 0;
    }
    Window* w = new_window(WindowKind::menu, frame->hwnd, frame->hwnd, FID_MENU, 0);
    w->class_name = WC_MENU;
    w->proc = menu_proc;
    if (presentation().create_menu_bar) {
        presentation().create_menu_bar(w, frame);
    }
    return w->hwnd;
}

HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu) {
    // Looked up before anything is created, so an unknown resource leaves no empty menu bar
    // behind.
    const MenuTemplate* items = find_menu_resource(hmod, idMenu);
    if (!items) {
        return 0;
    }
    HWND hwnd = WinCreateMenu(hwndFrame, nullptr);
    Window* menu = find_window(hwnd);
    if (!menu) {
        return 0;
    }
    fill_menu(menu, find_window(hwndFrame), *items);
    // The frame is laid out once the bar has its items, not while it is still empty.
    if (Window* frame = find_window(hwndFrame)) {
        lay_out_frame(frame);
    }
    return hwnd;
}

// The menu has a single item, whose pull-down holds the commands, so find_entry reaches SC_CLOSE
// and the others only when it is asked to include submenus.
Window* build_system_menu(Window* frame) {
    Window* w = new_window(WindowKind::menu, frame->hwnd, frame->hwnd, FID_SYSMENU, 0);
    w->class_name = WC_MENU;
    w->proc = menu_proc;
    MenuTemplate items = {
        {FID_SYSMENU,
         MIS_SUBMENU,
         0,
         "",
         {
             {SC_RESTORE, MIS_TEXT | MIS_SYSCOMMAND, 0, "~Restore", {}},
             {SC_MINIMIZE, MIS_TEXT | MIS_SYSCOMMAND, 0, "Mi~nimize", {}},
             {SC_MAXIMIZE, MIS_TEXT | MIS_SYSCOMMAND, 0, "Ma~ximize", {}},
             {0, MIS_SEPARATOR, 0, "", {}},
             {SC_CLOSE, MIS_TEXT | MIS_SYSCOMMAND, 0, "~Close\tAlt+F4", {}},
         }},
    };
    fill_menu(w, frame, items);
    return w;
}
