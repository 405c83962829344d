// A large user profile read and written through the profile calls, three
// ways, each in a fresh process on a fresh file:
//
// - settings: the profile holds N keys of another application beside the
//   program's own three, and the program loads its settings (the five calls
//   it makes at start-up and whenever another program changed the profile);
// - write: one of the program's keys is written and read back, three times;
// - every key: a profile of N keys in applications of 100 keys each is read
//   key by key once.
//
// With --baseline PROGRAM, PROGRAM (this benchmark built against another
// version of the profile, see README.md) measures the same sizes in turn with
// this one, side by side, and the ratios are printed. Reading every key
// costs the square of N per key where each call reads the file afresh, so
// the baseline does that part only up to --every-key-up-to keys.
//
// usage: profile_load_bench [--baseline PROGRAM] [--rounds R]
//                           [--every-key-up-to M] [N ...]
//        (N defaults to 15000 30000 60000, R to 3, M to 4000)
//        profile_load_bench --figures N EVERY
//        (one measurement; prints "SETTINGS WRITE EVERYKEY" in seconds, the
//        write's for one write and read back, EVERYKEY -1 unless EVERY is 1)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pm/profile.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int keys_per_application = 100;
constexpr int writes = 3;
constexpr const char* program = "Program Maintenance TALVEN";

std::string application_name(int a) {
    char name[32];
    std::snprintf(name, sizeof name, "Application %04d", a);
    return name;
}

std::string key_name(int k) {
    char name[32];
    std::snprintf(name, sizeof name, "Key %06d", k);
    return name;
}

std::string value_of(int k) {
    return "value of key " + std::to_string(k);
}

// keys_each: keys in an application before the next begins.
std::string profile_text(int keys, int keys_each) {
    std::string text = "; user profile\n";
    for (int k = 0; k < keys; ++k) {
        if (k % keys_each == 0) {
            text += "[" + application_name(k / keys_each) + "]\n";
        }
        text += key_name(k) + "=\"" + value_of(k) + "\"\n";
    }
    return text;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A fresh directory holding text as the profile, which USER_INI names.
std::string new_profile(const std::string& text) {
    std::string directory = std::filesystem::temp_directory_path() / "talven-profile-XXXXXX";
    if (mkdtemp(directory.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    std::string file = directory + "/OS2.INI";
    std::ofstream(file, std::ios::binary) << text;
    setenv("USER_INI", file.c_str(), 1);
    return directory;
}

// The calls of the program's settings load; false when a value is wrong.
bool load_settings(int width) {
    ULONG size = 0;
    BYTE screen[8] = {};
    bool right = PrfQueryProfileSize(HINI_USERPROFILE, program, "Screen Size", &size) && size == 8;
    size = sizeof screen;
    right = PrfQueryProfileData(HINI_USERPROFILE, program, "Screen Size", screen, &size) &&
            std::memcmp(screen, &width, sizeof width) == 0 && right;
    BYTE flags = 0;
    right =
        PrfQueryProfileSize(HINI_USERPROFILE, program, "Verify Flags", &size) && size == 1 && right;
    size = 1;
    right = PrfQueryProfileData(HINI_USERPROFILE, program, "Verify Flags", &flags, &size) &&
            flags == 0x81 && right;
    char path[260];
    PrfQueryProfileString(HINI_USERPROFILE, program, "Backup Path", "A:", path, sizeof path);
    return std::strcmp(path, "B:\\BACKUP") == 0 && right;
}

bool write_screen_size(int width) {
    BYTE screen[8] = {};
    std::memcpy(screen, &width, sizeof width);
    return PrfWriteProfileData(HINI_USERPROFILE, program, "Screen Size", screen, sizeof screen);
}

// One measurement in this process; false when a value read back wrongly.
bool measure(int keys, bool every_key, double& settings, double& write, double& each) {
    int wrong = 0;
    std::string text = profile_text(keys, keys) +
                       "[Program Maintenance TALVEN]\n"
                       "Screen Size=<2003000058020000>\n"
                       "Verify Flags=<81>\n"
                       "Backup Path=\"B:\\BACKUP\"\n";
    std::string directory = new_profile(text);
    auto start = Clock::now();
    wrong += !load_settings(800);
    settings = seconds_since(start);

    start = Clock::now();
    for (int i = 1; i <= writes; ++i) {
        wrong += !write_screen_size(800 + i);
        BYTE screen[8] = {};
        ULONG size = sizeof screen;
        int width = 800 + i;
        wrong += !PrfQueryProfileData(HINI_USERPROFILE, program, "Screen Size", screen, &size) ||
                 std::memcmp(screen, &width, sizeof width) != 0;
    }
    write = seconds_since(start) / writes;
    std::filesystem::remove_all(directory);

    each = -1;
    if (every_key) {
        directory = new_profile(profile_text(keys, keys_per_application));
        char buffer[64];
        start = Clock::now();
        for (int k = 0; k < keys; ++k) {
            PrfQueryProfileString(HINI_USERPROFILE,
                                  application_name(k / keys_per_application).c_str(),
                                  key_name(k).c_str(), "", buffer, sizeof buffer);
            wrong += value_of(k) != buffer;
        }
        each = seconds_since(start);
        std::filesystem::remove_all(directory);
    }
    if (wrong != 0) {
        std::fprintf(stderr, "profile_load_bench: %d values read back wrongly\n", wrong);
    }
    return wrong == 0;
}

struct Figures {
    double settings = 0;
    double write = 0;
    double each = -1;
};

// Runs program --figures and reads what it measured.
bool measure_in(const std::string& program_path, int keys, bool every_key, Figures& figures) {
    std::string command =
        "'" + program_path + "' --figures " + std::to_string(keys) + (every_key ? " 1" : " 0");
    std::FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) {
        return false;
    }
    int got = std::fscanf(out, "%lf %lf %lf", &figures.settings, &figures.write, &figures.each);
    return pclose(out) == 0 && got == 3;
}

std::string self_path() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    return path;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Column {
    std::vector<double> settings, write, each;

    void add(const Figures& f) {
        settings.push_back(f.settings);
        write.push_back(f.write);
        each.push_back(f.each);
    }
};

// A figure in milliseconds, "-" for one not measured.
std::string ms(double seconds) {
    if (seconds < 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds * 1e3);
    return text;
}

std::string ratio(double ours, double theirs) {
    if (ours < 0 || theirs <= 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "1:%.0f", theirs / ours);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string baseline;
    int rounds = 3;
    int every_key_up_to = 4000;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--figures" && i + 2 < argc) {
            double settings = 0;
            double write = 0;
            double each = -1;
            if (!measure(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]) == 1, settings, write,
                         each)) {
                return 1;
            }
            std::printf("%.9f %.9f %.9f\n", settings, write, each);
            return 0;
        }
        if (argument == "--baseline" && i + 1 < argc) {
            baseline = argv[++i];
        } else if (argument == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--every-key-up-to" && i + 1 < argc) {
            every_key_up_to = std::atoi(argv[++i]);
        } else {
            sizes.push_back(std::atoi(argument.c_str()));
        }
    }
    if (sizes.empty()) {
        sizes = {15000, 30000, 60000};
    }
    std::string self = self_path();
    std::printf("%d rounds each, medians in ms; baseline: %s\n", rounds,
                baseline.empty() ? "none" : baseline.c_str());
    std::printf("%8s | %10s %12s %7s | %10s %12s %7s | %10s %12s %7s\n", "keys", "settings",
                "baseline", "ratio", "write", "baseline", "ratio", "every key", "baseline",
                "ratio");
    for (int keys : sizes) {
        Column ours, theirs;
        for (int round = 0; round < rounds; ++round) {
            Figures f;
            if (!baseline.empty()) {
                if (!measure_in(baseline, keys, keys <= every_key_up_to, f)) {
                    std::fprintf(stderr, "profile_load_bench: %s failed\n", baseline.c_str());
                    return 1;
                }
                theirs.add(f);
            }
            if (!measure_in(self, keys, true, f)) {
                std::fprintf(stderr, "profile_load_bench: the measurement failed\n");
                return 1;
            }
            ours.add(f);
        }
        auto theirs_of = [&](const std::vector<double>& v) { return v.empty() ? -1 : median(v); };
        double s = median(ours.settings), w = median(ours.write), e = median(ours.each);
        double ts = theirs_of(theirs.settings), tw = theirs_of(theirs.write),
               te = theirs_of(theirs.each);
        std::printf("%8d | %10s %12s %7s | %10s %12s %7s | %10s %12s %7s\n", keys, ms(s).c_str(),
                    ms(ts).c_str(), ratio(s, ts).c_str(), ms(w).c_str(), ms(tw).c_str(),
                    ratio(w, tw).c_str(), ms(e).c_str(), ms(te).c_str(), ratio(e, te).c_str());
        std::fflush(stdout);
    }
    return 0;
}
