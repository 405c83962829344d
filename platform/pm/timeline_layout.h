// The layout of a timeline (WC_TIMELINE): where each job's bar is drawn at a
// scale and a scroll, which bar a point is on, the time axis's ticks and their
// labels, and which bars are long enough to be named. Pure functions of their
// arguments, shared by the drawing and its tests. Coordinates are the view's:
// pixels from its top-left corner, y growing downwards as the rows go.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/os2types.h"

struct TimelineBar {
    std::string name;         // drawn on the bar when it fits
    long long start_us = 0;   // microseconds from the timeline's time 0
    long long length_us = 0;  // microseconds
    ULONG lane = 0;           // the row, from 0 at the top
    bool failed = false;      // drawn in the failure colour
};

struct TimelineGeometry {
    double pixels_per_second = 0;
    LONG gutter = 0;       // the lanes' labels at the left; no bar shows or is hit there
    LONG axis_height = 0;  // the time axis at the top; lane 0 begins below it
    LONG lane_height = 0;
    LONG scroll_x = 0;  // pixels of the chart scrolled off at the left
    LONG scroll_y = 0;  // pixels of the lanes scrolled off at the top
};

// Pixels between the gutter and time 0, and after the last job's end.
constexpr LONG timeline_margin = 8;
// Pixels between a bar and the edges of its lane.
constexpr LONG timeline_bar_inset = 3;
// The narrowest bar drawn, however short its job.
constexpr LONG timeline_least_bar = 2;

struct TimelineBox {
    LONG x = 0;
    LONG y = 0;
    LONG cx = 0;
    LONG cy = 0;
    bool contains(LONG px, LONG py) const {
        return px >= x && px < x + cx && py >= y && py < y + cy;
    }
};

// The view's x of time us, and the time at x (microseconds, not clamped).
LONG timeline_time_x(long long us, const TimelineGeometry& g);
long long timeline_x_time(LONG x, const TimelineGeometry& g);

// The bar's box in the view, at least timeline_least_bar wide.
TimelineBox timeline_bar_box(const TimelineBar& bar, const TimelineGeometry& g);

// The bar at the view's point: the last one drawn there, since later bars are
// painted over earlier ones; -1 for none, and over the gutter or the axis.
LONG timeline_bar_at(const std::vector<TimelineBar>& bars, const TimelineGeometry& g, LONG x,
                     LONG y);

// The scale at which span_us fills a view view_width wide beside its gutter.
double timeline_fit_scale(long long span_us, LONG view_width, LONG gutter);
// The whole chart's width at g's scale, gutter and margins included.
LONG timeline_chart_width(long long span_us, const TimelineGeometry& g);

// The time between two ticks at this scale: the least of 1, 2 and 5 times a
// power of ten (below a second) or of 1, 2, 5, 10, 15 and 30 seconds and
// minutes and of whole hours, whose ticks are least_spacing pixels apart.
long long timeline_tick_step(double pixels_per_second, LONG least_spacing);

// A time as the axis labels it when its ticks are step_us apart: "0.25 ms",
// "1.5 s", "45 s", "1:30", "1:02:00". A finer step gives more decimals.
std::string timeline_time_text(long long us, long long step_us);

struct TimelineTick {
    LONG x = 0;
    std::string label;
};
// The ticks that fall within the view's chart part (right of the gutter, up
// to view_width), from time 0 on; time 0 is labelled "0".
std::vector<TimelineTick> timeline_ticks(const TimelineGeometry& g, LONG view_width,
                                         LONG least_spacing);

// Of the bars that show between the gutter and view_width, the limit longest
// (the earlier first among equals), longest first.
std::vector<size_t> timeline_named_bars(const std::vector<TimelineBar>& bars,
                                        const TimelineGeometry& g, LONG view_width, size_t limit);
