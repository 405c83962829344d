#include "platform/pm/timeline_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double microseconds_per_second = 1e6;

LONG pixels_of(long long us, double pixels_per_second) {
    return static_cast<LONG>(
        std::llround(static_cast<double>(us) * pixels_per_second / microseconds_per_second));
}

// The digits after the point that show every multiple of step_us in units
// of unit_us.
int decimals_for(long long step_us, long long unit_us) {
    int decimals = 0;
    for (long long shown = unit_us; shown > step_us && decimals < 6; shown /= 10) {
        ++decimals;
    }
    return decimals;
}

std::string fraction_text(long long us, long long unit_us, int decimals, const char* unit) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f %s", decimals,
                  static_cast<double>(us) / static_cast<double>(unit_us), unit);
    return text;
}

}  // namespace

LONG timeline_time_x(long long us, const TimelineGeometry& g) {
    return g.gutter + timeline_margin + pixels_of(us, g.pixels_per_second) - g.scroll_x;
}

long long timeline_x_time(LONG x, const TimelineGeometry& g) {
    if (g.pixels_per_second <= 0) {
        return 0;
    }
    double pixels = static_cast<double>(x + g.scroll_x - g.gutter - timeline_margin);
    return std::llround(pixels * microseconds_per_second / g.pixels_per_second);
}

TimelineBox timeline_bar_box(const TimelineBar& bar, const TimelineGeometry& g) {
    TimelineBox box;
    box.x = timeline_time_x(bar.start_us, g);
    box.cx = std::max(timeline_time_x(bar.start_us + bar.length_us, g) - box.x, timeline_least_bar);
    box.y = g.axis_height + static_cast<LONG>(bar.lane) * g.lane_height - g.scroll_y +
            timeline_bar_inset;
    box.cy = std::max<LONG>(g.lane_height - 2 * timeline_bar_inset, 1);
    return box;
}

LONG timeline_bar_at(const std::vector<TimelineBar>& bars, const TimelineGeometry& g, LONG x,
                     LONG y) {
    if (x < g.gutter || y < g.axis_height) {
        return -1;
    }
    for (size_t k = bars.size(); k-- > 0;) {
        if (timeline_bar_box(bars[k], g).contains(x, y)) {
            return static_cast<LONG>(k);
        }
    }
    return -1;
}

double timeline_fit_scale(long long span_us, LONG view_width, LONG gutter) {
    LONG room = std::max<LONG>(view_width - gutter - 2 * timeline_margin, 1);
    double seconds = static_cast<double>(std::max<long long>(span_us, 1)) / microseconds_per_second;
    return room / seconds;
}

LONG timeline_chart_width(long long span_us, const TimelineGeometry& g) {
    return g.gutter + 2 * timeline_margin + pixels_of(span_us, g.pixels_per_second);
}

long long timeline_tick_step(double pixels_per_second, LONG least_spacing) {
    std::vector<long long> steps;
    for (long long power = 1; power < 1000000; power *= 10) {
        for (long long m : {1, 2, 5}) {
            steps.push_back(m * power);
        }
    }
    for (long long unit : {1000000LL, 60000000LL}) {
        for (long long m : {1, 2, 5, 10, 15, 30}) {
            steps.push_back(m * unit);
        }
    }
    for (long long hours = 1; hours <= 100000; hours *= 10) {
        for (long long m : {1, 2, 5}) {
            steps.push_back(m * hours * 3600000000LL);
        }
    }
    for (long long step : steps) {
        if (static_cast<double>(step) * pixels_per_second / microseconds_per_second >=
            static_cast<double>(least_spacing)) {
            return step;
        }
    }
    return steps.back();
}

std::string timeline_time_text(long long us, long long step_us) {
    if (step_us < 1000) {
        return fraction_text(us, 1000, decimals_for(step_us, 1000), "ms");
    }
    if (step_us < 1000000) {
        return fraction_text(us, 1000000, decimals_for(step_us, 1000000), "s");
    }
    long long seconds = us / 1000000;
    char text[48];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%lld s", seconds);
    } else if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    }
    return text;
}

std::vector<TimelineTick> timeline_ticks(const TimelineGeometry& g, LONG view_width,
                                         LONG least_spacing) {
    std::vector<TimelineTick> ticks;
    if (g.pixels_per_second <= 0) {
        return ticks;
    }
    long long step = timeline_tick_step(g.pixels_per_second, std::max<LONG>(least_spacing, 1));
    long long first = std::max<long long>(timeline_x_time(g.gutter, g), 0) / step;
    for (long long k = first;; ++k) {
        LONG x = timeline_time_x(k * step, g);
        if (x >= view_width) {
            break;
        }
        if (x >= g.gutter) {
            ticks.push_back({x, k == 0 ? "0" : timeline_time_text(k * step, step)});
        }
    }
    return ticks;
}

std::vector<size_t> timeline_named_bars(const std::vector<TimelineBar>& bars,
                                        const TimelineGeometry& g, LONG view_width, size_t limit) {
    std::vector<size_t> shown;
    for (size_t k = 0; k < bars.size(); ++k) {
        TimelineBox box = timeline_bar_box(bars[k], g);
        if (box.x + box.cx > g.gutter && box.x < view_width) {
            shown.push_back(k);
        }
    }
    std::stable_sort(shown.begin(), shown.end(),
                     [&bars](size_t a, size_t b) { return bars[a].length_us > bars[b].length_us; });
    if (shown.size() > limit) {
        shown.resize(limit);
    }
    return shown;
}
