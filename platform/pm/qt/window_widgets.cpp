// The widgets that show windows: making, enabling, showing and deleting
// them, texts between the system's bytes and Qt's strings, the default
// procedure's part for shown windows, the visibility, focus and position
// calls answered from the widgets, and the user-class bridge that turns Qt's
// events on a registered class's widget into messages.
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/pm/qt/bridge.h"

QPixmap pixmap_of_pointer(HPOINTER pointer);

namespace {

// Never destroyed, as the table is not.
std::unordered_map<const QWidget*, HWND>& widget_windows =
    *new std::unordered_map<const QWidget*, HWND>;

LONG screen_height() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 768;
}

// The widget of a registered class: every Qt event of interest becomes one
// message to the window's procedure.
class UserWidget : public PaintedWidget {
public:
    UserWidget(HWND hwnd, QWidget* parent) : PaintedWidget(hwnd, parent, {}, true) {
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    // Qt keeps sending the moves and the release to the widget the press
    // went to, as the system does for the window under the pointer then.
    void mouseMoveEvent(QMouseEvent* event) override { send_mouse(WM_MOUSEMOVE, event); }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            send_mouse(WM_BUTTON1DOWN, event);
        }
        QWidget::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            send_mouse(WM_BUTTON1UP, event);
        }
        QWidget::mouseReleaseEvent(event);
    }
    void send_mouse(ULONG msg, QMouseEvent* event) {
        if (Window* w = find_window(hwnd_)) {
            QPoint p = event->position().toPoint();
            WinSendMsg(
                w->hwnd, msg,
                MPFROM2SHORT(static_cast<USHORT>(p.x()), static_cast<USHORT>(height() - 1 - p.y())),
                nullptr);
        }
    }
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        WinPostMsg(hwnd_, WM_CLOSE, nullptr, nullptr);
    }
};

}  // namespace

void forget_widgets(QWidget* widget) {
    widget_windows.erase(widget);
    for (QObject* child : widget->children()) {
        if (auto* c = qobject_cast<QWidget*>(child)) {
            forget_widgets(c);
        }
    }
}

void delete_widget(QWidget* widget) {
    delete widget;
}

// ---- Widgets and their windows --------------------------------------------

void PaintedWidget::paintEvent(QPaintEvent* event) {
    if (Window* w = find_window(hwnd_)) {
        paint_window(w, event->rect());
    }
}

void PaintedWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (Window* w = find_window(hwnd_)) {
        w->cx = width();
        w->cy = height();
        place_children(w);
        if (sends_size_) {
            notify_size(w);
        }
    }
}

void PaintedWidget::key(QKeyEvent* event, bool release) {
    if (Window* w = find_window(hwnd_)) {
        send_char_message(w, translate_key(event, release));
    }
}

Window* window_of_widget(const QWidget* widget) {
    std::lock_guard<std::recursive_mutex> guard(window_table_lock());
    auto it = widget_windows.find(widget);
    return it == widget_windows.end() ? nullptr : find_window(it->second);
}

Window* nearest_window(const QWidget* widget) {
    for (int depth = 0; widget && depth < 4; ++depth) {
        if (Window* w = window_of_widget(widget)) {
            return w;
        }
        widget = widget->parentWidget();
    }
    return nullptr;
}

void bind_widget(Window* w, QWidget* widget) {
    std::lock_guard<std::recursive_mutex> guard(window_table_lock());
    w->widget = widget;
    widget_windows[widget] = w->hwnd;
}

// ---- Text ----------------------------------------------------------------

namespace {

void append_code_point(QString& out, const unsigned char* sequence, size_t length) {
    char32_t point = sequence[0] & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        point = (point << 6) | (sequence[i] & 0x3F);
    }
    if (point < 0x10000) {
        out.append(QChar(static_cast<char16_t>(point)));
    } else {
        out.append(QChar(QChar::highSurrogate(point)));
        out.append(QChar(QChar::lowSurrogate(point)));
    }
}

}  // namespace

// Text is UTF-8. A byte that does not belong to a well-formed sequence shows
// as its Latin-1 character, so nothing the program is given is ever dropped.
QString from_bytes(const char* text, size_t size) {
    QString out;
    out.reserve(static_cast<qsizetype>(size));
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < size) {
        size_t plain = i;
        while (plain < size && bytes[plain] < 0x80) {
            ++plain;
        }
        if (plain > i) {
            out.append(QLatin1String(text + i, static_cast<qsizetype>(plain - i)));
            i = plain;
            continue;
        }
        size_t length = utf8_sequence_length(bytes + i, size - i);
        if (length == 0) {
            out.append(QChar(bytes[i]));
            ++i;
            continue;
        }
        append_code_point(out, bytes + i, length);
        i += length;
    }
    return out;
}
QString from_bytes(const char* text) {
    return text ? from_bytes(text, std::strlen(text)) : QString();
}
QString from_bytes(const std::string& text) {
    return from_bytes(text.data(), text.size());
}
std::string to_bytes(const QString& text) {
    QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// "~" marks the mnemonic; Qt marks it with "&", so a literal "&" doubles.
// "~" marks the mnemonic, "~~" stands for a tilde itself (as in a file name).
QString mnemonic_text(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&') {
            out += "&&";
        } else if (c == '~' && i + 1 < text.size() && text[i + 1] == '~') {
            out += '~';
            ++i;
        } else if (c == '~') {
            out += '&';
        } else {
            out += c;
        }
    }
    return from_bytes(out);
}

// ---- Classes and the default procedure of shown windows -------------------

// What the default procedure does with the messages of a window that shows:
// its painting, its pointer and its icon.
MRESULT shown_default_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM /*mp2*/) {
    Window* w = find_window(hwnd);
    if (!w) {
        return nullptr;
    }
    switch (msg) {
        case WM_PAINT: {
            HPS hps = WinBeginPaint(hwnd, 0, nullptr);
            WinEndPaint(hps);
            return nullptr;
        }
        case WM_MOUSEMOVE:
            WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
            return MRFROMLONG(TRUE);
        case WM_SETICON: {
            QPixmap pixmap = pixmap_of_pointer(LONGFROMMP(mp1));
            if (w->widget && w->widget->isWindow() && !pixmap.isNull()) {
                w->widget->setWindowIcon(QIcon(pixmap));
                return MRFROMLONG(TRUE);
            }
            return MRFROMLONG(FALSE);
        }
        default:
            return nullptr;
    }
}

QWidget* create_user_widget(Window* w, QWidget* parent) {
    return new UserWidget(w->hwnd, parent);
}

// ---- Creation and destruction ---------------------------------------------

namespace {

QWidget* parent_widget_of(HWND parent) {
    if (parent == HWND_DESKTOP || parent == HWND_OBJECT || parent == 0) {
        return nullptr;
    }
    Window* p = find_window(parent);
    return p ? p->widget : nullptr;
}

}  // namespace

LONG parent_height(const Window* w) {
    if (w->parent == HWND_DESKTOP || w->parent == 0 || w->parent == HWND_OBJECT) {
        return screen_height();
    }
    Window* p = find_window(w->parent);
    return p && p->widget ? p->widget->height() : 0;
}

void apply_geometry(Window* w) {
    if (!w->widget || w->kind == WindowKind::menu) {
        return;
    }
    if (w->placed_by_shell) {
        w->widget->resize(std::max<LONG>(w->cx, 0), std::max<LONG>(w->cy, 0));
        return;
    }
    LONG top = parent_height(w) - w->y - w->cy;
    LONG height = std::max<LONG>(w->cy, 0);
    // A drop-down combination box's rectangle holds its list as it drops
    // down: the box itself is the one line at the rectangle's top.
    if (w->kind == WindowKind::combobox && !(w->style & CBS_SIMPLE)) {
        height = std::min<LONG>(height, w->widget->sizeHint().height());
    }
    w->widget->setGeometry(w->x, top, std::max<LONG>(w->cx, 0), height);
}

// Children keep their distance from the parent's bottom edge when it resizes.
void place_children(Window* parent) {
    for (Window* child : children_of(parent->hwnd)) {
        if (parent->kind == WindowKind::frame) {
            continue;  // the frame lays out its own controls
        }
        apply_geometry(child);
    }
}

// Creates the widget that shows a new window, of its kind, inside its
// parent's widget, and places it.
void create_widget(Window* w, bool builtin) {
    QWidget* parent = parent_widget_of(w->parent);
    QWidget* widget = nullptr;
    if (w->kind == WindowKind::mle) {
        widget = create_mle_widget(w, parent);
    } else if (w->kind == WindowKind::picture) {
        widget = create_picture_widget(w, parent);
    } else if (w->kind == WindowKind::timeline) {
        widget = create_timeline_widget(w, parent);
    } else if (builtin) {
        widget = create_control_widget(w, parent);
    } else {
        widget = create_user_widget(w, parent);
    }
    bind_widget(w, widget);
    apply_geometry(w);
}

void set_widget_enabled(Window* w, bool enabled) {
    if (w->widget) {
        w->widget->setEnabled(enabled);
    }
}

void show_widget(Window* w) {
    if (w->widget) {
        w->widget->show();
    }
}

PFNWP builtin_proc(WindowKind kind) {
    switch (kind) {
        case WindowKind::mle:
            return mle_proc;
        case WindowKind::picture:
            return picture_proc;
        case WindowKind::timeline:
            return timeline_proc;
        default:
            return control_proc;
    }
}

// ---- Texts -----------------------------------------------------------------

void set_control_text(Window* w, const std::string& text);
std::string control_text(Window* w);

// A frame's or dialog's title, or a control's text, as its widget shows it.
void show_text(Window* w, const std::string& text) {
    if (!w->widget) {
        return;  // a window without a widget (help instance, system menu) keeps the text only
    }
    if (w->kind == WindowKind::frame || w->is_dialog) {
        w->widget->setWindowTitle(from_bytes(text));
    } else if (w->kind != WindowKind::user && w->kind != WindowKind::menu) {
        set_control_text(w, text);
    }
}

std::string shown_control_text(Window* w) {
    return w->widget ? control_text(w) : w->text;
}

// ---- Visibility, enabling, focus ------------------------------------------

namespace {

// Showing and enabling on the window thread: the widget's flag set (set:
// QWidget::setVisible or setEnabled), and read (is: isVisible or isEnabled).
BOOL set_widget_flag(HWND hwnd, void (QWidget::*set)(bool), BOOL up) {
    Window* w = find_window(hwnd);
    if (!w || !w->widget) {
        return FALSE;
    }
    (w->widget->*set)(up != FALSE);
    return TRUE;
}

BOOL widget_flag(HWND hwnd, bool (QWidget::*is)() const) {
    Window* w = find_window(hwnd);
    return w && w->widget && (w->widget->*is)() ? TRUE : FALSE;
}

}  // namespace

BOOL shown_show_window(HWND hwnd, BOOL fShow) {
    if (!on_gui_thread()) {
        return call_on_gui([&] { return WinShowWindow(hwnd, fShow); });
    }
    return set_widget_flag(hwnd, &QWidget::setVisible, fShow);
}

BOOL shown_is_visible(HWND hwnd) {
    if (!on_gui_thread()) {
        return call_on_gui([&] { return WinIsWindowVisible(hwnd); });
    }
    return widget_flag(hwnd, &QWidget::isVisible);
}

BOOL shown_enable_window(HWND hwnd, BOOL fEnable) {
    if (!on_gui_thread()) {
        return call_on_gui([&] { return WinEnableWindow(hwnd, fEnable); });
    }
    return set_widget_flag(hwnd, &QWidget::setEnabled, fEnable);
}

BOOL shown_is_enabled(HWND hwnd) {
    if (!on_gui_thread()) {
        return call_on_gui([&] { return WinIsWindowEnabled(hwnd); });
    }
    return widget_flag(hwnd, &QWidget::isEnabled);
}

BOOL shown_set_focus(HWND hwndDesktop, HWND hwndNewFocus) {
    if (!on_gui_thread()) {
        return call_on_gui([&] { return WinSetFocus(hwndDesktop, hwndNewFocus); });
    }
    Window* w = find_window(hwndNewFocus);
    if (!w || !w->widget) {
        return FALSE;
    }
    w->widget->setFocus(Qt::OtherFocusReason);
    return TRUE;
}

HWND shown_query_focus(HWND hwndDesktop) {
    if (!on_gui_thread()) {
        return call_on_gui([&] { return WinQueryFocus(hwndDesktop); });
    }
    Window* w = nearest_window(QApplication::focusWidget());
    return w ? w->hwnd : 0;
}

// ---- Positions -------------------------------------------------------------

BOOL shown_query_rect(HWND hwnd, PRECTL prcl) {
    if (!on_gui_thread()) {
        return call_on_gui([&] { return WinQueryWindowRect(hwnd, prcl); });
    }
    Window* w = find_window(hwnd);
    if (!w || !prcl) {
        return FALSE;
    }
    LONG cx = w->cx, cy = w->cy;
    if (w->widget && w->kind != WindowKind::menu) {
        cx = w->widget->width();
        cy = w->widget->height();
    }
    *prcl = RECTL{0, 0, cx, cy};
    return TRUE;
}

BOOL shown_set_pos(HWND hwnd, HWND hwndInsertBehind, LONG /*x*/, LONG /*y*/, LONG cx, LONG cy,
                   ULONG fl) {
    // The record has the new place and size already (WinSetWindowPos).
    Window* w = find_window(hwnd);
    if (!w || !w->widget) {
        return FALSE;
    }
    if ((fl & SWP_SIZE) && w->widget->isWindow() &&
        w->widget->minimumSize() == w->widget->maximumSize()) {
        // A frame without a sizing border keeps a fixed size, which only code may change.
        w->widget->setFixedSize(std::max<LONG>(cx, 0), std::max<LONG>(cy, 0));
    }
    if (fl & (SWP_SIZE | SWP_MOVE)) {
        apply_geometry(w);
        if (w->kind == WindowKind::frame) {
            layout_frame(w);
        } else {
            place_children(w);
        }
        notify_size(w);
    }
    if ((fl & SWP_ZORDER) && hwndInsertBehind == HWND_TOP) {
        w->widget->raise();
    }
    if (fl & SWP_HIDE) {
        w->widget->hide();
    }
    if (fl & SWP_SHOW) {
        w->widget->show();
    }
    if (fl & SWP_ACTIVATE && w->widget->isWindow()) {
        w->widget->activateWindow();
        w->widget->raise();
        for (Window* child : children_of(hwnd)) {
            if (child->id == FID_CLIENT && child->widget) {
                child->widget->setFocus(Qt::ActiveWindowFocusReason);
            }
        }
    }
    if (fl & SWP_MINIMIZE) {
        w->widget->showMinimized();
    }
    if (fl & SWP_MAXIMIZE) {
        w->widget->showMaximized();
    }
    if (fl & SWP_RESTORE) {
        w->widget->showNormal();
    }
    return TRUE;
}

BOOL shown_query_pos(HWND hwnd, SWP* pswp) {
    if (!on_gui_thread()) {
        return call_on_gui([&] { return WinQueryWindowPos(hwnd, pswp); });
    }
    Window* w = find_window(hwnd);
    if (!w || !pswp) {
        return FALSE;
    }
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    // The place WinSetWindowPos gave: for a top-level window its inside,
    // without the window manager's frame around it.
    LONG y = w->y;
    if (w->widget && w->kind != WindowKind::menu) {
        y = parent_height(w) - w->widget->geometry().y() - r.yTop;
    }
    LONG x = w->widget && w->kind != WindowKind::menu ? w->widget->geometry().x() : w->x;
    ULONG fl = w->widget && w->widget->isVisible() ? SWP_SHOW : SWP_HIDE;
    if (w->widget && w->widget->isMinimized()) {
        fl |= SWP_MINIMIZE;
    } else if (w->widget && w->widget->isMaximized()) {
        fl |= SWP_MAXIMIZE;
    }
    *pswp = SWP{fl, r.yTop, r.xRight, y, x, 0, hwnd};
    return TRUE;
}

BOOL shown_map_points(HWND hwndFrom, HWND hwndTo, POINTL* pptl, LONG cwpt) {
    auto to_global = [](HWND hwnd, const POINTL& p, QPoint& out) {
        if (hwnd == HWND_DESKTOP) {
            out = QPoint(p.x, screen_height() - 1 - p.y);
            return true;
        }
        Window* w = find_window(hwnd);
        if (!w || !w->widget) {
            return false;
        }
        out = w->widget->mapToGlobal(QPoint(p.x, w->widget->height() - 1 - p.y));
        return true;
    };
    auto from_global = [](HWND hwnd, const QPoint& g, POINTL& out) {
        if (hwnd == HWND_DESKTOP) {
            out = POINTL{g.x(), screen_height() - 1 - g.y()};
            return true;
        }
        Window* w = find_window(hwnd);
        if (!w || !w->widget) {
            return false;
        }
        QPoint local = w->widget->mapFromGlobal(g);
        out = POINTL{local.x(), w->widget->height() - 1 - local.y()};
        return true;
    };
    for (LONG i = 0; i < cwpt; ++i) {
        QPoint g;
        if (!to_global(hwndFrom, pptl[i], g) || !from_global(hwndTo, g, pptl[i])) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL shown_invalidate(HWND hwnd, const RECTL* prcl, BOOL fIncludeChildren) {
    if (!on_gui_thread()) {
        return call_on_gui([&] { return WinInvalidateRect(hwnd, prcl, fIncludeChildren); });
    }
    Window* w = find_window(hwnd);
    if (!w || !w->widget) {
        return FALSE;
    }
    if (!prcl) {
        w->widget->update();
    } else {
        LONG h = w->widget->height();
        w->widget->update(QRect(prcl->xLeft, h - prcl->yTop, prcl->xRight - prcl->xLeft,
                                prcl->yTop - prcl->yBottom));
    }
    return TRUE;
}

BOOL shown_update(HWND hwnd) {
    if (!on_gui_thread()) {
        return call_on_gui([&] { return WinUpdateWindow(hwnd); });
    }
    Window* w = find_window(hwnd);
    if (!w || !w->widget) {
        return FALSE;
    }
    w->widget->repaint();
    return TRUE;
}

// ---- System values ---------------------------------------------------------

void shown_screen_size(LONG& cx, LONG& cy) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect geometry = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    cx = geometry.width();
    cy = geometry.height();
}
