#include "ui/build_timeline.h"

#include <algorithm>

#include "platform/pm/controls.h"
#include "platform/pm/timeline_layout.h"
#include "platform/pm/window.h"
#include "ui/services.h"

namespace {

constexpr PCSZ timeline_class = "TIMELINE";
constexpr char timeline_title[] = "Talven Build Timeline";
constexpr char no_build_yet[] =
    "No build has ended since Talven started. Choose Make, and once the build has ended this "
    "window shows its jobs.";
constexpr char no_jobs[] =
    "The last build ran no jobs: its targets were up to date, or it stopped before the first "
    "one began.";

HWND frame = 0;
HWND client = 0;
bool kept = false;
std::vector<TraceJob> kept_jobs;  // the last ended build's trace, in the order the jobs ended
LONG status_height = 24;          // pixels of the line below the bars

HWND control(ULONG id) {
    return WinWindowFromID(client, id);
}

// Times to the millisecond, as the trace measures them.
std::string seconds_text(long long us) {
    return timeline_time_text(us, 1000);
}

std::string counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

ULONG lanes_of(const std::vector<TraceJob>& jobs) {
    ULONG lanes = 0;
    for (const TraceJob& job : jobs) {
        lanes = std::max(lanes, job.lane + 1);
    }
    return lanes;
}

long long span_of(const std::vector<TraceJob>& jobs) {
    long long span = 0;
    for (const TraceJob& job : jobs) {
        span = std::max(span, job.start_us + job.length_us);
    }
    return span;
}

void show_status(const std::string& text) {
    WinSetWindowText(control(timeline_status), text.c_str());
}

// The status line tells of the bar under the pointer, or of the whole build.
void show_hovered() {
    LONG k = static_cast<LONG>(
        LONGFROMMR(WinSendMsg(control(timeline_chart), TLM_QUERYHOVER, nullptr, nullptr)));
    if (k >= 0 && static_cast<size_t>(k) < kept_jobs.size()) {
        show_status(timeline_job_text(kept_jobs[static_cast<size_t>(k)]));
    } else {
        show_status(kept ? timeline_summary(kept_jobs) : no_build_yet);
    }
}

// Hands the kept jobs to the chart and names the window after them.
void show_jobs() {
    std::vector<TimelineBar> bars;
    bars.reserve(kept_jobs.size());
    for (const TraceJob& job : kept_jobs) {
        bars.push_back({job.name, job.start_us, job.length_us, job.lane, job.exit_code != 0});
    }
    HWND chart = control(timeline_chart);
    WinSetWindowText(chart, kept ? no_jobs : no_build_yet);
    WinSendMsg(chart, TLM_SETBARS, MPFROMP(&bars), nullptr);
    std::string title = timeline_title;
    if (kept && !kept_jobs.empty()) {
        title += " - " + counted(kept_jobs.size(), "job", "jobs") + ", " +
                 seconds_text(span_of(kept_jobs));
    }
    WinSetWindowText(frame, title.c_str());
    show_hovered();
}

void place_controls(LONG cx, LONG cy) {
    WinSetWindowPos(control(timeline_chart), 0, 0, status_height, cx, cy - status_height,
                    SWP_MOVE | SWP_SIZE);
    WinSetWindowPos(control(timeline_status), 0, 6, 0, cx - 12, status_height, SWP_MOVE | SWP_SIZE);
}

void create_controls(HWND window) {
    FONTMETRICS metrics = {};
    HPS ps = WinGetPS(window);
    GpiQueryFontMetrics(ps, sizeof metrics, &metrics);
    WinReleasePS(ps);
    status_height = std::max<LONG>(metrics.lMaxBaselineExt + metrics.lExternalLeading, 12) + 10;
    WinCreateWindow(window, WC_TIMELINE, "", WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10, window,
                    HWND_TOP, timeline_chart, nullptr, nullptr);
    WinCreateWindow(window, WC_STATIC, "", WS_VISIBLE | SS_TEXT | DT_LEFT, 0, 0, 10, 10, window,
                    HWND_TOP, timeline_status, nullptr, nullptr);
}

void forget_window() {
    frame = 0;
    client = 0;
}

MRESULT timeline_window_procedure(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_CREATE:
            client = hwnd;
            create_controls(hwnd);
            return MRFROMLONG(FALSE);
        case WM_SIZE:
            place_controls(SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
            return MRFROMLONG(0);
        case WM_CONTROL:
            if (SHORT1FROMMP(mp1) == timeline_chart && SHORT2FROMMP(mp1) == TN_HOVER) {
                show_hovered();
            }
            return MRFROMLONG(0);
        case WM_CHAR:
            return tool_window_char(hwnd, msg, mp1, mp2);
        case WM_CLOSE: {
            HWND closing = frame;
            forget_window();
            WinDestroyWindow(closing);
            return MRFROMLONG(0);
        }
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// As tall as the lanes need (they are a little taller than the status line).
void open_frame() {
    frame = create_tool_frame(timeline_class, timeline_title, client);
    LONG lanes = static_cast<LONG>(std::max<ULONG>(lanes_of(kept_jobs), 1));
    show_centred(frame, 1000, std::max<LONG>(status_height * (3 + lanes) + 2 * lanes + 16, 140));
}

}  // namespace

void register_timeline_window_class() {
    WinRegisterClass(anchor_block, timeline_class, timeline_window_procedure, CS_SIZEREDRAW, 0);
}

std::vector<TraceJob> lanes_by_use(std::vector<TraceJob> jobs) {
    std::vector<ULONG> used;
    for (const TraceJob& job : jobs) {
        used.push_back(job.lane);
    }
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    for (TraceJob& job : jobs) {
        job.lane =
            static_cast<ULONG>(std::lower_bound(used.begin(), used.end(), job.lane) - used.begin());
    }
    return jobs;
}

const std::vector<TraceJob>& build_timeline_jobs() {
    return kept_jobs;
}

void keep_build_timeline() {
    kept_jobs = lanes_by_use(last_build_trace);
    kept = true;
    if (frame != 0) {
        show_jobs();
    }
}

bool build_timeline_kept() {
    return kept;
}

void open_timeline_window() {
    if (frame == 0) {
        open_frame();
        show_jobs();
    }
    WinSetFocus(HWND_DESKTOP, control(timeline_chart));
}

HWND timeline_frame() {
    return frame;
}

HWND timeline_client() {
    return client;
}

std::string timeline_job_text(const TraceJob& job) {
    return job.name + "  -  lane " + std::to_string(job.lane + 1) + ", started at " +
           seconds_text(job.start_us) + ", ran " + seconds_text(job.length_us) + ", exit code " +
           std::to_string(job.exit_code) + (job.exit_code != 0 ? " (failed)" : "");
}

std::string timeline_summary(const std::vector<TraceJob>& jobs) {
    if (jobs.empty()) {
        return no_jobs;
    }
    size_t failed = static_cast<size_t>(std::count_if(
        jobs.begin(), jobs.end(), [](const TraceJob& job) { return job.exit_code != 0; }));
    std::string text = counted(jobs.size(), "job", "jobs") + " on " +
                       counted(lanes_of(jobs), "lane", "lanes") + " in " +
                       seconds_text(span_of(jobs));
    if (failed > 0) {
        text += ", " + std::to_string(failed) + " failed";
    }
    return text +
           ". Point at a bar to see its job; Ctrl+wheel, + and - zoom, 0 fits the whole build, "
           "ESC closes.";
}
