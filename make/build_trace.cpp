#include "make/build_trace.h"

#include <cstdio>

std::vector<TraceJob> last_build_trace;

namespace {

// A JSON string: quotes and backslashes escaped (targets hold backslashes),
// control characters as \u escapes.
std::string json_string(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted.push_back('\\');
            quoted.push_back(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            quoted += escape;
        } else {
            quoted.push_back(c);
        }
    }
    return quoted + "\"";
}

}  // namespace

std::string trace_events_json(const std::vector<TraceJob>& jobs) {
    std::string json = "{\"traceEvents\": [";
    const char* separator = "\n";
    for (const TraceJob& job : jobs) {
        char figures[160];
        std::snprintf(figures, sizeof figures,
                      ", \"cat\": \"job\", \"ph\": \"X\", \"ts\": %lld, \"dur\": %lld, \"pid\": 1, "
                      "\"tid\": %lu, \"args\": {\"exit\": %lu}}",
                      job.start_us, job.length_us, static_cast<unsigned long>(job.lane),
                      static_cast<unsigned long>(job.exit_code));
        json += separator;
        json += "  {\"name\": " + json_string(job.name) + figures;
        separator = ",\n";
    }
    return json + "\n]}\n";
}
