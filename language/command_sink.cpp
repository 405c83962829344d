#include "language/command_sink.h"

namespace {

std::FILE* sink_stream = nullptr;  // null: no make is writing one
const char* sink_name = "";

}  // namespace

void attach_command_sink(std::FILE* stream, const char* name) {
    sink_stream = stream;
    sink_name = name;
}

std::FILE* detach_command_sink() {
    std::FILE* stream = sink_stream;
    sink_stream = nullptr;
    return stream;
}

bool command_sink_attached() {
    return sink_stream != nullptr;
}

const char* command_sink_name() {
    return sink_name;
}

bool write_to_command_sink(const char* text) {
    if (sink_stream == nullptr) {
        return true;
    }
    // The error stays set once a write failed, so a failure that a buffered
    // write met earlier is seen here too.
    return std::fputs(text, sink_stream) != EOF && !std::ferror(sink_stream);
}

bool flush_command_sink() {
    return sink_stream == nullptr || std::fflush(sink_stream) == 0;
}
