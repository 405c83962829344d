#include "ui/jump_to_source.h"

#include <string>
#include <vector>

#include "language/diagnostics.h"
#include "language/text_store.h"
#include "platform/dos/drives.h"
#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/build_messages.h"
#include "ui/editor.h"
#include "ui/loading.h"
#include "ui/services.h"

namespace {

// A STOP as the status pane shows it, and where in the makefile image its
// text lies (no_offset when nowhere).
struct KeptStop {
    std::string line;
    ULONG offset;
};
constexpr ULONG no_offset = 0xFFFFFFFF;
std::vector<KeptStop> stops;

ULONG mark_mask(std::initializer_list<ULONG> marks) {
    ULONG mask = 0;
    for (ULONG m : marks) {
        mask |= 1u << m;
    }
    return mask;
}

void select_line(HWND pane, LONG line) {
    ULONG start = LONGFROMMR(WinSendMsg(pane, MLM_CHARFROMLINE, MPFROMLONG(line), nullptr));
    ULONG length = LONGFROMMR(WinSendMsg(pane, MLM_QUERYLINELENGTH, MPFROMLONG(line), nullptr));
    WinSendMsg(pane, MLM_SETSEL, MPFROMLONG(start), MPFROMLONG(start + length));
}

// The host file of a name from the build's output: a host path as it is,
// a drive path through the drives, a relative one from the directory the
// command ran in (the current one when no command was echoed above it).
bool host_file_of(const std::string& name, const std::string& directory, std::string& host) {
    std::string path = name;
    bool relative = name[0] != '/' && name[0] != '\\' && !(name.size() > 1 && name[1] == ':');
    if (relative && !directory.empty()) {
        path = directory + (directory.back() == '\\' ? "" : "\\") + name;
    }
    HostPath found;
    if (translate_path(path.c_str(), found) != NO_ERROR || !found.exists) {
        host = path;
        return false;
    }
    host = found.host;
    return true;
}

bool results_place(HWND pane, LONG line, OpenPlace& place, std::string& name) {
    std::string text = pane_line_text(pane, line);
    SourcePlace source;
    if (!parse_source_place(text.data(), static_cast<ULONG>(text.size()), source)) {
        return false;
    }
    std::string directory;
    LONG echoed = next_marked_line(pane, line, true, mark_mask({command_line}));
    if (echoed >= 0) {
        std::string command = pane_line_text(pane, echoed);
        echoed_directory(command.data(), static_cast<ULONG>(command.size()), directory);
    }
    name = source.file;
    place.line = source.line;
    place.column = source.column;
    host_file_of(source.file, directory, place.host_file);
    return true;
}

// A STOP line up to its "-> ": the message, which is plain text, where the
// context after it may hold bytes that the pane shows as other characters.
std::string stop_head(const std::string& line) {
    return line.substr(0, line.find("-> "));
}

// The k-th STOP line of the pane is the k-th STOP kept, when their heads
// agree; otherwise the last one kept with that head.
const KeptStop* stop_of_line(HWND pane, LONG line, const std::string& text) {
    size_t k = 0;
    for (LONG above = next_marked_line(pane, line, true, mark_mask({error_line})); above >= 0;
         above = next_marked_line(pane, above, true, mark_mask({error_line}))) {
        ++k;
    }
    std::string head = stop_head(text);
    if (k < stops.size() && stop_head(stops[k].line) == head) {
        return &stops[k];
    }
    for (auto it = stops.rbegin(); it != stops.rend(); ++it) {
        if (stop_head(it->line) == head) {
            return &*it;
        }
    }
    return nullptr;
}

bool status_place(HWND pane, LONG line, OpenPlace& place) {
    std::string text = pane_line_text(pane, line);
    const KeptStop* stop =
        text.compare(0, 7, "STOP - ") == 0 ? stop_of_line(pane, line, text) : nullptr;
    return stop != nullptr && stop->offset != no_offset &&
           image_place(stop->offset, place.host_file, place.line, place.column);
}

bool in_image(const char* text) {
    return text != nullptr && makefile_image.base != nullptr && text >= makefile_image.base &&
           text < makefile_image.base + makefile_image.size;
}

// The STOP's place: its context, else its message, else the construct the
// walk was at, whichever lies in the makefile image.
void keep_stop(const char* line, const char* message, const char* context) {
    const char* at = in_image(context)         ? context
                     : in_image(message)       ? message
                     : in_image(walk_position) ? walk_position
                                               : nullptr;
    stops.push_back(KeptStop{line, at ? static_cast<ULONG>(at - makefile_image.base) : no_offset});
}

bool file_is_there(const OpenPlace& place, HostPath& found) {
    return translate_path(place.host_file.c_str(), found) == NO_ERROR && found.exists;
}

// A line of the results pane that names a place in a file that is there: one
// whose place a double click or Enter opens.
bool opens_a_place(HWND pane, LONG line) {
    OpenPlace place;
    std::string name;
    HostPath found;
    return results_place(pane, line, place, name) && file_is_there(place, found);
}

// The box names the file in its title and the whole path in its text, where
// a long path is not cut as a title bar would cut it.
void report_missing_source(const std::string& path) {
    char text[160] = {};
    WinLoadString(anchor_block, 0, str_cannot_find_source, sizeof text, text);
    std::string name = path.substr(path.find_last_of("\\/") + 1);
    std::string message = std::string(text) + "\n" + path;
    flush_output_mirror();
    WinMessageBox(HWND_DESKTOP, client_window, message.c_str(), name.c_str(), 0, MB_OK | MB_ERROR);
}

}  // namespace

std::string pane_line_text(HWND pane, LONG line) {
    ULONG length = LONGFROMMR(WinSendMsg(pane, MLM_QUERYLINETEXT, MPFROMLONG(line), nullptr));
    std::string text(length, '\0');
    MLEEXPORT request = {0, length, text.data()};
    WinSendMsg(pane, MLM_QUERYLINETEXT, MPFROMLONG(line), MPFROMP(&request));
    text.resize(request.count);
    return text;
}

LONG next_marked_line(HWND pane, LONG from, bool backward, ULONG mask) {
    return static_cast<LONG>(
        LONGFROMMR(WinSendMsg(pane, MLM_FINDMARKEDLINE, MPFROMLONG(static_cast<ULONG>(from)),
                              MPFROM2SHORT(backward, mask))));
}

bool place_of_pane_line(HWND pane, LONG line, OpenPlace& place) {
    std::string name;
    return pane == status_pane_window ? status_place(pane, line, place)
                                      : results_place(pane, line, place, name);
}

namespace {

void open_place(const OpenPlace& place) {
    HostPath found;
    if (!file_is_there(place, found)) {
        report_missing_source(place.host_file);
        return;
    }
    start_editor(found.host, place.line, place.column);
}

}  // namespace

bool open_image_offset(ULONG offset) {
    OpenPlace place;
    if (!image_place(offset, place.host_file, place.line, place.column)) {
        return false;
    }
    open_place(place);
    return true;
}

bool activate_pane_line(HWND pane, LONG line) {
    OpenPlace place;
    if (!place_of_pane_line(pane, line, place)) {
        return false;
    }
    select_line(pane, line);
    open_place(place);
    return true;
}

void move_to_diagnostic(bool backward) {
    HWND pane = results_pane_window;
    ULONG mask = mark_mask({location_line, warning_line, error_line});
    ULONG at = LONGFROMMR(WinSendMsg(pane, MLM_QUERYSEL,
                                     MPFROMLONG(backward ? MLFQS_MINSEL : MLFQS_MAXSEL), nullptr));
    LONG from =
        static_cast<LONG>(LONGFROMMR(WinSendMsg(pane, MLM_LINEFROMCHAR, MPFROMLONG(at), nullptr)));
    // From the selection to the end, then round from the other end up to
    // the selection itself.
    LONG found = -1;
    for (LONG line = next_marked_line(pane, from, backward, mask); line >= 0 && found < 0;
         line = next_marked_line(pane, line, backward, mask)) {
        found = opens_a_place(pane, line) ? line : -1;
    }
    for (LONG line = next_marked_line(pane, -1, backward, mask);
         line >= 0 && found < 0 && (backward ? line >= from : line <= from);
         line = next_marked_line(pane, line, backward, mask)) {
        found = opens_a_place(pane, line) ? line : -1;
    }
    if (found < 0) {
        return;
    }
    WinSetFocus(HWND_DESKTOP, pane);
    select_line(pane, found);
}

void keep_stops() {
    set_stop_listener(keep_stop);
}

void forget_stops() {
    stops.clear();
}
