// What the makefile language, the make engine and the project files need of
// the window shell: its services (pane output, busy state, boxes, help). The
// services are a table that the shell installs at start-up
// (install_shell_services); until then, and in tests, a recording table keeps
// everything in memory so it can be read back.
#pragma once

#include <string>
#include <vector>

#include "platform/os2types.h"

// The two output panes, by their control ids.
enum PaneId : ULONG { results_pane = 3300, status_pane = 3301 };

// The shell's services; every pointer is set. Tables fill it by member name, so
// that two entries of one type cannot change places unseen.
struct ShellServices {
    void (*append_output)(PaneId pane, const char* text);
    // As append_output, but the standard-output copy of the panes takes the
    // length bytes at bytes in place of text: everything that was read, NULs
    // included, of which text is what the pane shows.
    void (*append_output_bytes)(PaneId pane, const char* text, const char* bytes, ULONG length);
    void (*clear_pane)(PaneId pane);
    void (*begin_busy)();
    void (*end_busy)();
    // owner 0: the main window's client. id: a string-table id.
    void (*show_error_box)(HWND owner, const char* title, ULONG id);
    void (*fatal_allocate_failed)();
    void (*fatal_commit_failed)();
    // A message to the help instance (HM_*); its answer, 0 without help.
    MRESULT (*send_help_message)(ULONG msg, MPARAM mp1, MPARAM mp2);
};

void install_shell_services(const ShellServices& services);
const ShellServices& shell();

inline void append_output(PaneId pane, const char* text) {
    shell().append_output(pane, text);
}
inline void append_output_bytes(PaneId pane, const char* text, const char* bytes, ULONG length) {
    shell().append_output_bytes(pane, text, bytes, length);
}
// Appends one status-pane line made from format and one text, cut to the
// program's shared line buffer of 520 bytes.
void append_status_line(const char* format, const char* text);
inline void clear_pane(PaneId pane) {
    shell().clear_pane(pane);
}
inline void begin_busy() {
    shell().begin_busy();
}
inline void end_busy() {
    shell().end_busy();
}
inline void show_error_box(HWND owner, const char* title, ULONG id) {
    shell().show_error_box(owner, title, id);
}
inline void fatal_allocate_failed() {
    shell().fatal_allocate_failed();
}
inline void fatal_commit_failed() {
    shell().fatal_commit_failed();
}
inline MRESULT send_help_message(ULONG msg, MPARAM mp1, MPARAM mp2) {
    return shell().send_help_message(msg, mp1, mp2);
}

// The recording services, active until install_shell_services is called.
struct RecordedBox {
    HWND owner;
    std::string title;
    ULONG id;  // string id; 31 and 32 for the two fatal boxes
};
struct RecordedHelp {
    ULONG message;  // HM_*
    MPARAM mp1;
    MPARAM mp2;
};
struct ShellRecord {
    std::string status;   // text appended to the status pane since the last clear
    std::string results;  // text appended to the results pane since the last clear
    std::string copied;   // what the standard-output copy would get: every append, in order
    std::vector<RecordedBox> boxes;
    int busy_begun = 0;
    int busy_ended = 0;
    std::vector<RecordedHelp> help;
};
ShellRecord& shell_record();
// Puts the recording services back in place and empties the record.
void reset_shell_record();
