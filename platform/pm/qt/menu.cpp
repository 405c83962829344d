// Menus shown: the menu bar, pull-downs and the system menu (their items are
// records, menu_records.cpp) through QMenuBar, QMenu and one QAction per
// item. Opening a pull-down sends WM_INITMENU first.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <cstring>

#include "platform/pm/qt/bridge.h"
#include "platform/pm/resource.h"
#include "platform/pm/testing.h"

namespace {

// The pull-down of the frame's system menu, or null.
QMenu* system_pulldown(Window* frame) {
    Window* sysmenu = find_window(WinWindowFromID(frame->hwnd, FID_SYSMENU));
    if (!sysmenu || sysmenu->items.empty()) {
        return nullptr;
    }
    Window* pulldown = find_window(sysmenu->items.front().item.hwndSubMenu);
    return pulldown ? pulldown->menu : nullptr;
}

void show_frame_icon(Window* frame, QAction* action) {
    QIcon icon = frame->widget->windowIcon();
    if (icon.isNull()) {
        icon = frame->widget->style()->standardIcon(QStyle::SP_TitleBarMenuButton);
    }
    action->setIcon(icon);
}

// A window manager keeps the frame's own system menu, and often Alt+Space,
// for itself; so the system menu's pull-down also stands first in the menu
// bar, shown as the frame's icon, where a click or the arrow keys reach it.
void add_system_menu_action(Window* frame, QMenuBar* bar) {
    if (QMenu* pulldown = system_pulldown(frame)) {
        show_frame_icon(frame, pulldown->menuAction());
        bar->addAction(pulldown->menuAction());
    }
}

// A press on the menu bar activates it: the frame hears of it first.
class MenuBarActivation : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            if (Window* bar = window_of_widget(static_cast<QWidget*>(watched))) {
                init_menu_bar(bar);
            }
        }
        return false;
    }
};

}  // namespace

void apply_attributes(MenuEntry& entry) {
    if (!entry.action) {
        return;
    }
    bool separator = entry.item.afStyle & MIS_SEPARATOR;
    entry.action->setEnabled(separator || !(entry.item.afAttribute & MIA_DISABLED));
    if (!separator && !(entry.item.afStyle & MIS_SUBMENU)) {
        entry.action->setCheckable(entry.item.afAttribute & MIA_CHECKED);
        entry.action->setChecked(entry.item.afAttribute & MIA_CHECKED);
    }
}

void rebuild_menu_actions(Window* menu) {
    Window* frame = find_window(menu->owner);
    if (!frame) {
        return;
    }
    if (menu->menubar) {
        menu->menubar->clear();
    } else if (menu->menu) {
        menu->menu->clear();
    } else {
        return;
    }
    QWidget* container = menu->menubar ? static_cast<QWidget*>(menu->menubar) : menu->menu;
    if (menu->menubar) {
        add_system_menu_action(frame, menu->menubar);
    }
    for (MenuEntry& entry : menu->items) {
        const MENUITEM& item = entry.item;
        if (item.afStyle & MIS_SEPARATOR) {
            entry.action = menu->menu ? menu->menu->addSeparator() : menu->menubar->addSeparator();
        } else if (Window* sub =
                       (item.afStyle & MIS_SUBMENU) ? find_window(item.hwndSubMenu) : nullptr) {
            sub->menu->setTitle(mnemonic_text(entry.text));
            entry.action = sub->menu->menuAction();
            container->addAction(entry.action);
        } else {
            entry.action = new QAction(mnemonic_text(entry.text), container);
            HWND frame_hwnd = frame->hwnd;
            USHORT id = item.id, style = item.afStyle;
            QObject::connect(entry.action, &QAction::triggered,
                             [frame_hwnd, id, style] { choose_item(frame_hwnd, id, style); });
            container->addAction(entry.action);
        }
        apply_attributes(entry);
    }
}

void init_menu_bar(Window* bar) {
    WinSendMsg(bar->owner, WM_INITMENU, MPFROM2SHORT(FID_MENU, 0), MPFROMHWND(bar->hwnd));
}

bool menu_item_enabled(Window* menu, USHORT id) {
    MenuEntry* entry = find_entry(menu, id, true, nullptr);
    return entry && entry->action && entry->action->isEnabled();
}

// The Qt menu bar that shows a frame's menu, with the system menu's
// pull-down first (see add_system_menu_action).
void create_menu_bar(Window* w, Window* frame) {
    w->menubar = new QMenuBar(frame->widget);
    bind_widget(w, w->menubar);
    HWND frame_hwnd = frame->hwnd;
    QObject::connect(frame->widget, &QWidget::windowIconChanged, w->menubar, [frame_hwnd] {
        Window* alive = find_window(frame_hwnd);
        QMenu* pulldown = alive ? system_pulldown(alive) : nullptr;
        if (pulldown) {
            show_frame_icon(alive, pulldown->menuAction());
        }
    });
    watch_pointer(w->menubar, SPTR_ARROW);
    w->menubar->installEventFilter(new MenuBarActivation(w->menubar));
    w->menubar->show();
}

// A pull-down's Qt menu; opening it sends WM_INITMENU to the frame first.
void create_pulldown(Window* w, Window* frame) {
    auto* menu = new QMenu(frame->widget);
    w->menu = menu;
    bind_widget(w, menu);
    HWND frame_hwnd = frame->hwnd, menu_hwnd = w->hwnd;
    USHORT item_id = w->submenu_of;
    QObject::connect(menu, &QMenu::aboutToShow, [frame_hwnd, menu_hwnd, item_id] {
        WinSendMsg(frame_hwnd, WM_INITMENU, MPFROM2SHORT(item_id, 0), MPFROMHWND(menu_hwnd));
    });
}

// ---- Test interface ------------------------------------------------------------

namespace {
QMenu* pulldown_of(HWND frame, USHORT id) {
    for (ULONG fid : {FID_MENU, FID_SYSMENU}) {
        if (Window* menu = find_window(WinWindowFromID(frame, fid))) {
            if (MenuEntry* entry = find_entry(menu, id, true, nullptr)) {
                if (Window* sub = find_window(entry->item.hwndSubMenu)) {
                    return sub->menu;
                }
            }
        }
    }
    return nullptr;
}
MenuEntry* entry_of(HWND frame, USHORT id) {
    for (ULONG fid : {FID_MENU, FID_SYSMENU}) {
        if (Window* menu = find_window(WinWindowFromID(frame, fid))) {
            if (MenuEntry* entry = find_entry(menu, id, true, nullptr)) {
                return entry;
            }
        }
    }
    return nullptr;
}
}  // namespace

void test_open_pulldown(HWND frame, USHORT id) {
    if (QMenu* menu = pulldown_of(frame, id)) {
        menu->popup(QPoint(0, 0));
        test_process_messages();
        menu->hide();
    }
}

void test_click_menu_bar(HWND frame_hwnd, USHORT id) {
    Window* frame = find_window(frame_hwnd);
    Window* bar = frame ? find_window(WinWindowFromID(frame_hwnd, FID_MENU)) : nullptr;
    if (!bar || !bar->menubar) {
        return;
    }
    QAction* action = nullptr;
    if (id == FID_SYSMENU) {
        QMenu* pulldown = system_pulldown(frame);
        action = pulldown ? pulldown->menuAction() : nullptr;
    } else if (MenuEntry* entry = find_entry(bar, id, false, nullptr)) {
        action = entry->action;
    }
    QRect place = action ? bar->menubar->actionGeometry(action) : QRect();
    if (place.isValid()) {
        test_click_at(bar->menubar, place.center());
        QApplication::processEvents();
    }
}

void test_choose_menu_item(HWND frame, USHORT id) {
    if (MenuEntry* entry = entry_of(frame, id)) {
        if (entry->action) {
            entry->action->trigger();
        }
    }
}

void test_help_key_on_menu_item(HWND frame, USHORT id) {
    for (ULONG fid : {FID_MENU, FID_SYSMENU}) {
        Window* holder = nullptr;
        Window* menu = find_window(WinWindowFromID(frame, fid));
        MenuEntry* entry = menu ? find_entry(menu, id, true, &holder) : nullptr;
        if (entry && holder && holder->menu) {
            holder->menu->popup(QPoint(0, 0));
            holder->menu->setActiveAction(entry->action);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
            QApplication::sendEvent(holder->menu, &press);
            holder->menu->hide();
            return;
        }
    }
}

bool test_menu_item_enabled(HWND menu, USHORT id) {
    Window* w = find_window(menu);
    if (w && w->kind == WindowKind::frame) {
        MenuEntry* entry = entry_of(menu, id);
        return entry && entry->action && entry->action->isEnabled();
    }
    return w && menu_item_enabled(w, id);
}

std::string test_menu_item_text(HWND menu, USHORT id) {
    Window* w = find_window(menu);
    MenuEntry* entry = nullptr;
    if (w && w->kind == WindowKind::frame) {
        entry = entry_of(menu, id);
    } else if (w) {
        entry = find_entry(w, id, true, nullptr);
    }
    if (!entry || !entry->action) {
        return "";
    }
    // Back from what Qt shows to the template's spelling.
    std::string shown = to_bytes(entry->action->text()), out;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '&' && i + 1 < shown.size() && shown[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (shown[i] == '&') {
            out += '~';
        } else if (shown[i] == '~') {
            out += "~~";
        } else {
            out += shown[i];
        }
    }
    return out;
}
