#include "ui/pane_split.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/pm/profile.h"
#include "ui/main_window.h"

ULONG pane_split = 500;

namespace {

constexpr const char* application = "Program Maintenance TALVEN";
constexpr const char* split_key = "Pane Split";

bool dragging = false;
// How far the border lay above the point where the drag took hold of it, so
// that the strip moves with the pointer without jumping.
LONG hold_offset = 0;

// The share nearest to border whose border, as split_border gives it back,
// stays within lowest and highest.
ULONG share_within(LONG border, LONG cy, LONG lowest, LONG highest) {
    ULONG share = static_cast<ULONG>((border * 1000 + cy / 2) / cy);
    while (share < 999 && cy * static_cast<LONG>(share) / 1000 < lowest) {
        ++share;
    }
    while (share > 1 && cy * static_cast<LONG>(share) / 1000 > highest) {
        --share;
    }
    return share;
}

}  // namespace

LONG split_border(LONG cy) {
    return static_cast<LONG>(static_cast<long long>(cy) * pane_split / 1000);
}

void load_pane_split() {
    char text[16] = {};
    PrfQueryProfileString(HINI_USERPROFILE, application, split_key, "", text, sizeof text);
    char* end = nullptr;
    unsigned long share = std::strtoul(text, &end, 10);
    pane_split = end != text && *end == '\0' && share >= 1 && share <= 999 ? share : 500;
}

bool over_split_strip(LONG y) {
    LONG border = split_border(client_cy);
    return y >= border - line_height && y < border;
}

bool begin_split_drag(LONG y) {
    if (!over_split_strip(y)) {
        return false;
    }
    dragging = true;
    hold_offset = split_border(client_cy) - y;
    return true;
}

bool drag_split(LONG y) {
    if (!dragging) {
        return false;
    }
    // Each pane keeps one line of text below its label at least; a client
    // too low for that keeps its border.
    LONG lowest = 2 * line_height;
    LONG highest = client_cy - 2 * line_height;
    if (client_cy <= 0 || lowest > highest) {
        return true;
    }
    LONG border = std::min(std::max(y + hold_offset, lowest), highest);
    ULONG share = share_within(border, client_cy, lowest, highest);
    if (share != pane_split) {
        pane_split = share;
        place_panes();
    }
    return true;
}

bool end_split_drag() {
    if (!dragging) {
        return false;
    }
    dragging = false;
    PrfWriteProfileString(HINI_USERPROFILE, application, split_key,
                          std::to_string(pane_split).c_str());
    return true;
}
