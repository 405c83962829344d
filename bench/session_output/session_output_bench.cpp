// The build output path: a command printing many mebibytes runs in a real
// build session whose output goes into the real results pane (a multi-line
// entry field of the window layer, on the offscreen platform, with the
// shell's own append service, its lines marked and coloured as the program
// marks them), and the same command runs with its output
// sent to /dev/null by the command itself. A third row runs the session into
// the recording shell, which keeps the text in memory: the cost of the read
// loop alone. The runs alternate; medians and ratios are printed, with the
// longest time the window's event loop went without a turn.
//
// Two times are taken for the pane: until the session has ended (every byte
// read, in the pane's text and the END line written; the lock is given back)
// and until the pane's window shows all of it.
//
// usage: session_output_bench [MEBIBYTES (50)] [RUNS (5)] [EVERY (0)]
// With EVERY above 0, every EVERY-th line of the output is a compiler's
// error message, which the pane colours: the cost of the marking.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/scratch.h"
#include "language/loader.h"
#include "language/shell.h"
#include "language/testing/image.h"
#include "make/make_driver.h"
#include "make/session_targets.h"
#include "platform/pm/controls.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "ui/build_output.h"
#include "ui/services.h"

namespace {

using Clock = std::chrono::steady_clock;

bool session_ended = false;

MRESULT bench_client_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER + 1) {
        release_instance_lock();
        session_ended = true;
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

std::string executable_directory() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return ".";
    }
    path[n] = '\0';
    return std::filesystem::path(path).parent_path();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether the pane holds the beginning and the end of expected in order, with
// one marker line between them that counts the rest.
bool pane_holds(const std::string& text, const std::string& expected) {
    if (text == expected) {
        return true;
    }
    const std::string open = "***** ";
    const std::string close = " bytes left out *****\n";
    size_t at = text.find(open);
    size_t end = at == std::string::npos ? at : text.find(close, at);
    if (end == std::string::npos) {
        return false;
    }
    std::string head = text.substr(0, at);
    std::string tail = text.substr(end + close.size());
    unsigned long long left_out = std::stoull(text.substr(at + open.size(), end - at));
    return head.size() + left_out + tail.size() == expected.size() &&
           expected.compare(0, head.size(), head) == 0 &&
           expected.compare(expected.size() - tail.size(), tail.size(), tail) == 0;
}

struct Timing {
    double session = -1;  // until the client has WM_USER+1
    double shown = -1;    // until no text waits to go into the panes
    double longest_gap = 0;
};

// One make whose command file runs command, with the message loop running as
// the program's does; negative times when the make failed.
Timing timed_make(const std::string& command, bool recording) {
    set_image_text("^out {@" + command + "\r\n; }");
    load_makefile();
    if (recording) {
        reset_shell_record();
    } else {
        install_ui_services();
    }
    clear_pane(status_pane);
    clear_pane(results_pane);
    session_ended = false;
    Timing timing;
    test_watch_event_loop();
    auto start = Clock::now();
    run_make();
    QMSG message;
    while (!session_ended && WinGetMsg(anchor_block, &message, 0, 0, 0)) {
        WinDispatchMsg(anchor_block, &message);
    }
    timing.session = std::chrono::duration<double>(Clock::now() - start).count();
    while (test_text_queued()) {
        if (WinPeekMsg(anchor_block, &message, 0, 0, 0, PM_REMOVE)) {
            WinDispatchMsg(anchor_block, &message);
        }
    }
    timing.shown = std::chrono::duration<double>(Clock::now() - start).count();
    timing.longest_gap = test_longest_event_loop_gap();
    while (session_thread_active()) {
        usleep(200);
    }
    std::string status = recording ? shell_record().status : query_pane_text(status_pane_window);
    if (status.find("END *****   -> exit(0)") == std::string::npos) {
        timing.session = timing.shown = -1;
    }
    return timing;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    long mebibytes = argc > 1 ? std::atol(argv[1]) : 50;
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    long every = argc > 3 ? std::atol(argv[3]) : 0;
    std::unique_ptr<ScratchTree> scratch = make_scratch_directory("talven-session-output");
    if (!scratch) {
        return 1;
    }
    const std::string root = scratch->path();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("OS2DRIVES", "C=/", 1);
    if (chdir(root.c_str()) != 0 || !reserve_buffers()) {
        std::fprintf(stderr, "session_output_bench: cannot set up in %s\n", root.c_str());
        return 1;
    }

    // The main window's client and its two panes, as the program lays them out.
    anchor_block = WinInitialize(0);
    WinCreateMsgQueue(anchor_block, 0);
    WinRegisterClass(anchor_block, "BENCHCLIENT", bench_client_proc, 0, 0);
    client_window = WinCreateWindow(HWND_DESKTOP, "BENCHCLIENT", "", WS_VISIBLE, 0, 0, 800, 600, 0,
                                    HWND_TOP, 1, nullptr, nullptr);
    results_pane_window =
        WinCreateWindow(client_window, WC_MLE, "",
                        WS_VISIBLE | MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | MLS_HSCROLL, 0, 0,
                        800, 284, client_window, HWND_TOP, results_pane, nullptr, nullptr);
    status_pane_window = WinCreateWindow(
        client_window, WC_MLE, "", WS_VISIBLE | MLS_BORDER | MLS_VSCROLL | MLS_HSCROLL, 0, 300, 800,
        284, client_window, HWND_TOP, status_pane, nullptr, nullptr);
    set_session_targets(client_window, results_pane_window);
    // As the main window marks them: errors and warnings coloured, places marked.
    mark_pane_lines(results_pane_window, status_pane_window);

    std::string source = executable_directory() + "/session_output_source " +
                         std::to_string(mebibytes) + " " + std::to_string(every);
    if (std::system((source + " >" + root + "/expected.txt").c_str()) != 0) {
        std::fprintf(stderr, "session_output_bench: cannot run %s\n", source.c_str());
        return 1;
    }
    const std::string expected = read_file(root + "/expected.txt");

    std::vector<double> recorded, pane_session, pane_shown, null;
    double pane_gap = 0, null_gap = 0;
    int status = 0;
    for (int run = 0; run < runs; ++run) {
        Timing into_pane = timed_make(source, false);
        if (into_pane.session < 0 || !pane_holds(query_pane_text(results_pane_window), expected)) {
            std::fprintf(stderr, "session_output_bench: the pane lost part of the output\n");
            status = 1;
        }
        pane_session.push_back(into_pane.session);
        pane_shown.push_back(into_pane.shown);
        pane_gap = std::max(pane_gap, into_pane.longest_gap);

        Timing into_null = timed_make(source + " >/dev/null", false);
        null.push_back(into_null.session);
        null_gap = std::max(null_gap, into_null.longest_gap);

        Timing into_record = timed_make(source, true);
        if (into_record.session < 0 || shell_record().results != expected) {
            std::fprintf(stderr, "session_output_bench: the recording shell got %zu of %zu bytes\n",
                         shell_record().results.size(), expected.size());
            status = 1;
        }
        recorded.push_back(into_record.session);
    }
    double base = median(null);
    std::printf("%ld MiB, %d runs each (medians)", mebibytes, runs);
    if (every > 0) {
        std::printf(", every %ld. line an error", every);
    }
    std::printf("\n");
    std::printf("  into /dev/null:                              %8.3f s\n", base);
    std::printf("  into the results pane, session ended:        %8.3f s  ratio %6.2f\n",
                median(pane_session), median(pane_session) / base);
    std::printf("  into the results pane, all of it shown:      %8.3f s  ratio %6.2f\n",
                median(pane_shown), median(pane_shown) / base);
    std::printf("  into the recording shell (read loop alone):  %8.3f s  ratio %6.2f\n",
                median(recorded), median(recorded) / base);
    std::printf("  longest event-loop gap: %.0f ms filling the pane, %.0f ms into /dev/null\n",
                pane_gap * 1000, null_gap * 1000);
    release_buffers();
    return status;
}
