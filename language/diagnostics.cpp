#include "language/diagnostics.h"

#include <cstdio>

#include "language/shell.h"
#include "platform/pm/window.h"

int stop_requested = 0;
int abort_points = 0;
const char* walk_position = nullptr;

namespace {

constexpr ULONG line_buffer_size = 520;
StopListener stop_listener = nullptr;

// The context stands on one pane line: line breaks become visible marks.
void flatten_context(char* text) {
    for (char* p = text; *p; ++p) {
        if (*p == '\t') {
            *p = ' ';
        } else if (*p == '\n') {
            *p = '\x19';
        } else if (*p == '\r') {
            *p = '\xAF';
        }
    }
}

}  // namespace

void set_stop_listener(StopListener listener) {
    stop_listener = listener;
}

void abort_pass() {
    throw PassAbort{};
}

namespace {

// The STOP line stands after an empty line, or, below a log that it must not
// break up, on the next line.
int raise_stop(char c, const char* message, const char* context, bool after_empty_line) {
    int before = stop_requested;
    if (c == end_mark) {
        stop_requested = 1;
    }
    if (before || !stop_requested) {
        return stop_requested;
    }
    char head[40];
    std::snprintf(head, sizeof head, "STOP - %.32s", message);
    char shown[80];
    std::snprintf(shown, sizeof shown, "%.79s", context);
    flatten_context(shown);
    char line[line_buffer_size];
    std::snprintf(line, sizeof line, "%s%s-> %s\n", after_empty_line ? "\n" : "", head, shown);
    append_output(status_pane, line);
    if (stop_listener != nullptr) {
        std::snprintf(line, sizeof line, "%s-> %s", head, shown);
        stop_listener(line, message, context);
    }
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    if (abort_points > 0) {
        abort_pass();
    }
    return stop_requested;
}

}  // namespace

int report_stop(char c, const char* message, const char* context) {
    return raise_stop(c, message, context, true);
}

int force_stop_below_log(const char* message, const char* context) {
    return raise_stop(end_mark, message, context, false);
}
