#include "project/dependency_query.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "language/diagnostics.h"
#include "language/scanning.h"
#include "language/shell.h"
#include "language/substitution.h"
#include "language/text_store.h"
#include "make/file_lookup.h"
#include "platform/dos/drives.h"
#include "platform/dos/fixed_fields.h"
#include "platform/pm/dialog.h"
#include "platform/pm/help.h"
#include "project/project_scan.h"
#include "resources/talven_ids.h"

namespace {

// The label shows at once: the search that follows keeps the window system
// from painting until it is done.
void set_label(HWND dialog, const char* text) {
    WinSetDlgItemText(dialog, query_file_label, text);
    WinUpdateWindow(WinWindowFromID(dialog, query_file_label));
}

// A new choice: the earlier lists go, then the search runs for the file.
void search_for_choice(HWND dialog) {
    set_label(dialog, "Wait...");
    char file[path_buffer_size] = {};
    WinQueryDlgItemText(dialog, query_files_box, sizeof file, file);
    restore_mark();
    search_dependents(file);
    list_file_entries(WinWindowFromID(dialog, query_targets_box));
    set_label(dialog, "This File");
}

// Drops the "." and empty components of path after its first keep
// characters (its root) and lets each ".." take the component before it
// away, never the root; sep separates the components.
std::string fold_components(std::string_view path, std::size_t keep, char sep) {
    std::string out(path.substr(0, keep));
    std::vector<std::size_t> starts;  // where each kept component begins in out
    std::size_t at = keep;
    while (at <= path.size()) {
        std::size_t end = std::min(path.find(sep, at), path.size());
        std::string_view part = path.substr(at, end - at);
        if (part == "..") {
            if (!starts.empty()) {
                out.resize(starts.back());
                starts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            if (out.size() > keep) {
                out += sep;
            }
            starts.push_back(out.size() > keep ? out.size() - 1 : keep);
            out += part;
        }
        at = end + 1;
    }
    return out;
}

}  // namespace

void comparable_path(const char* base, const char* name, char* out) {
    out[0] = '\0';
    std::string text(name);
    if (!text.empty() && text[0] == '/') {
        // A host path: the drive path of the mapped root that holds it.
        std::string drive;
        if (!drive_path_of_host(fold_components(text, 1, '/'), drive)) {
            return;
        }
        text = drive;
    }
    std::replace(text.begin(), text.end(), '/', '\\');
    char resolved[path_buffer_size];
    resolve_path(base, text.c_str(), resolved);
    std::string_view path(resolved);
    // A drive path from its root; one relative to its drive's own current
    // directory (C:a.c) stays as it is.
    std::string folded =
        path.size() > 2 && path[2] == '\\' ? fold_components(path, 3, '\\') : std::string(path);
    if (!folded.empty() && folded.size() < path_buffer_size) {
        std::memcpy(out, folded.c_str(), folded.size() + 1);
    }
}

void centre_on_screen(HWND dialog) {
    RECTL rect = {};
    WinQueryWindowRect(dialog, &rect);
    LONG x = (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - (rect.xRight - rect.xLeft)) / 2;
    LONG y = (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - (rect.yTop - rect.yBottom)) / 2;
    WinSetWindowPos(dialog, 0, x, y, 0, 0, SWP_MOVE | SWP_ACTIVATE);
}

void search_dependents(const char* file) {
    // 1-3.
    if (makefile_image.size == 0 || !begin_project_walk()) {
        return;
    }
    // 4.
    append_status_line("Seeking for %s \n", file);
    // 5-7.
    run_pass([file] {
        walk_project_image([file](const char* s) { return match_rule_dependency(s, file); },
                           skip_construct);
    });
}

ULONG match_rule_dependency(const char* s, const char* file) {
    // 1.
    RuleTarget target;
    read_rule_target(s, target);
    // 2-3. A name that is no file name resolves to nothing and matches nothing.
    // The file and each name compare as they are written one way: the same
    // file may be written with '/', "." and "..", or as a host path.
    char wanted[path_buffer_size];
    comparable_path(base_path, file, wanted);
    ULONG n = block_entry_count(s);
    const char* entry = s;
    for (ULONG i = 1; i <= n; ++i) {
        entry = next_block_entry(entry);
        char* name = expand_argument(entry, true);
        char dependency[path_buffer_size];
        comparable_path(base_path, name, dependency);
        truncate_text(name);
        if (dependency[0] != '\0' && same_path_text(wanted, dependency)) {
            // A rule whose target is no file name has nothing to list.
            if (target.path[0] == '\0') {
                ReadingAt reading(find_argument(s, 1));
                force_stop(target.written, "File Name Error");
            }
            append_status_line("Found   -> %s\n", target.path);
            add_path_entry(file_entry, target.path);
            break;
        }
    }
    // 4.
    return skip_construct(s);
}

void list_file_entries(HWND list) {
    // 1-2.
    if (list == 0) {
        return;
    }
    WinSendMsg(list, LM_DELETEALL, nullptr, nullptr);
    begin_busy();
    // 3. One walk over the work area, however long the list.
    EntryWalk walk;
    Entry* e = nullptr;
    while (!stop_requested && next_entry_of_kind(file_entry, walk, e)) {
        char path[path_buffer_size];
        copy_bounded(path, sizeof path, {entry_value(*e), e->value_length});
        WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_SORTASCENDING)),
                   MPFROMP(path));
    }
    // 4.
    end_busy();
}

void fill_restore_list(HWND list, ULONG selection) {
    // 1-5.
    if (list == 0) {
        return;
    }
    include_targets = selection == 1 ? 0 : 1;
    restore_mark();
    clear_pane(status_pane);
    scan_project_files();
    // 6-8.
    list_file_entries(list);
}

bool print_dependents(const char* name, std::FILE* out) {
    char directory[path_buffer_size];
    char file[path_buffer_size] = {};
    // Without a current directory the search itself says so.
    if (current_directory_path(directory)) {
        comparable_path(directory, name, file);
        if (file[0] == '\0') {
            force_stop(name, "File Name Error");
            return false;
        }
    }
    search_dependents(file);
    bool searched = !stop_requested;
    std::vector<std::string> targets;
    EntryWalk walk;
    Entry* e = nullptr;
    while (searched && next_entry_of_kind(file_entry, walk, e)) {
        targets.emplace_back(entry_value(*e), e->value_length);
    }
    restore_mark();
    // The dialog's list sorts by bytes too.
    std::sort(targets.begin(), targets.end());
    for (const std::string& target : targets) {
        std::fprintf(out, "%s\n", target.c_str());
    }
    std::fflush(out);
    return searched;
}

MRESULT query_dialog_procedure(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            centre_on_screen(dialog);
            save_mark();
            fill_restore_list(WinWindowFromID(dialog, query_files_box), 0);
            return MRFROMLONG(FALSE);
        case WM_CONTROL:
            if (SHORT1FROMMP(mp1) == query_files_box && SHORT2FROMMP(mp1) == CBN_EFCHANGE) {
                search_for_choice(dialog);
            }
            break;
        case WM_COMMAND:
            if (SHORT1FROMMP(mp1) == query_help_button) {
                send_help_message(HM_DISPLAY_HELP, MPFROMSHORT(panel_dependencies),
                                  MPFROMSHORT(HM_RESOURCEID));
                return MRFROMLONG(0);
            }
            // Cancel, ESC and the close button, and whatever else would end
            // the dialog: nothing it listed may stay in the work area.
            restore_mark();
            WinDismissDlg(dialog, 1);
            return MRFROMLONG(0);
        default:
            break;
    }
    return WinDefDlgProc(dialog, msg, mp1, mp2);
}
