// For tests that must act while another thread of theirs waits in the
// kernel: which system call a thread waits in, read from /proc, so that a
// test waits for that state instead of sleeping for a while.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

// The number of the system call thread tid of this process waits in (as
// SYS_write names it), or -1 while it runs.
inline long system_call_waited_in(pid_t tid) {
    std::ifstream state("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    state >> number;  // "running" while it runs: no number
    return number;
}
