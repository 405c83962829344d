#include "ui/loading.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "language/loader.h"
#include "language/shell.h"
#include "language/startup_flags.h"
#include "language/text_store.h"
#include "make/make_driver.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/fixed_fields.h"
#include "platform/pm/dialog.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/build_title.h"
#include "ui/command_line.h"
#include "ui/main_window.h"
#include "ui/recent_makefiles.h"
#include "ui/services.h"
#include "ui/startup.h"
#include "ui/user_menus.h"

bool makefile_loaded = false;

namespace {

// A makefile that is not a regular file (a pipe, a FIFO: `talven <(make-it)`)
// has no size to read by: it is read to its end when it is opened, and its
// text waits here for the read into the image.
std::string stream_text;
bool stream_open = false;

// A file that may keep its reader waiting: anything but a regular file or a
// directory.
bool may_keep_reader_waiting(const char* name) {
    HostPath path;
    struct stat status;
    return translate_path(name, path, false, status) == NO_ERROR && path.exists &&
           !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// Reads the open handle to its end into stream_text; false on a read error.
bool read_stream(HFILE handle) {
    stream_text.clear();
    char piece[65536];
    for (;;) {
        ULONG got = 0;
        if (DosRead(handle, piece, sizeof piece, &got) != NO_ERROR) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        stream_text.append(piece, got);
    }
}

// Before more text is loaded behind the image's text, its end mark goes.
void drop_end_mark() {
    if (makefile_image.size != 0) {
        makefile_image.size -= 1;
    }
}

// Appends text to the NUL-terminated out of size bytes, cutting what does not fit.
void append_bounded(char* out, ULONG size, const char* text) {
    std::size_t used = std::strlen(out);
    std::size_t room = size - 1 - used;
    std::size_t length = std::min(std::strlen(text), room);
    std::memcpy(out + used, text, length);
    out[used + length] = '\0';
}

void set_title_to_makefile() {
    title[0] = '\0';
    WinLoadString(anchor_block, 0, str_title, title_size, title);
    append_bounded(title, title_size, " - ");
    append_bounded(title, title_size, makefile_name);
}

// Which file each stretch of the image came from: the stretch starts at
// offset and runs to the next one; host is the file's full host name.
struct ImageSource {
    ULONG offset;
    std::string host;
};
std::vector<ImageSource> image_sources;

void note_image_source(const char* name) {
    HostPath path;
    std::string host = translate_path(name, path) == NO_ERROR ? path.host : std::string(name);
    ULONG offset = makefile_image.size;
    // A file that replaced the end mark of an empty text before it owns all.
    while (!image_sources.empty() && image_sources.back().offset >= offset) {
        image_sources.pop_back();
    }
    image_sources.push_back(ImageSource{offset, host});
}

void empty_image() {
    clear_buffer(makefile_image);
    image_sources.clear();
}

// Grows the image for the opened file, reads it and closes it.
void read_opened_file(HWND owner, const char* name) {
    note_image_source(name);
    grow_buffer(makefile_image.pending + 2, makefile_image);
    read_into_image(owner, name);
    DosClose(makefile_image.handle);
}

// The -I name as a full drive path, taken from the directory talven started
// in: File > Open changes the current directory, and loads it again.
const char* include_file_to_load() {
    static std::string full;
    if (full.empty()) {
        HostPath path;
        if (translate_path(command_line().include, path) != NO_ERROR ||
            !drive_path_of_host(path.host, full)) {
            full = command_line().include;
        }
    }
    return full.c_str();
}

// The include file named with -I goes first into an empty image.
bool load_include_file() {
    copy_bounded(include_name, name_buffer_size, command_line().include);
    empty_image();
    if (!load_one_file(client_window, include_file_to_load())) {
        return false;
    }
    drop_end_mark();
    return true;
}

// Reads the current makefile's name back from its atom and keeps only its
// directory, up to and with the last backslash.
void cut_makefile_name_to_directory() {
    if (makefile_atom == 0) {
        return;
    }
    WinQueryAtomName(WinQuerySystemAtomTable(), makefile_atom, makefile_name, name_buffer_size);
    char* last = std::strrchr(makefile_name, '\\');
    if (last != nullptr) {
        last[1] = '\0';
    }
}

// Shows the file dialog; true with the chosen drive-letter path in dialog.
bool choose_file(ULONG title_id, FILEDLG& dialog, char* dialog_title) {
    WinLoadString(anchor_block, 0, title_id, 256, dialog_title);
    dialog = FILEDLG{};
    dialog.cbSize = sizeof(FILEDLG);
    dialog.fl = FDS_OPEN_DIALOG | FDS_CENTER;
    dialog.ulUser = makefile_atom;
    dialog.pszTitle = dialog_title;
    cut_makefile_name_to_directory();
    if (WinFileDlg(HWND_DESKTOP, client_window, &dialog) == 0) {
        return false;
    }
    return dialog.lReturn == static_cast<LONG>(DID_OK);
}

// The opened makefile's drive and directory become the current ones, as
// starting talven there would make them, so that its relative names are
// taken from where it lies.
void enter_makefile_directory() {
    HostPath path;
    std::string full;
    if (translate_path(makefile_name, path) != NO_ERROR || !drive_path_of_host(path.host, full)) {
        return;
    }
    std::string directory = full.substr(0, full.rfind('\\'));
    if (directory.size() == 2) {
        directory += '\\';  // "C:" alone would name the drive's current directory
    }
    if (DosSetDefaultDisk(static_cast<ULONG>(std::toupper(static_cast<unsigned char>(full[0])) -
                                             'A' + 1)) != NO_ERROR ||
        DosSetCurrentDir(directory.c_str()) != NO_ERROR) {
        append_status_line("Directory   -> %s cannot be entered\n", directory.c_str());
    }
}

void replace_makefile_atom(const char* chosen) {
    HATOMTBL atoms = WinQuerySystemAtomTable();
    if (makefile_atom != 0 && WinDeleteAtom(atoms, makefile_atom) == 0) {
        makefile_atom = 0;
    }
    copy_bounded(makefile_name, name_buffer_size, chosen);
    makefile_atom = WinAddAtom(atoms, makefile_name);
}

// Processes the image and rebuilds the user menus from it. The make the
// command line asked for runs in between once a load has gone through without
// a STOP; after one that stopped the request waits for the next load.
// Whatever the make writes follows the panes' text so far on standard output.
void process_image() {
    if (load_makefile() && make_after_load) {
        flush_output_mirror();
        set_title_news("");
        run_make();
        show_session_started();
        make_after_load = 0;
    }
    rebuild_user_menus();
}

}  // namespace

bool image_place(ULONG offset, std::string& host_file, ULONG& line, ULONG& column) {
    const ImageSource* source = nullptr;
    for (const ImageSource& s : image_sources) {
        if (s.offset <= offset) {
            source = &s;
        }
    }
    if (source == nullptr || offset >= makefile_image.size) {
        return false;
    }
    host_file = source->host;
    line = 1;
    ULONG line_start = source->offset;
    const char* text = makefile_image.base;
    for (ULONG i = source->offset; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    column = offset - line_start + 1;
    return true;
}

bool open_makefile_file(HWND owner, const char* name) {
    // Opening a FIFO waits for its writer and reading a pipe for its end:
    // meanwhile an ending signal ends the program, which could not take it.
    std::optional<EndingSignalsThrough> through;
    if (may_keep_reader_waiting(name)) {
        through.emplace();
    }
    ULONG action = 0;
    APIRET rc = DosOpen(name, &makefile_image.handle, &action, 0, 0,
                        OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr);
    if (rc != NO_ERROR) {
        show_error_box(owner, name, str_cannot_open_file);
        makefile_image.pending = 0;
        return false;
    }
    FILESTATUS3 info = {};
    if (DosQueryFileInfo(makefile_image.handle, FIL_STANDARD, &info, sizeof info) != NO_ERROR) {
        DosClose(makefile_image.handle);
        makefile_image.pending = 0;
        return false;
    }
    stream_open = (info.attrFile & FILE_SYSTEM) != 0;
    if (stream_open) {
        if (!read_stream(makefile_image.handle) || stream_text.size() >= 0xFFFFFFFFu) {
            stream_open = false;
            show_error_box(owner, name, str_cannot_load_file);
            DosClose(makefile_image.handle);
            makefile_image.pending = 0;
            return false;
        }
        makefile_image.pending = static_cast<ULONG>(stream_text.size());
        return true;
    }
    makefile_image.pending = info.cbFile;
    return true;
}

bool read_into_image(HWND owner, const char* name) {
    GrowBuffer& image = makefile_image;
    // Room for the text, its end mark and the NUL, counted in 64 bits so that
    // a huge file size cannot wrap round to a small figure.
    unsigned long long needed = 0ull + image.size + image.pending + 2;
    bool loaded = false;
    if (image.committed >= needed) {
        if (image.pending > 0 && stream_open) {
            std::memcpy(image.base + image.size, stream_text.data(), image.pending);
            loaded = true;
        } else if (image.pending > 0) {
            ULONG actual = 0;
            loaded =
                DosRead(image.handle, image.base + image.size, image.pending, &actual) == NO_ERROR;
        } else {
            image.base[image.size] = end_mark;
            loaded = true;
        }
    }
    if (!loaded) {
        show_error_box(owner, name, str_cannot_load_file);
        WinInvalidateRect(owner, nullptr, FALSE);
    } else {
        // The size grows by the size asked for, not by what the read reported.
        image.size += image.pending > 0 ? image.pending : 1;
        if (image.base[image.size - 1] != end_mark) {
            image.base[image.size] = end_mark;
            image.size += 1;
        }
    }
    if (image.size < image.committed) {
        image.base[image.size] = '\0';
    }
    stream_open = false;
    stream_text = std::string();
    return loaded;
}

bool load_one_file(HWND owner, const char* name) {
    if (!open_makefile_file(owner, name)) {
        return false;
    }
    read_opened_file(owner, name);
    return true;
}

void load_at_start() {
    if (command_line().has_include) {
        load_include_file();
        repaint_pending = 1;
    }
    if (makefile_named) {
        if (!open_makefile_file(client_window, makefile_name)) {
            makefile_named = 0;
        } else {
            set_title_to_makefile();
            read_opened_file(client_window, makefile_name);
        }
        repaint_pending = 1;
    }
}

void open_makefile() {
    char dialog_title[256] = {};
    FILEDLG dialog;
    if (!choose_file(str_open_file, dialog, dialog_title)) {
        return;
    }
    open_chosen_makefile(dialog.szFullFile);
}

void process_makefile_at_start() {
    makefile_loaded = true;
    process_image();
}

void open_chosen_makefile(const char* chosen) {
    decommit_buffer(makefile_image);
    empty_image();
    makefile_loaded = false;
    clear_pane(status_pane);
    if (command_line().has_include && load_include_file()) {
        append_status_line("Include -> %s\n", include_name);
    }
    replace_makefile_atom(chosen);
    if (open_makefile_file(client_window, makefile_name)) {
        set_title_to_makefile();
        set_title_news("");
        show_title();
        read_opened_file(client_window, makefile_name);
        append_status_line("Opening -> %s\n", makefile_name);
        remember_opened_makefile();
        enter_makefile_directory();
        remove_all_user_menu_items();
        makefile_loaded = true;
        process_image();
    }
    repaint_pending = 1;
}

bool open_makefile_named(const char* name) {
    HFILE handle = 0;
    ULONG action = 0;
    if (DosOpen(name, &handle, &action, 0, 0, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr) != NO_ERROR) {
        show_error_box(client_window, name, str_cannot_open_file);
        return false;
    }
    DosClose(handle);
    open_chosen_makefile(name);
    return true;
}

void remember_opened_makefile() {
    if (unattended) {
        return;
    }
    HostPath path;
    std::string full;
    if (translate_path(makefile_name, path) == NO_ERROR && drive_path_of_host(path.host, full)) {
        remember_makefile(full.c_str());
    } else {
        remember_makefile(makefile_name);
    }
}

namespace {

// Reads the file behind the image's text and processes the whole again.
void append_file(const char* name) {
    if (open_makefile_file(client_window, name)) {
        drop_end_mark();
        read_opened_file(client_window, name);
        append_status_line("Appending -> %s\n", name);
        process_image();
    }
}

}  // namespace

void append_makefile() {
    char dialog_title[256] = {};
    FILEDLG dialog;
    if (!choose_file(str_append_file, dialog, dialog_title)) {
        return;
    }
    copy_bounded(include_name, name_buffer_size, dialog.szFullFile);
    append_file(include_name);
    repaint_pending = 1;
}

std::vector<std::string> image_files() {
    std::vector<std::string> files;
    for (const ImageSource& s : image_sources) {
        files.push_back(s.host);
    }
    return files;
}

bool reload_image() {
    std::string makefile = makefile_name;
    HostPath path;
    std::string host = translate_path(makefile.c_str(), path) == NO_ERROR ? path.host : makefile;
    std::vector<std::string> appended;
    bool after_makefile = false;
    for (const ImageSource& s : image_sources) {
        if (after_makefile) {
            appended.push_back(s.host);
        }
        after_makefile = after_makefile || s.host == host;
    }
    if (!open_makefile_named(makefile.c_str()) || !makefile_loaded) {
        return false;
    }
    for (const std::string& name : appended) {
        append_file(name.c_str());
    }
    return true;
}
