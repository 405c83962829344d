// DosFindFirst of an existing file, named in its exact case and in another
// case, against a plain stat of the same host path. The file sits four
// directories deep beside 200 others, as in a project tree. After the run the
// program prints each lookup's median time as a ratio to the stat's.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/testing.h"

namespace {

std::string root;
std::string host_path;

void make_tree() {
    char pattern[] = "/tmp/dos-find-XXXXXX";
    root = mkdtemp(pattern);
    std::string dir = root + "/Work/Proj/Src/Module";
    for (std::size_t at = root.size() + 1; at != std::string::npos; at = dir.find('/', at + 1)) {
        mkdir(dir.substr(0, at).c_str(), 0755);
    }
    mkdir(dir.c_str(), 0755);
    for (int i = 0; i < 200; ++i) {
        std::ofstream(dir + "/File" + std::to_string(i) + ".c") << "x";
    }
    host_path = dir + "/File100.c";
    test_set_drive_map(("C=" + root).c_str());
}

void remove_tree() {
    std::string command = "rm -rf '" + root + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not remove %s\n", root.c_str());
    }
}

void find_first(benchmark::State& state, const char* name) {
    FILEFINDBUF3 entry;
    for (auto _ : state) {
        HDIR dir = HDIR_SYSTEM;
        ULONG count = 1;
        APIRET rc =
            DosFindFirst(name, &dir, FILE_ARCHIVED, &entry, sizeof entry, &count, FIL_STANDARD);
        if (rc != NO_ERROR) {
            state.SkipWithError("DosFindFirst failed");
            break;
        }
        benchmark::DoNotOptimize(entry.cbFile);
    }
}

void BM_PlainStat(benchmark::State& state) {
    struct stat st;
    for (auto _ : state) {
        if (stat(host_path.c_str(), &st) != 0) {
            state.SkipWithError("stat failed");
            break;
        }
        benchmark::DoNotOptimize(st.st_size);
    }
}

void BM_FindExactCase(benchmark::State& state) {
    find_first(state, "C:\\Work\\Proj\\Src\\Module\\File100.c");
}

void BM_FindOtherCase(benchmark::State& state) {
    find_first(state, "C:\\WORK\\PROJ\\SRC\\MODULE\\FILE100.C");
}

BENCHMARK(BM_PlainStat);
BENCHMARK(BM_FindExactCase);
BENCHMARK(BM_FindOtherCase);

// Prints the usual table and keeps each benchmark's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.iterations > 0) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The median of the repetitions when there were any, else the one run.
    double time_of(const std::string& name) {
        auto median = times.find(name + "_median");
        return median != times.end() ? median->second : times[name];
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    // Repeated and interleaved, so that a noisy moment does not land on one
    // benchmark only; the ratios compare medians. Flags given later win.
    std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=7"),
                            const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                            const_cast<char*>("--benchmark_report_aggregates_only=true")};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    make_tree();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    remove_tree();
    double base = reporter.time_of("BM_PlainStat");
    if (base > 0) {
        for (const char* name : {"BM_FindExactCase", "BM_FindOtherCase"}) {
            std::printf("%s / BM_PlainStat = %.2f\n", name, reporter.time_of(name) / base);
        }
    }
    benchmark::Shutdown();
    return 0;
}
