#include "ui/build_trace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "language/shell.h"
#include "make/build_trace.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "ui/save_panes.h"
#include "ui/services.h"

namespace {

std::string trace_file;  // empty: no --trace

bool is_drive_path(const char* name) {
    return std::isalpha(static_cast<unsigned char>(name[0])) != 0 && name[1] == ':';
}

}  // namespace

bool may_replace_trace_file(const char* name) {
    constexpr char trace_begins[] = "{\"traceEvents\": [";
    HostPath path;
    if (translate_path(name, path) != NO_ERROR || !path.exists) {
        return true;
    }
    std::string text;
    return read_whole_file(path.host, text, O_NONBLOCK) && text.starts_with(trace_begins);
}

void set_build_trace_file(const char* name) {
    trace_file = name;
    if (name[0] == '/' || is_drive_path(name)) {
        return;
    }
    char directory[4096];
    if (getcwd(directory, sizeof directory) != nullptr) {
        trace_file = std::string(directory) + "/" + name;
    }
}

void write_build_trace_file() {
    if (trace_file.empty()) {
        return;
    }
    // The END line before it has no line end of its own.
    std::string line = status_line_open ? "\n" : "";
    if (write_replacing(trace_file.c_str(), trace_events_json(last_build_trace))) {
        size_t jobs = last_build_trace.size();
        line += "Trace       -> " + std::to_string(jobs) + (jobs == 1 ? " job" : " jobs") +
                " written to " + trace_file + "\n";
    } else {
        line += "Trace       -> cannot write " + trace_file +
                ": its directory is missing or may not be written to\n";
    }
    append_output(status_pane, line.c_str());
}
