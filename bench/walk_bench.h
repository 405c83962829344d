// What the benchmarks that time walks over a makefile share: the clock, the
// median of the runs, and the start each makes (the makefile file's text,
// the three buffers and the window system on the offscreen platform).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "language/testing/image.h"
#include "platform/pm/window.h"

using BenchClock = std::chrono::steady_clock;

inline double seconds_since(BenchClock::time_point start) {
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads the makefile into text, reserves the buffers and starts the window
// system; false after a message that begins with program.
inline bool start_walk_bench(const char* program, const char* makefile, std::string& text) {
    std::ifstream in(makefile, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", program, makefile);
        return false;
    }
    text = read.str();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!reserve_buffers()) {
        std::fprintf(stderr, "%s: cannot reserve the buffers\n", program);
        return false;
    }
    WinInitialize(0);
    return true;
}
