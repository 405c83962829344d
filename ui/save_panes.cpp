#include "ui/save_panes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/pm/dialog.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/services.h"
#include "ui/startup.h"

namespace {

// The mode a new file gets from the process's umask.
mode_t new_file_mode() {
    // The mask can be read only by setting it, so the second call puts it back. A mask of 022
    // gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Asks for the file with the dialog titled by string title_id, starting in the
// current makefile's directory; true with its drive path in chosen.
bool choose_save_file(ULONG title_id, char (&chosen)[260]) {
    char dialog_title[256] = {};
    WinLoadString(anchor_block, 0, title_id, sizeof dialog_title, dialog_title);
    FILEDLG dialog = {};
    dialog.cbSize = sizeof(FILEDLG);
    dialog.fl = FDS_SAVEAS_DIALOG | FDS_CENTER;
    dialog.pszTitle = dialog_title;
    if (makefile_atom != 0) {
        WinQueryAtomName(WinQuerySystemAtomTable(), makefile_atom, dialog.szFullFile,
                         sizeof dialog.szFullFile);
    }
    // WinFileDlg also succeeds when the user cancels; only lReturn tells which button ended the
    // dialog.
    if (WinFileDlg(HWND_DESKTOP, client_window, &dialog) == 0 ||
        dialog.lReturn != static_cast<LONG>(DID_OK)) {
        return false;
    }
    std::memcpy(chosen, dialog.szFullFile, sizeof chosen);
    return true;
}

void save_text(ULONG title_id, const std::string& text) {
    char chosen[260] = {};
    if (!choose_save_file(title_id, chosen)) {
        return;
    }
    if (!write_replacing(chosen, text)) {
        show_error_box(client_window, chosen, str_cannot_save_file);
    }
}

}  // namespace

std::string both_panes_text(const std::string& status, const std::string& results) {
    std::string text = status;
    // The empty check comes first because back() needs a character, and it keeps an empty status
    // pane from adding a blank line.
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    return text + results;
}

bool write_replacing(const char* name, const std::string& text) {
    HostPath path;
    if (translate_path(name, path) != NO_ERROR) {
        return false;
    }
    struct stat existing;
    bool exists = stat(path.host.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        return false;
    }
    FileReplacement saved;
    if (!begin_replacement(path.host, path.host + ".saving-", saved)) {
        return false;
    }
    bool written = fchmod(saved.fd, exists ? existing.st_mode & 07777 : new_file_mode()) == 0 &&
                   write_all(saved.fd, text.data(), text.size()) && fsync(saved.fd) == 0;
    return finish_replacement(saved, written);
}

void save_results_pane() {
    // The text is read before the dialog opens, so output arriving while the user picks a name is
    // not saved.
    save_text(str_save_results, query_pane_text(results_pane_window));
}

void save_both_panes() {
    save_text(str_save_both_panes, both_panes_text(query_pane_text(status_pane_window),
                                                   query_pane_text(results_pane_window)));
}
