// Presentation spaces and drawing. A presentation space from WinBeginPaint
// draws through the QPainter of the widget's paint event; one from WinGetPS
// answers queries only. Coordinates are flipped: y grows upwards from the
// window's bottom edge.
#include <QFontMetrics>
#include <QPainter>
#include <cstring>
#include <map>

#include "platform/pm/bridge.h"

namespace {

struct PresentationSpace {
    HWND hwnd;
    QPainter* painter;  // null: queries only
    POINTL position;
    LONG color;
    QRect update;
};

std::map<HPS, PresentationSpace> spaces;
HPS next_hps = 1;

PresentationSpace* find_space(HPS hps) {
    auto it = spaces.find(hps);
    return it == spaces.end() ? nullptr : &it->second;
}

// Gives 0 for a window that is gone or has no widget, so callers need no check of their own,
// though a flip against 0 turns positive y values negative.
LONG window_height(HWND hwnd) {
    Window* w = find_window(hwnd);
    return w && w->widget ? w->widget->height() : 0;
}

// The top edge becomes the Qt y, since Qt counts down from the top. With height 100, left 10,
// bottom 20, right 50 and top 60 the result is QRect(10, 40, 40, 40), covering rows 40 to 79.
QRect to_qt(const RECTL& r, LONG height) {
    return QRect(r.xLeft, height - r.yTop, r.xRight - r.xLeft, r.yTop - r.yBottom);
}

QFont font_of(HWND hwnd) {
    Window* w = find_window(hwnd);
    return w && w->widget ? w->widget->font() : QFont();
}

HPS new_space(HWND hwnd, QPainter* painter, const QRect& update) {
    HPS hps = next_hps++;
    spaces[hps] = PresentationSpace{hwnd, painter, {0, 0}, CLR_DEFAULT, update};
    return hps;
}

}  // namespace

// The system colours are fixed here and do not follow the widget's palette. An index without a
// case comes out black.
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
    // The painter lives only for this call, so the previous pointers are kept and put back
    // afterwards. That also lets a paint nested in another hand the outer painter back.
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

HPS WinBeginPaint(HWND hwnd, HPS /*hps*/, PRECTL prclPaint) {
    Window* w = find_window(hwnd);
    if (!w || !on_gui_thread()) {
        return 0;
    }
    LONG h = window_height(hwnd);
    QRect update = w->painter && w->last_update ? *w->last_update : QRect(0, 0, 0, 0);
    if (prclPaint) {
        *prclPaint = RECTL{update.left(), h - update.top() - update.height(),
                           update.left() + update.width(), h - update.top()};
    }
    return new_space(hwnd, w->painter, update);
}

BOOL WinEndPaint(HPS hps) {
    return spaces.erase(hps) ? TRUE : FALSE;
}

HPS WinGetPS(HWND hwnd) {
    if (!find_window(hwnd) || !on_gui_thread()) {
        return 0;
    }
    return new_space(hwnd, nullptr, QRect());
}

BOOL WinReleasePS(HPS hps) {
    return spaces.erase(hps) ? TRUE : FALSE;
}

BOOL WinFillRect(HPS hps, const RECTL* prcl, LONG lColor) {
    PresentationSpace* ps = find_space(hps);
    if (!ps || !prcl || !ps->painter) {
        return FALSE;
    }
    ps->painter->fillRect(to_qt(*prcl, window_height(ps->hwnd)), color_of_index(lColor));
    return TRUE;
}

BOOL WinDrawBorder(HPS hps, const RECTL* prcl, LONG cx, LONG cy, LONG lColorBorder,
                   LONG lColorInterior, ULONG flCmd) {
    PresentationSpace* ps = find_space(hps);
    if (!ps || !prcl || !ps->painter) {
        return FALSE;
    }
    QRect r = to_qt(*prcl, window_height(ps->hwnd));
    QColor border = color_of_index(lColorBorder);
    QColor interior = color_of_index(lColorInterior);
    // Sunken: the border colour on the top and left, the interior colour on
    // the bottom and right; raised the other way round; flat all in the border colour.
    QColor top_left = border, bottom_right = border;
    if (flCmd & DB_DEPRESSED) {
        bottom_right = interior;
    } else if (flCmd & DB_RAISED) {
        top_left = interior;
    }
    QPainter* p = ps->painter;
    if (flCmd & DB_INTERIOR) {
        p->fillRect(r.adjusted(cx, cy, -cx, -cy), interior);
    }
    p->fillRect(QRect(r.left(), r.top(), r.width(), cy), top_left);
    p->fillRect(QRect(r.left(), r.top(), cx, r.height()), top_left);
    p->fillRect(QRect(r.left(), r.bottom() - cy + 1, r.width(), cy), bottom_right);
    p->fillRect(QRect(r.right() - cx + 1, r.top(), cx, r.height()), bottom_right);
    return TRUE;
}

BOOL GpiSetCurrentPosition(HPS hps, const POINTL* pptl) {
    PresentationSpace* ps = find_space(hps);
    if (!ps || !pptl) {
        return FALSE;
    }
    ps->position = *pptl;
    return TRUE;
}

BOOL GpiSetColor(HPS hps, LONG lColor) {
    PresentationSpace* ps = find_space(hps);
    if (!ps) {
        return FALSE;
    }
    ps->color = lColor;
    return TRUE;
}

LONG GpiCharString(HPS hps, LONG cch, PCCH pchString) {
    PresentationSpace* ps = find_space(hps);
    if (!ps || cch < 0 || (cch > 0 && !pchString)) {
        return 0;
    }
    QString text = QString::fromLatin1(pchString, cch);
    QFont font = font_of(ps->hwnd);
    if (ps->painter) {
        ps->painter->setFont(font);
        ps->painter->setPen(color_of_index(ps->color));
        ps->painter->drawText(QPoint(ps->position.x, window_height(ps->hwnd) - ps->position.y),
                              text);
    }
    ps->position.x += QFontMetrics(font).horizontalAdvance(text);
    return ps->painter ? 1 : 0;
}

BOOL GpiQueryFontMetrics(HPS hps, LONG cbMetrics, FONTMETRICS* pfm) {
    PresentationSpace* ps = find_space(hps);
    if (!ps || !pfm || cbMetrics < static_cast<LONG>(sizeof(FONTMETRICS))) {
        return FALSE;
    }
    QFont font = font_of(ps->hwnd);
    QFontMetrics fm(font);
    FONTMETRICS m{};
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
    *pfm = m;
    return TRUE;
}
