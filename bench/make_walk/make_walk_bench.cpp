// The make's walk on its own: loads a makefile file (as the window's loading
// does: the text, the end mark, a NUL), then times load_makefile, Test Make
// and Make, with the panes replaced by the recording shell, so that what is
// measured is the engine and not the window. Make includes its build
// session (the command processor on the command file it wrote).
//
// usage: make_walk_bench MAKEFILE [RUNS (5)]
// Run it where the makefile's work paths make sense, with OS2DRIVES, TMP and
// XDG_RUNTIME_DIR set as for talven (bench/scale/run.sh sets them so).
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/walk_bench.h"
#include "language/diagnostics.h"
#include "language/loader.h"
#include "language/shell.h"
#include "language/startup_flags.h"
#include "make/make_driver.h"
#include "platform/pm/testing.h"

namespace {

using Clock = BenchClock;

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The processor time of the calling thread: the walk's, without the time
// it waits for the searches ahead or the searchers' own.
double thread_seconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_walk_bench MAKEFILE [RUNS]\n");
        return 2;
    }
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::string text;
    if (!start_walk_bench("make_walk_bench", argv[1], text)) {
        return 1;
    }

    std::vector<double> load;
    std::vector<double> test_make_times;
    std::vector<double> test_make_walk;
    std::vector<double> make_times;
    int status = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        set_image_text(text);
        load_makefile();
        load.push_back(seconds_since(start));
        if (stop_requested) {
            std::fprintf(stderr, "make_walk_bench: %s", shell_record().status.c_str());
            return 1;
        }

        reset_shell_record();
        test_make = 1;
        start = Clock::now();
        double walk_start = thread_seconds();
        run_make();
        test_make_times.push_back(seconds_since(start));
        test_make_walk.push_back(thread_seconds() - walk_start);
        if (run == 0) {
            std::printf("Test Make: %zu rules to make, %zu up to date\n",
                        count_of(shell_record().status, "...make\n"),
                        count_of(shell_record().status, "...is up to date\n"));
        }

        reset_shell_record();
        test_make = 0;
        start = Clock::now();
        run_make();
        while (session_thread_active()) {
            test_process_messages();
            usleep(200);
        }
        make_times.push_back(seconds_since(start));
        release_instance_lock();
        if (shell_record().status.find("END *****   -> exit(") == std::string::npos) {
            std::fprintf(stderr, "make_walk_bench: the make ran no session:\n%s",
                         shell_record().status.c_str());
            status = 1;
        }
    }
    std::printf(
        "%d runs (medians): load %.3f s, Test Make %.3f s (the walk's own processor "
        "time %.3f s), Make %.3f s\n",
        runs, median(load), median(test_make_times), median(test_make_walk), median(make_times));
    release_buffers();
    return status;
}
