#include "ui/build_output.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/pm/controls.h"
#include "ui/build_messages.h"

namespace {

std::mutex count_mutex;
BuildCounts counts;
// The results pane's last line while it has no line end yet: enough of its
// beginning to tell its kind.
std::string partial_line;
constexpr size_t kept_partial = 4096;

// Every message holds a colon, and an echoed command begins with '['; the
// pane asks for the kind of a line only when it holds one of these.
constexpr const char* results_triggers = ":[";

// The complete lines counted that the pane has not asked about yet, oldest
// first. The pane takes the lines in the order they were appended, so it
// takes each one's kind from here instead of classifying the line again.
// At most most_kept lines are kept, for a pane that never asks (there is no
// window) or leaves lines out; a line the pane asks about that is not here
// (one still without its line end, or typed into the pane) is classified.
struct KeptLine {
    size_t start;  // in kept_text, counted from kept_base
    size_t length;
    LineKind kind;
};
std::deque<KeptLine> kept_lines;
std::string kept_text;
size_t kept_base = 0;  // where kept_text[0] stands in the offsets of kept_lines
constexpr size_t most_kept = 1024;
// The pane's line is looked for this far from the oldest line kept, so that
// the lines it left out are passed over.
constexpr size_t kept_looked_at = 8;

ULONG classifications = 0;  // for tests: results lines classified since the reset

LineKind classify_counted(std::string_view line) {
    ++classifications;
    return classify_output_line(line.data(), static_cast<ULONG>(line.size()));
}

// A line ends with LF or CR LF; the pane shows both as one line end.
std::string_view without_cr(const char* text, size_t length) {
    if (length > 0 && text[length - 1] == '\r') {
        --length;
    }
    return {text, length};
}

void count_kind(LineKind kind, BuildCounts& into) {
    if (kind == error_line) {
        ++into.errors;
    } else if (kind == warning_line) {
        ++into.warnings;
    }
}

// Forgets the n oldest lines kept.
void drop_kept(size_t n) {
    kept_lines.erase(kept_lines.begin(), kept_lines.begin() + static_cast<std::ptrdiff_t>(n));
    if (kept_lines.empty()) {
        kept_text.clear();
        kept_base = 0;
    } else if (kept_lines.front().start - kept_base > kept_text.size() / 2) {
        kept_text.erase(0, kept_lines.front().start - kept_base);
        kept_base = kept_lines.front().start;
    }
}

void keep_for_pane(std::string_view line, LineKind kind) {
    if (line.find_first_of(results_triggers) == std::string_view::npos) {
        return;
    }
    if (kept_lines.size() == most_kept) {
        drop_kept(1);
    }
    kept_lines.push_back({kept_base + kept_text.size(), line.size(), kind});
    kept_text.append(line);
}

// The kind kept for line, which the pane asks about; the lines kept before
// it are passed over for good.
bool take_kept(std::string_view line, LineKind& kind) {
    size_t looked_at = std::min(kept_lines.size(), kept_looked_at);
    for (size_t i = 0; i < looked_at; ++i) {
        const KeptLine& kept = kept_lines[i];
        if (kept.length == line.size() && std::memcmp(kept_text.data() + (kept.start - kept_base),
                                                      line.data(), line.size()) == 0) {
            kind = kept.kind;
            drop_kept(i + 1);
            return true;
        }
    }
    return false;
}

void count_line(const char* text, size_t length) {
    std::string_view line = without_cr(text, length);
    LineKind kind = classify_counted(line);
    count_kind(kind, counts);
    keep_for_pane(line, kind);
}

ULONG classify_results_line(const char* text, ULONG length) {
    std::lock_guard<std::mutex> lock(count_mutex);
    std::string_view line(text, length);
    LineKind kind = plain_line;
    return take_kept(line, kind) ? kind : classify_counted(line);
}

}  // namespace

ULONG classify_status_line(const char* text, ULONG length) {
    return length >= 7 && std::memcmp(text, "STOP - ", 7) == 0 ? error_line : plain_line;
}

void mark_pane_lines(HWND results, HWND status) {
    set_mle_line_classifier(results, classify_results_line, results_triggers);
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
            count_line(text, length);
        } else {
            partial_line.append(
                text, std::min(length, kept_partial - std::min(kept_partial, partial_line.size())));
            if (!line_end) {
                return;
            }
            count_line(partial_line.data(), partial_line.size());
            partial_line.clear();
        }
        text = line_end + 1;
    }
}

void reset_build_counts() {
    std::lock_guard<std::mutex> lock(count_mutex);
    counts = BuildCounts{};
    partial_line.clear();
    drop_kept(kept_lines.size());
    classifications = 0;
}

ULONG test_results_classifications() {
    std::lock_guard<std::mutex> lock(count_mutex);
    return classifications;
}

// The last line counts too when the build ended without its line end.
BuildCounts build_counts() {
    std::lock_guard<std::mutex> lock(count_mutex);
    BuildCounts all = counts;
    if (!partial_line.empty()) {
        count_kind(classify_counted(without_cr(partial_line.data(), partial_line.size())), all);
    }
    return all;
}
