// Menus as records: the items of the menu bar, the pull-downs and the system
// menu, kept in their WC_MENU windows, and the menu messages on them. The
// layer that shows windows shows the items (see Presentation); choosing one
// posts WM_COMMAND (WM_HELP for MIS_HELP items, WM_SYSCOMMAND for
// MIS_SYSCOMMAND items) to the frame, which passes it to its client.
#include <algorithm>
#include <cstring>

#include "platform/pm/window_table.h"

namespace {

void rebuild_menu(Window* menu) {
    if (presentation().rebuild_menu) {
        presentation().rebuild_menu(menu);
    }
}

void apply_menu_attributes(MenuEntry& entry) {
    if (presentation().apply_menu_attributes) {
        presentation().apply_menu_attributes(entry);
    }
}

MRESULT copy_text(const std::string& text, USHORT cch, char* buffer) {
    if (buffer && cch > 0) {
        size_t n = std::min<size_t>(text.size(), cch - 1u);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        return MRFROMSHORT(static_cast<USHORT>(n));
    }
    return MRFROMSHORT(static_cast<USHORT>(text.size()));
}

void destroy_submenu(HWND hwnd) {
    if (Window* sub = find_window(hwnd)) {
        for (MenuEntry& entry : sub->items) {
            destroy_submenu(entry.item.hwndSubMenu);
        }
        WinDestroyWindow(hwnd);
    }
}

}  // namespace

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
            if ((item->afStyle & MIS_SUBMENU) && !find_window(item->hwndSubMenu)) {
                return MRFROMSHORT(static_cast<USHORT>(MIT_ERROR));
            }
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
                HWND sub = entry->item.hwndSubMenu;
                holder->items.erase(holder->items.begin() + (entry - holder->items.data()));
                rebuild_menu(holder);
                destroy_submenu(sub);
            }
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
            if (!out || pos >= menu->items.size()) {
                return MRFROMLONG(FALSE);
            }
            *out = menu->items[pos].item;
            out->iPosition = static_cast<SHORT>(pos);
            return MRFROMLONG(TRUE);
        }
        case MM_SETITEMATTR: {
            MenuEntry* entry = find_entry(menu, id, include, nullptr);
            if (!entry) {
                return MRFROMLONG(FALSE);
            }
            USHORT mask = SHORT1FROMMP(mp2), values = SHORT2FROMMP(mp2);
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
            rebuild_menu(holder);
            return MRFROMLONG(TRUE);
        }
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}
