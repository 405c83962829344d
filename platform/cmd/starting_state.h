// The state a command processor starts a job in, kept so that each job of a
// processor that runs one job after another starts as a new processor would:
// the environment (SET), the current drive, every drive's current directory
// (X:, CD) and the host working directory.
#pragma once

#include <string>
#include <vector>

struct StartingState {
    std::vector<std::string> environment;  // "NAME=VALUE", as the environment held them
    unsigned long drive = 0;               // the current drive, 1 = A; 0: none known
    // "X:\DIR" for each mapped drive whose current directory was known.
    std::vector<std::string> directories;
    int working_directory = -1;  // the host working directory, open; -1: none
};

// The state as it is now.
StartingState save_starting_state();

// Puts back what save_starting_state took, changing only what differs.
void restore_starting_state(const StartingState& state);
