#include "ui/build_progress.h"

#include <algorithm>

#include "platform/pm/window.h"
#include "ui/build_title.h"
#include "ui/main_window.h"
#include "ui/services.h"

namespace {

bool shown = false;
ULONG shown_done = 0;
ULONG shown_to_do = 0;
ULONG shown_seconds = 0;

// The strip the bar stands in, repainted whenever its figures change.
void repaint_bar_strip() {
    if (client_window == 0) {
        return;
    }
    RECTL strip = progress_bar_place(client_cx, client_cy, line_height);
    strip.xLeft = 0;
    strip.xRight = client_cx;
    WinInvalidateRect(client_window, &strip, FALSE);
}

}  // namespace

LONG seconds_left(ULONG done, ULONG to_do, ULONG seconds) {
    if (done == 0 || to_do < done) {
        return -1;
    }
    unsigned long long left = static_cast<unsigned long long>(seconds) * (to_do - done);
    return static_cast<LONG>((left + done - 1) / done);
}

std::string progress_bar_text(ULONG done, ULONG to_do, ULONG seconds) {
    std::string text = std::to_string(done) + " of " + std::to_string(to_do) + " done";
    LONG left = seconds_left(done, to_do, seconds);
    if (left >= 0 && done < to_do) {
        text += ", about " + elapsed_text(static_cast<ULONG>(left)) + " left";
    }
    return text;
}

RECTL progress_bar_place(LONG cx, LONG strip_top, LONG text_line) {
    // The label "Status:-" takes about four line heights of the strip.
    LONG left = 6 * text_line;
    LONG right = std::max(left, left + (cx - left) / 2);
    return RECTL{left, strip_top - text_line + 2, right, strip_top - 1};
}

void show_build_progress(ULONG done, ULONG to_do, ULONG seconds) {
    shown = true;
    shown_done = std::min(done, to_do);
    shown_to_do = to_do;
    shown_seconds = seconds;
    repaint_bar_strip();
}

void end_build_progress() {
    shown = false;
    repaint_bar_strip();
}

bool build_progress_shown(ULONG& done, ULONG& to_do) {
    done = shown_done;
    to_do = shown_to_do;
    return shown;
}

void draw_build_progress(HPS ps, LONG cx, LONG strip_top, LONG text_line, LONG descender) {
    RECTL bar = progress_bar_place(cx, strip_top, text_line);
    if (!shown || bar.xRight - bar.xLeft < 4) {
        return;
    }
    WinDrawBorder(ps, &bar, 1, 1, CLR_DARKGRAY, CLR_PALEGRAY, DB_INTERIOR);
    if (shown_to_do != 0 && shown_done != 0) {
        RECTL filled = {bar.xLeft + 1, bar.yBottom + 1, 0, bar.yTop - 1};
        filled.xRight =
            filled.xLeft + static_cast<LONG>(static_cast<long long>(bar.xRight - bar.xLeft - 2) *
                                             shown_done / shown_to_do);
        WinFillRect(ps, &filled, CLR_DARKGREEN);
    }
    std::string text = progress_bar_text(shown_done, shown_to_do, shown_seconds);
    POINTL at = {bar.xRight + text_line / 2, strip_top + descender - text_line};
    GpiSetCurrentPosition(ps, &at);
    GpiSetColor(ps, CLR_BLACK);
    GpiCharString(ps, static_cast<LONG>(text.size()), text.c_str());
}
