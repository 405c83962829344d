#include "ui/build_output.h"

#include <algorithm>
#include <atomic>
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
bool partial_cut = false;  // the line was longer than partial_line keeps

// Every message holds a colon, and an echoed command begins with '['; the
// pane asks for the kind of a line only when it holds one of these.
constexpr const char* results_triggers = ":[";

// The complete lines counted that the pane has not asked about yet, oldest
// first. The pane takes the lines in the order they were appended, so it
// takes each one's kind from here instead of classifying the line again. A
// line the pane asks about that is not here is classified: one still without
// its line end, one typed into the pane, or one counted while most_kept lines
// waited already (a flood of output runs ahead of the pane, a hidden pane
// takes nothing in, and a pane without a window never asks).
struct KeptLine {
    size_t start;  // in kept_text, counted from kept_base
    size_t length;
    LineKind kind;
};
std::deque<KeptLine> kept_lines;
std::string kept_text;
size_t kept_base = 0;  // where kept_text[0] stands in the offsets of kept_lines
constexpr size_t most_kept = 1024;

// For tests: results lines classified since the reset.
std::atomic<ULONG> classifications{0};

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

// Whether the pane will ask for the line's kind. One scan for each trigger:
// a search for either at every byte would cost more than the classification.
bool holds_trigger(std::string_view line) {
    for (const char* trigger = results_triggers; *trigger != '\0'; ++trigger) {
        if (std::memchr(line.data(), *trigger, line.size()) != nullptr) {
            return true;
        }
    }
    return false;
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
    if (!holds_trigger(line)) {
        return;
    }
    if (kept_lines.size() == most_kept) {
        return;
    }
    kept_lines.push_back({kept_base + kept_text.size(), line.size(), kind});
    kept_text.append(line);
}

// The kind kept for line, which the pane asks about; the lines kept before
// it (lines the pane left out) are passed over for good. The pane mostly
// asks about the oldest, so the look seldom goes further. A miss while the
// room is full gives up the oldest line kept.
bool take_kept(std::string_view line, LineKind& kind) {
    for (size_t i = 0; i < kept_lines.size(); ++i) {
        const KeptLine& kept = kept_lines[i];
        if (kept.length == line.size() && std::memcmp(kept_text.data() + (kept.start - kept_base),
                                                      line.data(), line.size()) == 0) {
            kind = kept.kind;
            drop_kept(i + 1);
            return true;
        }
    }
    if (kept_lines.size() == most_kept) {
        drop_kept(1);
    }
    return false;
}

// keep: whether the pane may find the line as counted (not when the count
// kept only the start of a long unended line).
void count_line(const char* text, size_t length, bool keep) {
    std::string_view line = without_cr(text, length);
    LineKind kind = classify_counted(line);
    count_kind(kind, counts);
    if (keep) {
        keep_for_pane(line, kind);
    }
}

// On the window thread. While a count holds the lock the line is classified
// here, so that the window never waits for the build's output.
ULONG classify_results_line(const char* text, ULONG length) {
    std::string_view line(text, length);
    LineKind kind = plain_line;
    std::unique_lock<std::mutex> lock(count_mutex, std::try_to_lock);
    if (lock.owns_lock() && take_kept(line, kind)) {
        return kind;
    }
    return classify_counted(line);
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
            count_line(text, length, true);
        } else {
            size_t room = kept_partial - std::min(kept_partial, partial_line.size());
            partial_cut = partial_cut || length > room;
            partial_line.append(text, std::min(length, room));
            if (!line_end) {
                return;
            }
            count_line(partial_line.data(), partial_line.size(), !partial_cut);
            partial_line.clear();
            partial_cut = false;
        }
        text = line_end + 1;
    }
}

void reset_build_counts() {
    std::lock_guard<std::mutex> lock(count_mutex);
    counts = BuildCounts{};
    partial_line.clear();
    partial_cut = false;
    drop_kept(kept_lines.size());
    classifications = 0;
}

ULONG test_results_classifications() {
    return classifications.load();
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
