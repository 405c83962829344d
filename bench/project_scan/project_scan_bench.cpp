// The project scan (ALL, as the dependency query runs it) beside the make's
// Test Make on the same loaded makefile, run after run in one process, with
// the panes replaced by the recording shell: what is compared is the two
// walks and not the window. Prints the medians and their ratio.
//
// usage: project_scan_bench MAKEFILE [RUNS (5)]
// Run it where the makefile's work paths make sense, with OS2DRIVES, TMP and
// XDG_RUNTIME_DIR set as for talven (bench/scale/run.sh sets them so).
#include <algorithm>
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
#include "project/project_scan.h"

namespace {

using Clock = BenchClock;

size_t listed_files() {
    size_t n = 0;
    EntryWalk walk;
    Entry* e = nullptr;
    while (next_entry_of_kind(file_entry, walk, e)) {
        ++n;
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: project_scan_bench MAKEFILE [RUNS]\n");
        return 2;
    }
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::string text;
    if (!start_walk_bench("project_scan_bench", argv[1], text)) {
        return 1;
    }
    set_image_text(text);
    load_makefile();
    if (stop_requested) {
        std::fprintf(stderr, "project_scan_bench: %s", shell_record().status.c_str());
        return 1;
    }

    std::vector<double> test_make_times;
    std::vector<double> scan_times;
    size_t files = 0;
    for (int run = 0; run < runs; ++run) {
        reset_shell_record();
        test_make = 1;
        auto start = Clock::now();
        run_make();
        test_make_times.push_back(seconds_since(start));
        if (stop_requested) {
            std::fprintf(stderr, "project_scan_bench: Test Make: %s",
                         shell_record().status.c_str());
            return 1;
        }

        reset_shell_record();
        include_targets = 1;
        start = Clock::now();
        scan_project_files();
        scan_times.push_back(seconds_since(start));
        if (stop_requested) {
            std::fprintf(stderr, "project_scan_bench: scan: %s", shell_record().status.c_str());
            return 1;
        }
        files = listed_files();
        restore_mark();
    }
    double scan = median(scan_times);
    double test = median(test_make_times);
    std::printf("%d runs (medians): ALL scan %.4f s (%zu files), Test Make %.4f s, ratio %.2f\n",
                runs, scan, files, test, scan / test);
    release_buffers();
    return 0;
}
