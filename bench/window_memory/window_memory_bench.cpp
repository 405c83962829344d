// Memory of a window that stays open through many makes: the program's own
// start-up opens the main window on the offscreen platform with a makefile,
// then Make runs again and again as the menu command runs it, each time until
// its build session has ended and the panes have taken all their text in.
// After each make the resident set size is read from /proc/self/status.
//
// usage: window_memory_bench MAKEFILE [MAKES (20)]
//
// The makefile is loaded from its own directory. For the figures in the
// README, MAKEFILE is the build.mak of a project that bench/scale/generate.py
// generated and a real build brought up to date (see bench/scale/README.md).
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/scratch.h"
#include "make/make_driver.h"
#include "platform/pm/controls.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/commands.h"
#include "ui/services.h"
#include "ui/startup.h"

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when absent.
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0) {
            return std::atol(line.c_str() + field.size() + 1);
        }
    }
    return -1;
}

// What the heap hands out now, in MiB: memory the program holds, as opposed to
// what the allocator keeps around it.
double heap_in_use_mib() {
    struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

ULONG pane_length(HWND pane) {
    return LONGFROMMR(WinSendMsg(pane, MLM_QUERYTEXTLENGTH, nullptr, nullptr));
}

// Runs the event loop until the make's session has ended and no text waits
// for a pane.
void wait_for_make() {
    while (session_thread_active() || test_text_queued()) {
        test_process_messages();
        usleep(1000);
    }
    test_process_messages();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_memory_bench MAKEFILE [MAKES]\n");
        return 2;
    }
    std::filesystem::path makefile = std::filesystem::absolute(argv[1]);
    int makes = argc > 2 ? std::atoi(argv[2]) : 20;
    std::unique_ptr<ScratchTree> scratch = make_scratch_directory("talven-window-memory");
    if (!scratch) {
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("OS2DRIVES", "C=/", 0);
    if (chdir(makefile.parent_path().c_str()) != 0) {
        std::perror("chdir");
        return 1;
    }

    std::string name = makefile.filename();
    std::vector<char*> arguments = {const_cast<char*>("talven"), name.data()};
    // Boxes are recorded and answered, so a failing make cannot stall the run.
    test_begin();
    auto start = std::chrono::steady_clock::now();
    start_up(static_cast<int>(arguments.size()), arguments.data());
    wait_for_make();
    double load = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long first = status_kib("VmRSS");
    std::printf("%s loaded in %.2f s, VmRSS %.1f MiB\n", name.c_str(), load, first / 1024.0);
    std::printf("make  seconds  VmRSS MiB  heap MiB  status pane  results pane\n");
    std::vector<long> after;  // VmRSS after each make
    for (int make = 1; make <= makes; ++make) {
        start = std::chrono::steady_clock::now();
        run_command(cmd_make);
        wait_for_make();
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        after.push_back(status_kib("VmRSS"));
        std::printf("%4d  %7.2f  %9.1f  %8.1f  %11lu  %12lu\n", make, took, after.back() / 1024.0,
                    heap_in_use_mib(), static_cast<unsigned long>(pane_length(status_pane_window)),
                    static_cast<unsigned long>(pane_length(results_pane_window)));
        std::fflush(stdout);
    }
    if (makes > 0) {
        std::string status = query_pane_text(status_pane_window);
        std::printf("last make: %zu rules made, %zu up to date\n", count_of(status, "...make\n"),
                    count_of(status, "...is up to date\n"));
        // The second half shows whether the size still grows once warm.
        size_t half = after.size() / 2;
        double steady = after.size() > 1 ? (after.back() - after[half > 0 ? half - 1 : 0]) /
                                               1024.0 / static_cast<double>(after.size() - half)
                                         : 0.0;
        std::printf(
            "VmRSS %.1f MiB after loading, %.1f MiB after make 1, %.1f MiB after make %d; "
            "%+.2f MiB a make over the second half; peak %.1f MiB\n",
            first / 1024.0, after.front() / 1024.0, after.back() / 1024.0, makes, steady,
            status_kib("VmHWM") / 1024.0);
    }
    shut_down();
    return 0;
}
