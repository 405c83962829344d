// Presentation spaces. One from WinBeginPaint draws through the painter of
// the widget's paint event; one from WinGetPS answers queries only. The layer
// that shows windows draws and measures (see Drawing); without it nothing is
// drawn and the font is a fixed one.
#include "platform/pm/paint_spaces.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/pm/event_loop.h"
#include "platform/pm/window_record.h"

namespace {

Drawing drawn_by;
std::map<HPS, PaintSpace> spaces;
HPS next_hps = 1;

PaintSpace* find_space(HPS hps) {
    auto it = spaces.find(hps);
    return it == spaces.end() ? nullptr : &it->second;
}

HPS new_space(HWND hwnd, QPainter* painter) {
    HPS hps = next_hps++;
    PaintSpace ps;
    ps.hwnd = hwnd;
    ps.painter = painter;
    spaces[hps] = ps;
    return hps;
}

// The font measured when nothing shows: 8 by 16 pixels, 12 above the baseline.
constexpr LONG fixed_width = 8, fixed_ascent = 12, fixed_descent = 4;

}  // namespace

void set_drawing(const Drawing& given) {
    drawn_by = given;
}

HPS WinBeginPaint(HWND hwnd, HPS /*hps*/, PRECTL prclPaint) {
    Window* w = find_window(hwnd);
    if (!w || !on_gui_thread()) {
        return 0;
    }
    RECTL update = {0, 0, 0, 0};
    if (drawn_by.paint_area) {
        drawn_by.paint_area(w, update);
    }
    if (prclPaint) {
        *prclPaint = update;
    }
    return new_space(hwnd, w->painter);
}

BOOL WinEndPaint(HPS hps) {
    return spaces.erase(hps) ? TRUE : FALSE;
}

HPS WinGetPS(HWND hwnd) {
    if (!find_window(hwnd) || !on_gui_thread()) {
        return 0;
    }
    return new_space(hwnd, nullptr);
}

BOOL WinReleasePS(HPS hps) {
    return spaces.erase(hps) ? TRUE : FALSE;
}

BOOL WinFillRect(HPS hps, const RECTL* prcl, LONG lColor) {
    PaintSpace* ps = find_space(hps);
    if (!ps || !prcl || !ps->painter) {
        return FALSE;
    }
    if (drawn_by.fill_rect) {
        drawn_by.fill_rect(*ps, *prcl, lColor);
    }
    return TRUE;
}

BOOL WinDrawBorder(HPS hps, const RECTL* prcl, LONG cx, LONG cy, LONG lColorBorder,
                   LONG lColorInterior, ULONG flCmd) {
    PaintSpace* ps = find_space(hps);
    if (!ps || !prcl || !ps->painter) {
        return FALSE;
    }
    if (drawn_by.draw_border) {
        drawn_by.draw_border(*ps, *prcl, cx, cy, lColorBorder, lColorInterior, flCmd);
    }
    return TRUE;
}

BOOL GpiSetCurrentPosition(HPS hps, const POINTL* pptl) {
    PaintSpace* ps = find_space(hps);
    if (!ps || !pptl) {
        return FALSE;
    }
    ps->position = *pptl;
    return TRUE;
}

BOOL GpiSetColor(HPS hps, LONG lColor) {
    PaintSpace* ps = find_space(hps);
    if (!ps) {
        return FALSE;
    }
    ps->color = lColor;
    return TRUE;
}

// Draws the string at the current position, which moves past it; 1 when it
// was drawn, 0 for a space that only answers queries.
LONG GpiCharString(HPS hps, LONG cch, PCCH pchString) {
    PaintSpace* ps = find_space(hps);
    if (!ps || cch < 0 || (cch > 0 && !pchString)) {
        return 0;
    }
    std::string text(pchString ? pchString : "", static_cast<size_t>(cch));
    ps->position.x += drawn_by.draw_string ? drawn_by.draw_string(*ps, text)
                                           : fixed_width * static_cast<LONG>(text.size());
    return ps->painter ? 1 : 0;
}

BOOL GpiQueryTextBox(HPS hps, LONG lCount1, PCCH pchString, LONG lCount2, POINTL* aptlPoints) {
    PaintSpace* ps = find_space(hps);
    FONTMETRICS m{};
    if (!ps || lCount1 < 0 || (lCount1 > 0 && !pchString) || lCount2 < 0 ||
        (lCount2 > 0 && !aptlPoints) || !GpiQueryFontMetrics(hps, sizeof m, &m)) {
        return FALSE;
    }
    std::string text(pchString ? pchString : "", static_cast<size_t>(lCount1));
    // Measured as it would be drawn, without drawing it.
    PaintSpace measuring = *ps;
    measuring.painter = nullptr;
    LONG width = drawn_by.draw_string ? drawn_by.draw_string(measuring, text)
                                      : fixed_width * static_cast<LONG>(text.size());
    const POINTL corners[TXTBOX_COUNT] = {
        {0, m.lMaxAscender},
        {0, -m.lMaxDescender},
        {width, m.lMaxAscender},
        {width, -m.lMaxDescender},
        {width, 0},
    };
    for (LONG i = 0; i < std::min(lCount2, TXTBOX_COUNT); ++i) {
        aptlPoints[i] = corners[i];
    }
    return TRUE;
}

BOOL GpiQueryFontMetrics(HPS hps, LONG cbMetrics, FONTMETRICS* pfm) {
    PaintSpace* ps = find_space(hps);
    if (!ps || !pfm || cbMetrics < static_cast<LONG>(sizeof(FONTMETRICS))) {
        return FALSE;
    }
    FONTMETRICS m{};
    if (drawn_by.font_metrics) {
        drawn_by.font_metrics(ps->hwnd, m);
    } else {
        std::strncpy(m.szFamilyname, "Fixed", sizeof m.szFamilyname - 1);
        std::strncpy(m.szFacename, "Fixed", sizeof m.szFacename - 1);
        m.lMaxAscender = fixed_ascent;
        m.lMaxDescender = fixed_descent;
        m.lMaxBaselineExt = fixed_ascent + fixed_descent;
        m.lEmHeight = m.lMaxBaselineExt;
        m.lXHeight = fixed_ascent / 2;
        m.lAveCharWidth = fixed_width;
        m.lMaxCharInc = fixed_width;
        m.sNominalPointSize = 120;
    }
    *pfm = m;
    return TRUE;
}
