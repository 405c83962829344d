// Painting: presentation spaces, filling, borders, strings and font metrics
// (paint_spaces.cpp).
#pragma once

#include "platform/pm/window_types.h"

// Starts painting in WM_PAINT; the update rectangle goes to prclPaint.
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL WinEndPaint(HPS hps);
// A presentation space for queries outside WM_PAINT (font metrics); drawing
// through it fails (FALSE): windows draw in WM_PAINT.
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);
BOOL WinFillRect(HPS hps, const RECTL* prcl, LONG lColor);
// Draws a border cx wide and cy high inside the rectangle; DB_DEPRESSED draws
// it sunken (lColorFore top-left becomes the shadow, lColorBack the light).
BOOL WinDrawBorder(HPS hps, const RECTL* prcl, LONG cx, LONG cy, LONG lColorBorder,
                   LONG lColorInterior, ULONG flCmd);
BOOL GpiSetCurrentPosition(HPS hps, const POINTL* pptl);
// Draws text with its baseline starting at the current position, which moves behind it.
LONG GpiCharString(HPS hps, LONG cch, PCCH pchString);
BOOL GpiQueryFontMetrics(HPS hps, LONG cbMetrics, FONTMETRICS* pfm);
// The corners of the box the text would take drawn at (0, 0), relative to its
// start on the baseline, and the point behind it (TXTBOX_CONCAT); the first
// lCount2 of the TXTBOX_COUNT points go into aptlPoints.
constexpr LONG TXTBOX_TOPLEFT = 0;
constexpr LONG TXTBOX_BOTTOMLEFT = 1;
constexpr LONG TXTBOX_TOPRIGHT = 2;
constexpr LONG TXTBOX_BOTTOMRIGHT = 3;
constexpr LONG TXTBOX_CONCAT = 4;
constexpr LONG TXTBOX_COUNT = 5;
BOOL GpiQueryTextBox(HPS hps, LONG lCount1, PCCH pchString, LONG lCount2, POINTL* aptlPoints);
BOOL GpiSetColor(HPS hps, LONG lColor);
