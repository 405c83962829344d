// Frame windows: WinCreateStdWindow with its frame controls (title, system
// menu, menu bar, sizing border, icon, accelerators), the frame's procedure,
// the layout of menu bar and client, and the process-wide Qt event filter that
// turns keys into accelerators and help requests and focus moves into
// WM_FOCUSCHANGE.
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <QWindow>
#include <map>

#include "platform/dos/drives.h"

#include "platform/pm/qt/bridge.h"
#include "platform/pm/resource.h"

void help_for_frame_key(Window* frame);
void help_for_menu_key(Window* menu_window, USHORT item);
bool menu_item_enabled(Window* menu, USHORT id);

extern QWidget* test_key_target;

namespace {

// The drive path of the first local file a drag carries; false without one
// on a mapped drive.
bool dragged_file(const QMimeData* data, std::string& drive_path) {
    if (!data || !data->hasUrls()) {
        return false;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            return drive_path_of_host(url.toLocalFile().toLocal8Bit().toStdString(), drive_path);
        }
    }
    return false;
}

class FrameWidget : public QWidget {
public:
    explicit FrameWidget(HWND hwnd) : QWidget(nullptr), hwnd_(hwnd) { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { offer(event, FALSE); }
    void dragMoveEvent(QDragMoveEvent* event) override { offer(event, FALSE); }
    void dropEvent(QDropEvent* event) override { offer(event, TRUE); }
    // The client decides whether it takes the file.
    void offer(QDropEvent* event, BOOL dropped) {
        std::string path;
        Window* frame = find_window(hwnd_);
        Window* client = frame ? client_of(frame) : nullptr;
        if (client && dragged_file(event->mimeData(), path) &&
            LONGFROMMR(WinSendMsg(client->hwnd, WM_DROPFILE, MPFROMP(path.c_str()),
                                  MPFROMLONG(dropped))) != 0) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (Window* w = find_window(hwnd_)) {
            w->cx = width();
            w->cy = height();
            layout_frame(w);
        }
    }
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        WinPostMsg(hwnd_, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    }

private:
    HWND hwnd_;
};

struct KeyMap {
    int qt;
    USHORT vk;
};
constexpr KeyMap virtual_keys[] = {
    {Qt::Key_Backspace, VK_BACKSPACE},
    {Qt::Key_Tab, VK_TAB},
    {Qt::Key_Return, VK_NEWLINE},
    {Qt::Key_Enter, VK_ENTER},
    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CTRL},
    {Qt::Key_Alt, VK_ALT},
    {Qt::Key_Escape, VK_ESC},
    {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PAGEUP},
    {Qt::Key_PageDown, VK_PAGEDOWN},
    {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},
    {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_F1, VK_F1},
    {Qt::Key_F2, VK_F2},
    {Qt::Key_F3, VK_F3},
    {Qt::Key_F4, VK_F4},
    {Qt::Key_F5, VK_F5},
    {Qt::Key_F6, VK_F6},
    {Qt::Key_F7, VK_F7},
    {Qt::Key_F8, VK_F8},
    {Qt::Key_F9, VK_F9},
    {Qt::Key_F10, VK_F10},
    {Qt::Key_F11, VK_F11},
    {Qt::Key_F12, VK_F12},
};

Window* frame_of_widget(QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) {
        return nullptr;
    }
    Window* w = window_of_widget(widget->window());
    return w && w->kind == WindowKind::frame ? w : nullptr;
}

const ACCEL* find_accelerator(Window* frame, const KeyInfo& key) {
    if (key.flags & KC_KEYUP) {
        return nullptr;
    }
    USHORT mods = key.flags & (KC_ALT | KC_CTRL | KC_SHIFT);
    for (const ACCEL& a : frame->accelerators) {
        USHORT want = ((a.fs & AF_ALT) ? KC_ALT : 0) | ((a.fs & AF_CONTROL) ? KC_CTRL : 0) |
                      ((a.fs & AF_SHIFT) ? KC_SHIFT : 0);
        if ((a.fs & AF_CHAR) && key.ch != 0 && key.ch == a.key &&
            (mods & ~KC_SHIFT) == (want & ~KC_SHIFT)) {
            // The character's case already says whether Shift was down.
            return &a;
        }
        if ((a.fs & AF_VIRTUALKEY) && key.vk != 0 && key.vk == a.key && mods == want) {
            return &a;
        }
    }
    return nullptr;
}

// Keys, help and focus for every window of the process.
class InputFilter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride &&
            event->type() != QEvent::KeyRelease) {
            return false;
        }
        if (auto* window = qobject_cast<QWindow*>(watched)) {
            return release_elsewhere(window, event);
        }
        if (!watched->isWidgetType()) {
            return false;  // the window's own stage of the key; its widgets get it next
        }
        auto* key_event = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::KeyRelease) {
            return lone_alt_released(watched, key_event);
        }
        // Any other key while Alt is down (a shortcut that takes it never
        // becomes a press) means Alt was not pressed alone.
        if (key_event->key() != Qt::Key_Alt) {
            alt_alone = false;
        }
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            if (event->type() == QEvent::KeyPress && key_event->key() == Qt::Key_F1) {
                return menu_help(menu);
            }
            return false;
        }
        // Keys travel from the focus widget up to its parents; act once, at the start.
        auto* target = qobject_cast<QWidget*>(watched);
        QWidget* focus = test_key_target ? test_key_target : QApplication::focusWidget();
        if (!target || (focus ? target != focus : !target->isWindow())) {
            return false;
        }
        Window* frame = frame_of_widget(watched);
        if (!frame) {
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            // Alt pressed alone, and released before any other key, opens the menu bar.
            alt_alone = key_event->key() == Qt::Key_Alt &&
                        (key_event->modifiers() & ~Qt::AltModifier) == Qt::NoModifier;
        }
        if (key_event->key() == Qt::Key_F10 && key_event->modifiers() == Qt::NoModifier) {
            if (event->type() == QEvent::KeyPress) {
                open_menu_bar(frame);
            }
            event->accept();
            return true;
        }
        KeyInfo key = translate_key(key_event, false);
        bool system_menu =
            key_event->key() == Qt::Key_Space && (key_event->modifiers() & Qt::AltModifier);
        bool help = key_event->key() == Qt::Key_F1 && key_event->modifiers() == Qt::NoModifier;
        bool accel = !system_menu && !help && find_accelerator(frame, key) != nullptr;
        if (!system_menu && !help && !accel) {
            return false;
        }
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        if (system_menu) {
            open_system_menu(frame);
        } else if (help) {
            help_for_frame_key(frame);
        } else {
            handle_accelerator(frame, key);
        }
        return true;
    }

private:
    // The window that had each key's press. A release that reaches another
    // window (the press closed a dialog, and the window below now has the
    // keyboard) belongs to no key pressed there, and is dropped: an ESC that
    // closes a dialog must not reach the main window as an ESC of its own.
    std::map<int, QPointer<QWindow>> pressed_in;
    bool release_elsewhere(QWindow* window, QEvent* event) {
        int key = static_cast<QKeyEvent*>(event)->key();
        if (event->type() == QEvent::KeyPress) {
            pressed_in[key] = window;
            return false;
        }
        if (event->type() != QEvent::KeyRelease) {
            return false;
        }
        auto it = pressed_in.find(key);
        if (it == pressed_in.end()) {
            return false;
        }
        bool elsewhere = it->second != window;
        pressed_in.erase(it);
        return elsewhere;
    }

    bool lone_alt_released(QObject* watched, QKeyEvent* key_event) {
        bool alone = alt_alone && key_event->key() == Qt::Key_Alt;
        alt_alone = false;
        auto* target = qobject_cast<QWidget*>(watched);
        QWidget* focus = test_key_target ? test_key_target : QApplication::focusWidget();
        Window* frame = frame_of_widget(watched);
        if (!alone || !frame || !target || (focus ? target != focus : !target->isWindow())) {
            return false;
        }
        open_menu_bar(frame);
        return true;
    }
    // The keyboard reaches the menu bar: its first pull-down opens, and the
    // arrow keys go on from there (left of it, to the system menu).
    static void open_menu_bar(Window* frame) {
        Window* menu = find_window(WinWindowFromID(frame->hwnd, FID_MENU));
        if (menu && menu->menubar && !menu->items.empty() && menu->items.front().action) {
            init_menu_bar(menu);
            menu->menubar->setActiveAction(menu->items.front().action);
        }
    }
    bool alt_alone = false;

    static bool menu_help(QMenu* menu) {
        Window* w = window_of_widget(menu);
        QAction* action = menu->activeAction();
        if (!w || !action) {
            return false;
        }
        for (const MenuEntry& entry : w->items) {
            if (entry.action == action) {
                help_for_menu_key(w, entry.item.id);
                return true;
            }
        }
        return false;
    }
    static void open_system_menu(Window* frame) {
        HWND sys = WinWindowFromID(frame->hwnd, FID_SYSMENU);
        Window* sysmenu = find_window(sys);
        if (!sysmenu || sysmenu->items.empty()) {
            return;
        }
        Window* pulldown = find_window(sysmenu->items.front().item.hwndSubMenu);
        if (pulldown && pulldown->menu) {
            pulldown->menu->popup(frame->widget->mapToGlobal(QPoint(0, 0)));
        }
    }
};

InputFilter* input_filter = nullptr;

// The top-level window (frame or dialog) that holds a window.
Window* top_level_of(Window* w) {
    while (w && w->parent != HWND_DESKTOP) {
        w = find_window(w->parent);
    }
    return w;
}

// Each top-level window's last focus window, as the system keeps it: a window
// that is activated gives the focus back to it before the click that
// activated it moves the focus on (the client, when it never had one).
std::map<HWND, HWND> saved_focus;

HWND focus_saved_in(Window* top) {
    auto it = saved_focus.find(top->hwnd);
    if (it != saved_focus.end() && find_window(it->second)) {
        return it->second;
    }
    Window* client = top->kind == WindowKind::frame ? client_of(top) : nullptr;
    return client ? client->hwnd : 0;
}

// The window losing the focus and each window above it hear of it.
void tell_losing(Window* losing, HWND gaining_hwnd) {
    for (Window* w = losing; w; w = find_window(w->parent)) {
        if (w->hwnd != gaining_hwnd) {
            WinSendMsg(w->hwnd, WM_FOCUSCHANGE, MPFROMHWND(gaining_hwnd), MPFROM2SHORT(FALSE, 0));
        }
    }
}

void focus_changed(QWidget* old, QWidget* now) {
    Window* losing = nearest_window(old);
    Window* gaining = nearest_window(now);
    if (losing == gaining) {
        return;
    }
    HWND gaining_hwnd = gaining ? gaining->hwnd : 0;
    HWND losing_hwnd = losing ? losing->hwnd : 0;
    tell_losing(losing, gaining_hwnd);
    Window* top = top_level_of(gaining);
    if (top && top != top_level_of(losing)) {
        // The focus comes from outside this top-level window: it passes
        // through the window that had it there last.
        HWND saved = focus_saved_in(top);
        if (saved != 0 && saved != gaining_hwnd) {
            tell_losing(find_window(saved), gaining_hwnd);
            losing_hwnd = saved;
        }
    }
    if (top) {
        saved_focus[top->hwnd] = gaining_hwnd;
    }
    if (Window* w = find_window(gaining_hwnd)) {
        WinSendMsg(w->hwnd, WM_FOCUSCHANGE, MPFROMHWND(losing_hwnd), MPFROM2SHORT(TRUE, 0));
    }
}

}  // namespace

void install_input_filter() {
    if (input_filter) {
        return;
    }
    input_filter = new InputFilter;
    qApp->installEventFilter(input_filter);
    QObject::connect(qApp, &QApplication::focusChanged, focus_changed);
}

// ---- Keys --------------------------------------------------------------------

KeyInfo translate_key(const QKeyEvent* event, bool release) {
    KeyInfo key{0, 0, 0};
    Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ShiftModifier) {
        key.flags |= KC_SHIFT;
    }
    if (mods & Qt::ControlModifier) {
        key.flags |= KC_CTRL;
    }
    if (mods & Qt::AltModifier) {
        key.flags |= KC_ALT;
    }
    if (release) {
        key.flags |= KC_KEYUP;
    }
    if (event->isAutoRepeat()) {
        key.flags |= KC_PREVDOWN;
    }
    for (const KeyMap& k : virtual_keys) {
        if (event->key() == k.qt) {
            key.vk = k.vk;
            key.flags |= KC_VIRTUALKEY;
        }
    }
    int qt_key = event->key();
    if ((mods & (Qt::AltModifier | Qt::ControlModifier)) && qt_key >= Qt::Key_A &&
        qt_key <= Qt::Key_Z) {
        // With Alt or Ctrl the text is unreliable; the letter and Shift decide.
        char base = (mods & Qt::ShiftModifier) ? 'A' : 'a';
        key.ch = static_cast<USHORT>(base + (qt_key - Qt::Key_A));
    } else if ((mods & (Qt::AltModifier | Qt::ControlModifier)) && qt_key > 0x20 && qt_key < 0x7F) {
        // A digit or sign with them: Qt's key is the character itself.
        key.ch = static_cast<USHORT>(qt_key);
    } else if (!event->text().isEmpty()) {
        QChar c = event->text().at(0);
        if (c.unicode() < 256 && c.unicode() >= 0x20) {
            key.ch = c.unicode();
        }
    }
    if (key.ch != 0) {
        key.flags |= KC_CHAR;
    }
    if (event->nativeScanCode() != 0) {
        key.flags |= KC_SCANCODE;
    }
    return key;
}

void send_char_message(Window* w, const KeyInfo& key) {
    WinSendMsg(w->hwnd, WM_CHAR, MPFROM2SHORT(key.flags, 1), MPFROM2SHORT(key.ch, key.vk));
}

// An accelerator for a menu item that its pull-down leaves disabled does
// nothing: the pull-down is initialised first, as opening it would.
bool handle_accelerator(Window* frame, const KeyInfo& key) {
    const ACCEL* a = find_accelerator(frame, key);
    if (!a) {
        return false;
    }
    if (Window* menu = find_window(WinWindowFromID(frame->hwnd, FID_MENU))) {
        if (Window* pulldown = pulldown_holding(menu, a->cmd)) {
            WinSendMsg(frame->hwnd, WM_INITMENU, MPFROM2SHORT(pulldown->submenu_of, 0),
                       MPFROMHWND(pulldown->hwnd));
            if (!menu_item_enabled(menu, a->cmd)) {
                return true;
            }
        }
    }
    ULONG msg = (a->fs & AF_SYSCOMMAND) ? WM_SYSCOMMAND : (a->fs & AF_HELP) ? WM_HELP : WM_COMMAND;
    WinPostMsg(frame->hwnd, msg, MPFROMSHORT(a->cmd), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
    return true;
}

namespace {

class PointerFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseMove) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (Window* w = nearest_window(widget)) {
                HPOINTER fallback = property_pointer(watched);
                set_pointer_from(w->owner, w->id, fallback);
            }
        }
        return false;
    }

private:
    static HPOINTER property_pointer(QObject* object) {
        return static_cast<HPOINTER>(object->property("talven_pointer").toUInt());
    }
};

}  // namespace

void watch_pointer(QWidget* widget, HPOINTER default_pointer) {
    static PointerFilter* filter = new PointerFilter(qApp);
    widget->setMouseTracking(true);
    widget->setProperty("talven_pointer", static_cast<uint>(default_pointer));
    widget->installEventFilter(filter);
}

void set_pointer_from(HWND owner, ULONG control_id, HPOINTER default_pointer) {
    MRESULT answer =
        WinSendMsg(owner, WM_CONTROLPOINTER, MPFROMSHORT(static_cast<USHORT>(control_id)),
                   MPFROMLONG(default_pointer));
    HPOINTER pointer = find_window(owner) ? LONGFROMMR(answer) : default_pointer;
    WinSetPointer(HWND_DESKTOP, pointer);
}

// ---- The frame ---------------------------------------------------------------

void layout_frame(Window* frame) {
    LONG width = frame->widget->width(), height = frame->widget->height();
    LONG menu_height = 0;
    if (Window* menu = find_window(WinWindowFromID(frame->hwnd, FID_MENU))) {
        if (menu->menubar) {
            menu_height = menu->menubar->sizeHint().height();
            menu->menubar->setGeometry(0, 0, width, menu_height);
        }
    }
    if (Window* client = client_of(frame)) {
        client->x = 0;
        client->y = 0;
        client->cx = width;
        client->cy = std::max<LONG>(height - menu_height, 0);
        apply_geometry(client);
        notify_size(client);
    }
}

// The frame's widget: a top-level window with the frame controls the flags
// ask for, placed where the record says.
void create_frame_widget(Window* frame, ULONG fl, const ImageTemplate* icon) {
    install_input_filter();
    auto* widget = new FrameWidget(frame->hwnd);
    bind_widget(frame, widget);
    Qt::WindowFlags flags = Qt::Window;
    if (fl & FCF_TITLEBAR) {
        flags |= Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    }
    if (fl & FCF_SYSMENU) {
        flags |= Qt::WindowSystemMenuHint;
    }
    if (fl & FCF_MINBUTTON) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    if (fl & FCF_MAXBUTTON) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    widget->setWindowFlags(flags);
    widget->setWindowTitle(from_bytes(frame->text));
    if (icon) {
        widget->setWindowIcon(QIcon(pixmap_of_image(*icon)));
    }
    apply_geometry(frame);
    if (!(fl & FCF_SIZEBORDER)) {
        widget->setFixedSize(frame->cx, frame->cy);
    }
}
