#include "install/installation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "install/install_ids.h"
#include "install/install_resources.h"
#include "install/installed_files.h"
#include "install/uninstall.h"
#include "platform/dos/dos.h"

namespace {

constexpr char installation_error_text[] =
    "Installation Error !\nOk:- Ignore error and Continue\nCancel:- Stop Install";
constexpr char directory_error_text[] = "FATAL:- Cannot find or create directory.";
constexpr char replace_question_text[] =
    "This file was not put here by install !\nYes:- Replace it\nNo:- Keep it and Continue";
constexpr char folder_error_text[] =
    "Cannot start tlvfold.cmd !\nThe command processor (cmd beside install, or the program "
    "COMSPEC names) did not start, so no desktop folder was made.\nThe files are installed.";
constexpr char default_install_directory[] = "c:\\talven";
constexpr char default_help_directory[] = "c:\\os2\\apps\\help";

// The program, the library that shows its windows, and the command processor
// its builds run in, copied always.
constexpr const char* program_files[] = {"talven", "libtalven-window.so", "cmd"};
// Copied with "Install Documentation", in this order.
constexpr const char* documentation_files[] = {"makefile", "make.inc", "uninstal.doc",
                                               "talven.inf"};

// "%c:" for the root of the current drive, else "%c:\%s"; set at every press
// of Install. The drive's three characters stand before a directory buffer's
// worth.
char source_directory[CCHMAXPATH + 3];
char install_directory[CCHMAXPATH];
char help_directory[CCHMAXPATH];

bool checked(HWND dialog, ULONG id) {
    return SHORT1FROMMR(WinSendDlgItemMsg(dialog, id, BM_QUERYCHECK, nullptr, nullptr)) != 0;
}

void show_directory_error(HWND dialog, const char* directory) {
    WinMessageBox(HWND_DESKTOP, dialog, directory_error_text, directory, 0, MB_OK | MB_ERROR);
}

// Step 1. False when a query failed and the user chose Cancel.
bool find_source_directory(HWND dialog) {
    ULONG disk = 0;
    ULONG drives = 0;
    char current[CCHMAXPATH] = "";
    ULONG length = sizeof current;
    APIRET rc = DosQueryCurrentDisk(&disk, &drives);
    if (rc == NO_ERROR) {
        rc = DosQueryCurrentDir(0, reinterpret_cast<BYTE*>(current), &length);
    }
    if (rc != NO_ERROR) {
        // The code goes into the directory buffer, so OK goes on with it as
        // the current directory's name, and each copy from there that fails
        // has its own box.
        std::snprintf(current, sizeof current, "%lu", static_cast<unsigned long>(rc));
        if (!go_on_after_error(dialog, nullptr, rc)) {
            return false;
        }
    }
    char letter = static_cast<char>(disk + 64);
    if (current[0] == '\0') {
        std::snprintf(source_directory, sizeof source_directory, "%c:", letter);
    } else {
        std::snprintf(source_directory, sizeof source_directory, "%c:\\%s", letter, current);
    }
    return true;
}

bool is_blank(const char* text) {
    return text[std::strspn(text, " \t")] == '\0';
}

// A name taken from a current directory: "c:talven" or "talven", not
// "c:\talven", "\talven" or a host path.
bool is_relative(const char* directory) {
    bool drive = std::strlen(directory) >= 2 && directory[1] == ':';
    const char* rest = drive ? directory + 2 : directory;
    return rest[0] != '\\' && rest[0] != '/';
}

// Step 2 for one field. An empty field names no directory (a copy to it would
// land in the current one, a deletion in the drive's root) and a longer text
// than a path can hold would be cut to another name: both are refused with the
// directory error box. A relative name is made full against the current
// directory now, since steps 4 and 6 change that before the files go there.
bool read_directory(HWND dialog, ULONG field, char (&directory)[CCHMAXPATH]) {
    LONG length = WinQueryWindowTextLength(WinWindowFromID(dialog, field));
    WinQueryDlgItemText(dialog, field, sizeof directory, directory);
    if (is_blank(directory) || length >= static_cast<LONG>(CCHMAXPATH)) {
        show_directory_error(dialog, directory);
        return false;
    }
    HostPath host;
    if (is_relative(directory) && translate_path(directory, host) == NO_ERROR && host.drive != 0) {
        std::snprintf(directory, sizeof directory, "%c:\\%s", host.drive, host.rest.c_str());
    }
    return true;
}

// The copy in the source directory runs, with the install directory as its
// one argument; both are quoted, so that names with blanks stay whole. The
// start's code; object then names what could not start.
APIRET start_folder_script(char (&object)[256]) {
    char inputs[3 * CCHMAXPATH];
    std::snprintf(inputs, sizeof inputs, "/c \"%s%s%s\" \"%s\"", source_directory, "\\",
                  "tlvfold.cmd", install_directory);
    char title[] = "Talven Folder";
    char program[] = "CMD.EXE";
    STARTDATA start = {};
    start.Length = 60;
    start.Related = SSF_RELATED_INDEPENDENT;
    start.FgBg = SSF_FGBG_FORE;
    start.TraceOpt = SSF_TRACEOPT_NONE;
    start.PgmTitle = title;
    start.PgmName = program;
    start.PgmInputs = reinterpret_cast<BYTE*>(inputs);
    start.TermQ = nullptr;
    start.Environment = nullptr;
    start.InheritOpt = SSF_INHERTOPT_PARENT;
    start.SessionType = SSF_TYPE_WINDOWABLEVIO;
    start.IconFile = nullptr;
    start.PgmHandle = 0;
    start.PgmControl = 0;
    start.InitXPos = 30;
    start.InitYPos = 40;
    start.InitXSize = 200;
    start.InitYSize = 140;
    start.ObjectBuffer = object;
    start.ObjectBuffLen = sizeof object;
    ULONG session = 0;
    PID pid = 0;
    // The installer does not wait for the script once it runs.
    return DosStartSession(&start, &session, &pid);
}

// The files are in place but the desktop folder is not made: said in a box
// titled with what could not start, and in the status text instead of the
// completion.
void report_folder_failure(HWND dialog, const char* object, APIRET rc) {
    char title[300];
    std::snprintf(title, sizeof title, "%s: %lu", object, static_cast<unsigned long>(rc));
    WinMessageBox(HWND_DESKTOP, dialog, folder_error_text, title, 0, MB_OK | MB_ERROR);
    show_status(dialog, "Installed without the desktop folder");
}

// Whether the copy may go where target names: nothing there yet, a file this
// installer put there that nobody has changed since, the same bytes there, or
// Yes to the question. A source that cannot be read asks nothing: its copy
// fails and says so.
bool may_replace(HWND dialog, const char* source, const char* target) {
    if (!file_readable(source) || !file_exists(target) || installed_unchanged(target) ||
        same_contents(source, target)) {
        return true;
    }
    return WinMessageBox(HWND_DESKTOP, dialog, replace_question_text, target, 0,
                         MB_YESNO | MB_QUERY | MB_DEFBUTTON2) == MBID_YES;
}

// Steps 4 to 11.
void install_files(HWND dialog) {
    if (DosSetCurrentDir(help_directory) != NO_ERROR) {
        show_directory_error(dialog, help_directory);
        return;
    }
    if (!install_file(dialog, "talven.hlp", help_directory)) {
        return;
    }
    if (DosSetCurrentDir(install_directory) != NO_ERROR &&
        DosCreateDir(install_directory, nullptr) != NO_ERROR) {
        show_directory_error(dialog, install_directory);
        WinPostMsg(dialog, WM_QUIT, nullptr, nullptr);
        return;
    }
    for (const char* name : program_files) {
        if (!install_file(dialog, name, install_directory)) {
            return;
        }
    }
    if (checked(dialog, readme_check) && !install_file(dialog, "read.me", install_directory)) {
        return;
    }
    if (checked(dialog, documentation_check)) {
        for (const char* name : documentation_files) {
            if (!install_file(dialog, name, install_directory)) {
                return;
            }
        }
    }
    if (checked(dialog, folder_check)) {
        if (!install_file(dialog, "tlvfold.cmd", install_directory)) {
            return;
        }
        show_status(dialog, "Running tlvfold.cmd");
        char object[256] = "";
        APIRET rc = start_folder_script(object);
        if (rc != NO_ERROR) {
            report_folder_failure(dialog, object, rc);
            return;
        }
    }
    show_status(dialog, "Installation Complete");
}

void install_action(HWND dialog) {
    if (!find_source_directory(dialog)) {
        return;
    }
    if (!read_directory(dialog, install_directory_field, install_directory) ||
        !read_directory(dialog, help_directory_field, help_directory)) {
        return;
    }
    if (checked(dialog, uninstall_check)) {
        uninstall(dialog, source_directory, install_directory, help_directory);
        return;
    }
    install_files(dialog);
    // Steps 4 and 6 move the current directories of their drives. The drive
    // the installer reads from gets its own back, so that the next press of
    // Install takes the files from the same place and not from the directory
    // just installed to.
    char again[sizeof source_directory + 1];
    std::snprintf(again, sizeof again, "%s\\", source_directory);
    DosSetCurrentDir(again);
}

void init_main_dialog(HWND dialog) {
    SWP place;
    WinQueryWindowPos(dialog, &place);
    LONG x = (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - place.cx) / 2;
    LONG y = (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - place.cy) / 2;
    WinSetWindowPos(dialog, HWND_TOP, x, y, 0, 0, SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
    WinSetDlgItemText(dialog, install_directory_field, default_install_directory);
    // All of it selected, so that typing replaces it.
    auto length = static_cast<USHORT>(std::strlen(default_install_directory));
    WinSendDlgItemMsg(dialog, install_directory_field, EM_SETSEL, MPFROM2SHORT(0, length), nullptr);
    for (ULONG id : {folder_check, readme_check, documentation_check}) {
        WinSendDlgItemMsg(dialog, id, BM_SETCHECK, MPFROMSHORT(1), nullptr);
    }
    WinSetDlgItemText(dialog, help_directory_field, default_help_directory);
}

}  // namespace

MRESULT MainDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            init_main_dialog(hwnd);
            return MRFROMLONG(FALSE);
        case WM_CONTROL:
            if (SHORT1FROMMP(mp1) == uninstall_check) {
                BOOL options = checked(hwnd, uninstall_check) ? FALSE : TRUE;
                for (ULONG id : {folder_check, readme_check, documentation_check}) {
                    WinEnableControl(hwnd, id, options);
                }
                return nullptr;
            }
            break;
        case WM_COMMAND:
        case WM_SYSCOMMAND:
            switch (SHORT1FROMMP(mp1)) {
                case cmd_install:
                    install_action(hwnd);
                    return nullptr;
                case cmd_exit:
                case SC_CLOSE:
                    WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
                    return nullptr;
                case cmd_help:
                    WinDlgBox(HWND_DESKTOP, hwnd, nullptr, 0, help_dialog_id, nullptr);
                    return nullptr;
                default:
                    if (msg == WM_COMMAND) {
                        return nullptr;
                    }
                    break;
            }
            break;
        default:
            break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

bool install_file(HWND dialog, const char* name, const char* target_directory) {
    // Room for a directory and a name of full length: a path too long for the
    // system is refused by DosCopy, never cut.
    char source[2 * CCHMAXPATH];
    char target[2 * CCHMAXPATH];
    std::snprintf(source, sizeof source, "%s\\%s", source_directory, name);
    std::snprintf(target, sizeof target, "%s\\%s", target_directory, name);
    show_status(dialog, name);
    if (!may_replace(dialog, source, target)) {
        return true;  // the file there stays, and the next one follows
    }
    APIRET rc = DosCopy(source, target_directory, DCPY_EXISTING);
    if (rc == NO_ERROR) {
        note_installed(target);
        return true;
    }
    // The box names what failed: the source when it cannot be read, else the
    // target that could not be written.
    return go_on_after_error(dialog, file_readable(source) ? target : source, rc);
}

bool go_on_after_error(HWND dialog, const char* path, APIRET rc) {
    char title[3 * CCHMAXPATH];
    if (path) {
        std::snprintf(title, sizeof title, "%s: %lu", path, static_cast<unsigned long>(rc));
    } else {
        std::snprintf(title, sizeof title, "%lu", static_cast<unsigned long>(rc));
    }
    ULONG answer = WinMessageBox(HWND_DESKTOP, dialog, installation_error_text, title, 0,
                                 MB_OKCANCEL | MB_ERROR);
    return answer != MBID_CANCEL;
}

void show_status(HWND dialog, const char* text) {
    WinSetDlgItemText(dialog, status_text, text);
    WinUpdateWindow(WinWindowFromID(dialog, status_text));
}

HWND load_main_dialog() {
    HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, MainDlgProc, 0, main_dialog_id, nullptr);
    if (dialog) {
        HPOINTER icon = WinLoadPointer(HWND_DESKTOP, 0, window_pointer_id);
        WinSendMsg(dialog, WM_SETICON, MPFROMLONG(icon), nullptr);
    }
    return dialog;
}

int run_installer() {
    // Without a display Qt could only abort; say why instead.
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    bool display = false;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        display = display || (value && *value);
    }
    if (!display) {
        std::fputs("install: needs a display; neither DISPLAY nor WAYLAND_DISPLAY is set\n",
                   stderr);
        return 1;
    }
    HAB hab = WinInitialize(0);
    if (hab == 0) {
        return 1;  // the window system said why on standard error
    }
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    register_install_resources();
    HWND dialog = load_main_dialog();
    if (!dialog) {
        return 1;
    }
    QMSG msg;
    while (WinGetMsg(hab, &msg, 0, 0, 0)) {
        WinDispatchMsg(hab, &msg);
    }
    WinDestroyWindow(dialog);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
