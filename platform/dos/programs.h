// Running a host program as a filter: found along PATH, its arguments handed
// over as data (no shell reads them), given a text on its standard input and
// its standard output and error collected, waited for to its end.
#pragma once

#include <string>
#include <vector>

#include "platform/os2types.h"

struct ProgramRun {
    std::string output;  // all it wrote to its standard output
    std::string errors;  // all it wrote to its standard error
    int exit_code = -1;  // its exit status, or 128 + the signal that ended it
};

// NO_ERROR once the program ran (whatever its exit code says);
// ERROR_FILE_NOT_FOUND when no program of that name is found, and
// ERROR_INVALID_FUNCTION when it could not be started otherwise.
APIRET run_program(const std::vector<std::string>& arguments, const std::string& input,
                   ProgramRun& run);
