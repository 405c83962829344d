// Runs a program for a test as a shell would and keeps what it wrote: the
// arguments and the environment are made before the child starts, so a test
// with the window system's threads running may use it too.
#pragma once

#include <map>
#include <string>
#include <vector>

struct RunResult {
    int status = -1;  // the exit code, or 128 + the signal
    std::string out;
    std::string err;
};

// Runs arguments[0] (a path) in directory with the test's environment, in
// which each name of changes is set to its value, or removed when the value
// is empty.
RunResult run_program(const std::vector<std::string>& arguments, const std::string& directory,
                      const std::map<std::string, std::string>& changes = {});

// Whether the host has this program on PATH's usual directories.
bool host_has(const std::string& program);
