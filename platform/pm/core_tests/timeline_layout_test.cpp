// The timeline's layout: which bar a point is on at a scale and scroll, the
// scale that fits a build into a view, the axis's ticks and labels, and the
// bars named.
#include "platform/pm/timeline_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// 100 pixels a second (time 0 at x 58), lanes 24 high below an axis 20 high.
TimelineGeometry geometry(double pixels_per_second, LONG scroll_x = 0, LONG scroll_y = 0) {
    return TimelineGeometry{pixels_per_second, 50, 20, 24, scroll_x, scroll_y};
}

// a: 0-1 s on lane 0; b: 0.5-2.5 s on lane 1; c: a job of no length at 1 s
// on lane 0; d: 1.2-2.2 s on lane 0.
const std::vector<TimelineBar> bars = {
    {"a", 0, 1000000, 0, false},
    {"b", 500000, 2000000, 1, true},
    {"c", 1000000, 0, 0, false},
    {"d", 1200000, 1000000, 0, false},
};

struct PointCase {
    const char* what;
    TimelineGeometry g;
    LONG x, y;
    LONG bar;
};

TEST(PmCoreTimelineLayout, TheBarAtAPointFollowsLanesTimesZoomAndScroll) {
    const PointCase cases[] = {
        {"a's first pixel", geometry(100), 58, 30, 0},
        {"left of time 0", geometry(100), 57, 30, -1},
        {"a's last pixel", geometry(100), 157, 30, 0},
        {"c, drawn two pixels wide", geometry(100), 158, 30, 2},
        {"c's second pixel", geometry(100), 159, 30, 2},
        {"between c and d", geometry(100), 160, 30, -1},
        {"d", geometry(100), 178, 30, 3},
        {"lane 1 before b starts", geometry(100), 60, 50, -1},
        {"b", geometry(100), 108, 50, 1},
        {"between the lanes", geometry(100), 200, 45, -1},
        {"b's lowest row", geometry(100), 200, 64, 1},
        {"below b", geometry(100), 200, 65, -1},
        {"lane 0's top inset", geometry(100), 100, 22, -1},
        {"a at twice the zoom", geometry(200), 250, 30, 0},
        {"c at twice the zoom", geometry(200), 258, 30, 2},
        {"d at twice the zoom", geometry(200), 300, 30, 3},
        {"b past its end at twice the zoom", geometry(200), 560, 50, -1},
        {"a scrolled under the gutter", geometry(100, 60), 40, 30, -1},
        {"a scrolled, right of the gutter", geometry(100, 60), 60, 30, 0},
        {"d scrolled", geometry(100, 60), 118, 30, 3},
        {"b scrolled up under the axis", geometry(100, 0, 30), 200, 18, -1},
        {"b scrolled up", geometry(100, 0, 30), 200, 25, 1},
        {"a scrolled to the gutter's edge", geometry(100, 9), 49, 30, -1},
        {"a's first pixel right of the gutter", geometry(100, 9), 50, 30, 0},
        {"a second a pixel: d drawn over a and c", geometry(1), 59, 30, 3},
        {"a second a pixel: a alone at time 0", geometry(1), 58, 30, 0},
    };
    for (const PointCase& c : cases) {
        EXPECT_EQ(timeline_bar_at(bars, c.g, c.x, c.y), c.bar) << c.what;
    }
}

TEST(PmCoreTimelineLayout, ABarIsAsWideAsItsJobIsLong) {
    struct BoxCase {
        const char* what;
        TimelineBar bar;
        TimelineGeometry g;
        TimelineBox box;
    } cases[] = {
        {"half a second on lane 1",
         {"x", 1000000, 500000, 1, false},
         geometry(100),
         {158, 47, 50, 18}},
        {"the same at 250 px/s",
         {"x", 1000000, 500000, 1, false},
         geometry(250),
         {308, 47, 125, 18}},
        {"no length", {"x", 0, 0, 2, false}, geometry(100), {58, 71, 2, 18}},
        {"scrolled both ways",
         {"x", 1000000, 500000, 1, false},
         geometry(100, 100, 10),
         {58, 37, 50, 18}},
    };
    for (const BoxCase& c : cases) {
        TimelineBox box = timeline_bar_box(c.bar, c.g);
        EXPECT_EQ((std::vector<LONG>{box.x, box.y, box.cx, box.cy}),
                  (std::vector<LONG>{c.box.x, c.box.y, c.box.cx, c.box.cy}))
            << c.what;
    }
}

// At the fitting scale the whole build fills the view, margins and gutter
// included, so the view needs no scroll bar; the time at a point goes back
// to the point.
TEST(PmCoreTimelineLayout, TheFittingScaleFillsTheView) {
    struct FitCase {
        long long span_us;
        LONG view_width;
        double scale;
    } cases[] = {
        {2000000, 416, 175.0},
        {3000000, 700, 211.333333},
        {1, 200, 134000000.0},
    };
    for (const FitCase& c : cases) {
        double scale = timeline_fit_scale(c.span_us, c.view_width, 50);
        EXPECT_NEAR(scale, c.scale, 1e-3) << c.span_us;
        TimelineGeometry g = geometry(scale);
        EXPECT_EQ(timeline_chart_width(c.span_us, g), c.view_width) << c.span_us;
        EXPECT_EQ(timeline_time_x(c.span_us, g), c.view_width - timeline_margin) << c.span_us;
    }
    TimelineGeometry g = geometry(100, 240);
    EXPECT_EQ(timeline_x_time(timeline_time_x(3250000, g), g), 3250000);
    EXPECT_EQ(timeline_x_time(58, geometry(100)), 0);
}

std::vector<std::string> tick_texts(const std::vector<TimelineTick>& ticks) {
    std::vector<std::string> texts;
    for (const TimelineTick& tick : ticks) {
        texts.push_back(tick.label + "@" + std::to_string(tick.x));
    }
    return texts;
}

// Ticks at least 80 pixels apart, in a view 400 wide (500 for the quarter
// minutes), their labels as fine as their step.
TEST(PmCoreTimelineLayout, TicksKeepTheirSpacingAndLabelTheirTime) {
    struct TickCase {
        const char* what;
        TimelineGeometry g;
        LONG view_width;
        std::vector<std::string> ticks;
    } cases[] = {
        {"seconds", geometry(100), 400, {"0@58", "1 s@158", "2 s@258", "3 s@358"}},
        {"tenths", geometry(1000), 400, {"0@58", "0.1 s@158", "0.2 s@258", "0.3 s@358"}},
        {"fifths",
         geometry(400),
         400,
         {"0@58", "0.2 s@138", "0.4 s@218", "0.6 s@298", "0.8 s@378"}},
        {"tenths of a millisecond",
         geometry(1e6),
         400,
         {"0@58", "0.1 ms@158", "0.2 ms@258", "0.3 ms@358"}},
        {"two seconds", geometry(50), 400, {"0@58", "2 s@158", "4 s@258", "6 s@358"}},
        {"quarter minutes",
         geometry(6),
         500,
         {"0@58", "15 s@148", "30 s@238", "45 s@328", "1:00@418"}},
        {"two minutes", geometry(1), 400, {"0@58", "2:00@178", "4:00@298"}},
        {"five hours", geometry(0.01), 400, {"0@58", "5:00:00@238"}},
        {"scrolled past the first ticks",
         geometry(100, 250),
         400,
         {"3 s@108", "4 s@208", "5 s@308"}},
    };
    for (const TickCase& c : cases) {
        EXPECT_EQ(tick_texts(timeline_ticks(c.g, c.view_width, 80)), c.ticks) << c.what;
    }
}

TEST(PmCoreTimelineLayout, TimesAreWrittenAsFineAsTheirStep) {
    struct TextCase {
        long long us, step_us;
        const char* text;
    } cases[] = {
        {250, 50, "0.25 ms"},
        {1500, 500, "1.5 ms"},
        {1500000, 500000, "1.5 s"},
        {1250000, 1000, "1.250 s"},
        {125250000, 1000, "125.250 s"},
        {0, 1000, "0.000 s"},
        {45000000, 5000000, "45 s"},
        {90000000, 30000000, "1:30"},
        {3720000000LL, 600000000LL, "1:02:00"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(timeline_time_text(c.us, c.step_us), c.text) << c.us << " by " << c.step_us;
    }
}

// Only bars that show are named, the longest first; equal lengths keep the
// earlier first.
TEST(PmCoreTimelineLayout, TheLongestBarsInViewAreNamed) {
    const std::vector<TimelineBar> jobs = {
        {"one", 0, 1000000, 0, false},       {"three", 0, 3000000, 1, false},
        {"two", 1000000, 2000000, 0, false}, {"far", 10000000, 4000000, 1, false},
        {"half", 1000000, 500000, 2, false}, {"three again", 0, 3000000, 2, false},
    };
    struct NamedCase {
        const char* what;
        TimelineGeometry g;
        size_t limit;
        std::vector<size_t> named;
    } cases[] = {
        {"two of them", geometry(100), 2, {1, 5}},
        {"all that show", geometry(100), 10, {1, 5, 2, 0, 4}},
        {"scrolled to the far one", geometry(100, 900), 10, {3}},
        {"none asked for", geometry(100), 0, {}},
    };
    for (const NamedCase& c : cases) {
        EXPECT_EQ(timeline_named_bars(jobs, c.g, 400, c.limit), c.named) << c.what;
    }
}

}  // namespace
