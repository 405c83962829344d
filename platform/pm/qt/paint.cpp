// Drawing and measuring in presentation spaces (paint_spaces.cpp keeps
// them) through the QPainter of the widget's paint event and the widget's
// font. Coordinates are flipped: y grows upwards from the window's bottom edge.
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QVariant>
#include <cstring>

#include "platform/pm/qt/bridge.h"

namespace {

LONG window_height(HWND hwnd) {
    Window* w = find_window(hwnd);
    return w && w->widget ? w->widget->height() : 0;
}

QRect to_qt(const RECTL& r, LONG height) {
    return QRect(r.xLeft, height - r.yTop, r.xRight - r.xLeft, r.yTop - r.yBottom);
}

QFont font_of(HWND hwnd) {
    Window* w = find_window(hwnd);
    return w && w->widget ? w->widget->font() : QFont();
}

}  // namespace

QColor color_of_index(LONG index) {
    switch (index) {
        case CLR_WHITE:
        case CLR_BACKGROUND:
        case SYSCLR_WINDOW:
            return QColor(255, 255, 255);
        case CLR_BLACK:
        case CLR_DEFAULT:
        case CLR_NEUTRAL:
        case SYSCLR_WINDOWTEXT:
            return QColor(0, 0, 0);
        case CLR_BLUE:
            return QColor(0, 0, 255);
        case CLR_RED:
            return QColor(255, 0, 0);
        case CLR_PINK:
            return QColor(255, 0, 255);
        case CLR_GREEN:
            return QColor(0, 255, 0);
        case CLR_CYAN:
            return QColor(0, 255, 255);
        case CLR_YELLOW:
            return QColor(255, 255, 0);
        case CLR_DARKGRAY:
            return QColor(128, 128, 128);
        case CLR_DARKBLUE:
            return QColor(0, 0, 128);
        case CLR_DARKRED:
            return QColor(128, 0, 0);
        case CLR_DARKPINK:
            return QColor(128, 0, 128);
        case CLR_DARKGREEN:
            return QColor(0, 128, 0);
        case CLR_DARKCYAN:
            return QColor(0, 128, 128);
        case CLR_BROWN:
            return QColor(128, 128, 0);
        case CLR_PALEGRAY:
        case SYSCLR_DIALOGBACKGROUND:
            return QColor(204, 204, 204);
        case SYSCLR_ACTIVETITLE:
            return QColor(0, 0, 128);
        default:
            return QColor(0, 0, 0);
    }
}

// Runs the window's WM_PAINT with a painter on its widget.
void paint_window(Window* w, const QRect& update) {
    QPainter painter(w->widget);
    QPainter* previous = w->painter;
    const QRect* previous_update = w->last_update;
    w->painter = &painter;
    w->last_update = &update;
    WinSendMsg(w->hwnd, WM_PAINT, nullptr, nullptr);
    if (Window* alive = find_window(w->hwnd)) {
        alive->painter = previous;
        alive->last_update = previous_update;
    }
}

// The part being painted in the system's coordinates (empty outside a paint event).
void paint_area(Window* w, RECTL& update) {
    LONG h = window_height(w->hwnd);
    QRect area = w->painter && w->last_update ? *w->last_update : QRect(0, 0, 0, 0);
    update = RECTL{area.left(), h - area.top() - area.height(), area.left() + area.width(),
                   h - area.top()};
}

void fill_rect(const PaintSpace& ps, const RECTL& rect, LONG color) {
    ps.painter->fillRect(to_qt(rect, window_height(ps.hwnd)), color_of_index(color));
}

void draw_border(const PaintSpace& ps, const RECTL& rect, LONG cx, LONG cy, LONG color_border,
                 LONG color_interior, ULONG fl) {
    QRect r = to_qt(rect, window_height(ps.hwnd));
    QColor border = color_of_index(color_border);
    QColor interior = color_of_index(color_interior);
    // Sunken: the border colour on the top and left, the interior colour on
    // the bottom and right; raised the other way round; flat all in the border colour.
    QColor top_left = border, bottom_right = border;
    if (fl & DB_DEPRESSED) {
        bottom_right = interior;
    } else if (fl & DB_RAISED) {
        top_left = interior;
    }
    QPainter* p = ps.painter;
    if (fl & DB_INTERIOR) {
        p->fillRect(r.adjusted(cx, cy, -cx, -cy), interior);
    }
    p->fillRect(QRect(r.left(), r.top(), r.width(), cy), top_left);
    p->fillRect(QRect(r.left(), r.top(), cx, r.height()), top_left);
    p->fillRect(QRect(r.left(), r.bottom() - cy + 1, r.width(), cy), bottom_right);
    p->fillRect(QRect(r.right() - cx + 1, r.top(), cx, r.height()), bottom_right);
}

LONG draw_string(const PaintSpace& ps, const std::string& bytes) {
    QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QFont font = font_of(ps.hwnd);
    if (ps.painter) {
        ps.painter->setFont(font);
        ps.painter->setPen(color_of_index(ps.color));
        ps.painter->drawText(QPoint(ps.position.x, window_height(ps.hwnd) - ps.position.y), text);
    }
    return QFontMetrics(font).horizontalAdvance(text);
}

void font_metrics(HWND hwnd, FONTMETRICS& m) {
    QFont font = font_of(hwnd);
    QFontMetrics fm(font);
    std::strncpy(m.szFamilyname, font.family().toLatin1().constData(), sizeof m.szFamilyname - 1);
    std::strncpy(m.szFacename, font.family().toLatin1().constData(), sizeof m.szFacename - 1);
    m.lMaxAscender = fm.ascent();
    m.lMaxDescender = fm.descent();
    m.lMaxBaselineExt = fm.ascent() + fm.descent();
    m.lExternalLeading = std::max(fm.leading(), 0);
    m.lInternalLeading = 0;
    m.lEmHeight = m.lMaxBaselineExt;
    m.lXHeight = fm.xHeight();
    m.lAveCharWidth = fm.averageCharWidth();
    m.lMaxCharInc = fm.maxWidth();
    m.sNominalPointSize = static_cast<SHORT>(QFontInfo(font).pointSizeF() * 10 + 0.5);
}

// The font the widget had before its first PP_FONTNAMESIZE is kept on it, so
// that removing the parameter brings it back.
void show_font(Window* w, const std::string& font) {
    QWidget* widget = w->widget;
    if (!widget) {
        return;
    }
    const char* class_font = "talven_class_font";
    if (!widget->property(class_font).isValid()) {
        widget->setProperty(class_font, widget->font());
    }
    QFont base = widget->property(class_font).value<QFont>();
    widget->setFont(font.empty() ? base : font_from_presentation(font, base));
}
