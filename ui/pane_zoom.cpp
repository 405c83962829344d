#include "ui/pane_zoom.h"

#include <algorithm>
#include <string>

#include "platform/pm/window.h"
#include "ui/services.h"

void zoom_panes(int step) {
    if (step == 0) {
        for (HWND pane : {status_pane_window, results_pane_window}) {
            WinRemovePresParam(pane, PP_FONTNAMESIZE);
        }
        return;
    }
    FONTMETRICS metrics = {};
    HPS ps = WinGetPS(results_pane_window);
    bool measured = GpiQueryFontMetrics(ps, sizeof metrics, &metrics);
    WinReleasePS(ps);
    if (!measured) {
        return;
    }
    int points = (metrics.sNominalPointSize + 5) / 10 + step;
    points = std::clamp(points, smallest_pane_points, largest_pane_points);
    std::string font = std::to_string(points) + "." + metrics.szFacename;
    for (HWND pane : {status_pane_window, results_pane_window}) {
        WinSetPresParam(pane, PP_FONTNAMESIZE, static_cast<ULONG>(font.size() + 1), font.data());
    }
}
