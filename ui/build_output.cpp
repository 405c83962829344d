#include "ui/build_output.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/pm/controls.h"
#include "ui/build_messages.h"

namespace {

std::mutex count_mutex;
BuildCounts counts;
// The results pane's last line while it has no line end yet: enough of its
// beginning to tell its kind.
std::string partial_line;
constexpr size_t kept_partial = 4096;

ULONG classify_results_line(const char* text, ULONG length) {
    return classify_output_line(text, length);
}

// A line ends with LF or CR LF; the pane shows both as one line end.
void count_line(const char* text, size_t length, BuildCounts& into) {
    if (length > 0 && text[length - 1] == '\r') {
        --length;
    }
    LineKind kind = classify_output_line(text, static_cast<ULONG>(length));
    if (kind == error_line) {
        ++into.errors;
    } else if (kind == warning_line) {
        ++into.warnings;
    }
}

}  // namespace

ULONG classify_status_line(const char* text, ULONG length) {
    return length >= 7 && std::memcmp(text, "STOP - ", 7) == 0 ? error_line : plain_line;
}

void mark_pane_lines(HWND results, HWND status) {
    // Every message holds a colon, and an echoed command begins with '['.
    set_mle_line_classifier(results, classify_results_line, ":[");
    set_mle_line_classifier(status, classify_status_line, "S");
    for (HWND pane : {results, status}) {
        WinSendMsg(pane, MLM_SETMARKCOLOR, MPFROMLONG(error_line), MPFROMLONG(CLR_RED));
        WinSendMsg(pane, MLM_SETMARKCOLOR, MPFROMLONG(warning_line), MPFROMLONG(CLR_BROWN));
    }
}

void count_results_text(const char* text) {
    std::lock_guard<std::mutex> lock(count_mutex);
    const char* end = text + std::strlen(text);
    while (text < end) {
        const char* line_end =
            static_cast<const char*>(std::memchr(text, '\n', static_cast<size_t>(end - text)));
        size_t length = static_cast<size_t>((line_end ? line_end : end) - text);
        if (line_end && partial_line.empty()) {
            count_line(text, length, counts);
        } else {
            partial_line.append(
                text, std::min(length, kept_partial - std::min(kept_partial, partial_line.size())));
            if (!line_end) {
                return;
            }
            count_line(partial_line.data(), partial_line.size(), counts);
            partial_line.clear();
        }
        text = line_end + 1;
    }
}

void reset_build_counts() {
    std::lock_guard<std::mutex> lock(count_mutex);
    counts = BuildCounts{};
    partial_line.clear();
}

// The last line counts too when the build ended without its line end.
BuildCounts build_counts() {
    std::lock_guard<std::mutex> lock(count_mutex);
    BuildCounts all = counts;
    if (!partial_line.empty()) {
        count_line(partial_line.data(), partial_line.size(), all);
    }
    return all;
}
