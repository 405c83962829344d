#include "language/shell.h"

#include <cstdio>
#include <mutex>

#include "language/startup_flags.h"

namespace {

// The session thread appends while the main thread may read the record.
std::mutex record_mutex;
ShellRecord record;

// Takes no lock itself: callers already hold record_mutex, which is not recursive.
std::string& recorded_pane(PaneId pane) {
    return pane == status_pane ? record.status : record.results;
}

void record_append(PaneId pane, const char* text) {
    std::lock_guard<std::mutex> lock(record_mutex);
    recorded_pane(pane) += text;
    record.copied += text;
}

void record_append_bytes(PaneId pane, const char* text, const char* bytes, ULONG length) {
    std::lock_guard<std::mutex> lock(record_mutex);
    recorded_pane(pane) += text;
    record.copied.append(bytes, length);
}

// The copied text stays, so it still has every append after a pane is emptied.
void record_clear(PaneId pane) {
    std::lock_guard<std::mutex> lock(record_mutex);
    recorded_pane(pane).clear();
}

void record_begin_busy() {
    std::lock_guard<std::mutex> lock(record_mutex);
    busy = 1;
    ++record.busy_begun;
}

void record_end_busy() {
    std::lock_guard<std::mutex> lock(record_mutex);
    busy = 0;
    exit_check_pending = 0;
    ++record.busy_ended;
}

void record_box(HWND owner, const char* title, ULONG id) {
    std::lock_guard<std::mutex> lock(record_mutex);
    record.boxes.push_back({owner, title, id});
}

void record_fatal_allocate() {
    record_box(0, "FATAL Error 31", 31);
}
void record_fatal_commit() {
    record_box(0, "FATAL Error 32", 32);
}

MRESULT record_help(ULONG message, MPARAM mp1, MPARAM mp2) {
    std::lock_guard<std::mutex> lock(record_mutex);
    record.help.push_back({message, mp1, mp2});
    return nullptr;
}

constexpr ShellServices recording_services = {
    .append_output = record_append,
    .append_output_bytes = record_append_bytes,
    .clear_pane = record_clear,
    .begin_busy = record_begin_busy,
    .end_busy = record_end_busy,
    .show_error_box = record_box,
    .fatal_allocate_failed = record_fatal_allocate,
    .fatal_commit_failed = record_fatal_commit,
    .send_help_message = record_help,
};

ShellServices installed = recording_services;

}  // namespace

// At most 519 characters and the NUL fit; with format "%s\n" and a 600-character text, the newline
// is cut off too.
void append_status_line(const char* format, const char* text) {
    char line[520];
    std::snprintf(line, sizeof line, format, text);
    append_output(status_pane, line);
}

// The table is copied, so the caller's object need not outlive the call.
void install_shell_services(const ShellServices& services) {
    installed = services;
}

const ShellServices& shell() {
    return installed;
}

ShellRecord& shell_record() {
    return record;
}

void reset_shell_record() {
    std::lock_guard<std::mutex> lock(record_mutex);
    installed = recording_services;
    record = ShellRecord{};
}
