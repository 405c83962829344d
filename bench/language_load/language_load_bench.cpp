// Loads a generated makefile of about 10 MB (thousands of ^vars definitions
// and ^make rules) and expands every rule's command text in Test Make mode
// into a discarded pane, each side by side with a plain memchr scan over the
// same bytes. Prints the speeds and the ratios to memchr at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "language/diagnostics.h"
#include "language/loader.h"
#include "language/names.h"
#include "language/scanning.h"
#include "language/shell.h"
#include "language/startup_flags.h"
#include "language/substitution.h"
#include "language/testing/image.h"
#include "language/text_store.h"

namespace {

constexpr int variable_count = 4000;
constexpr int rule_count = 84000;

std::string numbered(const char* prefix, int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%05d", prefix, n);
    return text;
}

// A makefile shaped like a large real one: commentary, ^vars sections of a
// few hundred definitions, a few actions, a menu, and rules whose commands
// name actions and use ^get and line breaks.
std::string generate_makefile() {
    std::string text = "Generated project: a large makefile for timing the loader.\r\n";
    text += "^menu(10, Options) { (11, Debug, 1); (12, Trace, 0); (13, \"Map, full\", 0); }\r\n";
    for (int v = 0; v < variable_count; ++v) {
        if (v % 500 == 0) {
            text += v ? "}\r\n^vars {\r\n" : "^vars {\r\n";
        }
        text += "  " + numbered("V", v) + " = /I" + numbered("inc\\dir", v) + " /D" +
                numbered("DEF", v) + " ^get(11, /Ti+, /O2);\r\n";
    }
    text += "  CC = cc;\r\n  CFLAGS = /c /Ss /Q ^get(11, /Ti+, );\r\n}\r\n";
    text +=
        "^actions {\r\n"
        "  compile = $CC $CFLAGS $*.c;\r\n"
        "  link = link /NOI $*.obj, $*.exe, ^get(13, $*.map, nul);\r\n"
        "  lib = lib $*.lib -+$*.obj;\r\n"
        "}\r\n^workpath(C:\\PROJ\\SRC);\r\n";
    for (int r = 0; r < rule_count; ++r) {
        std::string unit = numbered("m", r);
        text += "^make(obj\\" + unit + ".obj, $compile\r\n    echo \"built " + unit +
                ", ok\"\r\n, 0) { src\\" + unit + ".c; inc\\common.h; inc\\" + unit + ".h; }\r\n";
        if (r % 100 == 99) {
            text +=
                "^make(lib\\part.lib, $lib\r\n, 0) { lib\\part.lib; obj\\" + unit + ".obj; }\r\n";
        }
    }
    return text;
}

const std::string& makefile() {
    static const std::string text = generate_makefile();
    return text;
}

// The panes are discarded, except that a STOP line is kept to be reported.
void discard(PaneId pane, const char* text) {
    if (pane == status_pane && std::strstr(text, "STOP")) {
        shell_record().status += text;
    }
}

void prepare() {
    static bool ready = false;
    if (!ready) {
        ready = reserve_buffers();
        ShellServices services = shell();
        services.append_output = discard;
        install_shell_services(services);
        set_image_text(makefile());
    }
}

// Expands every ^make rule's command text with the rule's file entries in
// place, as the make does for a rule that is out of date.
ULONG expand_every_rule() {
    test_make = 1;
    ULONG rules = 0;
    const char* image = makefile_image.base;
    ULONG pos = 0;
    run_pass([&] {
        while (pos < makefile_image.size) {
            char c = image[pos];
            if (c == '"') {
                pos += skip_quoted(image + pos);
            } else if (c == '^') {
                const char* s = image + pos;
                if (classify_section(s) == make_section) {
                    ULONG entries = entry_count;
                    char* texts = text_end();
                    Entry* e = nullptr;
                    add_file_entry(file_entry, expand_argument(find_argument(s, 1), false), e);
                    ULONG count = ~ULONG{0};
                    find_block_entry(s, count);
                    for (ULONG i = 1; i <= count; ++i) {
                        ULONG n = i;
                        char* d = expand_argument(find_block_entry(s, n), true);
                        terminate_text();
                        add_file_entry(file_entry, d, e);
                    }
                    expand_to_output(find_argument(s, 2), action_mode, false);
                    entry_count = entries;
                    truncate_text(texts);
                    ++rules;
                }
                pos += skip_construct(s);
            } else {
                ++pos;
            }
        }
    });
    return rules;
}

void BM_Memchr(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        const void* end = std::memchr(makefile_image.base, end_mark, makefile_image.size);
        benchmark::DoNotOptimize(end);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * makefile_image.size);
}

void BM_Load(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        load_makefile();
        benchmark::DoNotOptimize(entry_count);
    }
    if (stop_requested) {
        state.SkipWithError("the generated makefile stopped the load");
    }
    state.counters["entries"] = entry_count;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * makefile_image.size);
}

void BM_LoadAndExpand(benchmark::State& state) {
    prepare();
    ULONG rules = 0;
    for (auto _ : state) {
        load_makefile();
        rules = expand_every_rule();
    }
    if (stop_requested) {
        static std::string line;
        line = "the generated makefile stopped the expansion: " + shell_record().status;
        state.SkipWithError(line.c_str());
    }
    state.counters["rules"] = rules;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * makefile_image.size);
}

BENCHMARK(BM_Memchr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndExpand)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps each run's time per iteration so the ratios can be printed at the end.
// With --benchmark_repetitions every benchmark's median over its repetitions
// is used; the aggregate rows themselves are no timings and are left out.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                seconds_[run.run_name.str()].push_back(run.GetAdjustedRealTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void print_ratios() const {
        auto memchr = seconds_.find("BM_Memchr");
        if (memchr == seconds_.end()) {
            return;
        }
        double memchr_time = median(memchr->second);
        std::printf("\nmakefile: %zu bytes\n", makefile().size());
        for (const auto& [name, times] : seconds_) {
            if (name != "BM_Memchr") {
                double ratio = median(times) / memchr_time;
                std::printf("%-28s %8.1f times memchr's time (speed ratio 1:%.1f)\n", name.c_str(),
                            ratio, ratio);
            }
        }
    }

private:
    static double median(std::vector<double> times) {
        std::sort(times.begin(), times.end());
        std::size_t half = times.size() / 2;
        return times.size() % 2 ? times[half] : (times[half - 1] + times[half]) / 2;
    }

    std::map<std::string, std::vector<double>> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
