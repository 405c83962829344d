/*
 * Each test gets its own machine: drives A: and C: are directories of a scratch tree, so C:\talven
 * is c/talven inside it, and HOME lies there too. A test writes its files, picks the current drive
 * with start_in, then calls open_dialog, which fills the dialog member that the clicking, typing
 * and reading helpers need. names_in and exists look at the tree directly, past the drive mapping.
 */
#include "install/testing/installer_fixture.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "install/install_resources.h"
#include "install/installation.h"
#include "platform/dos/dos.h"
#include "platform/dos/testing.h"

const std::vector<std::string> source_files = {
    "talven",       "libtalven-window.so",
    "cmd",          "talven.hlp",
    "talven.inf",   "read.me",
    "makefile",     "make.inc",
    "uninstal.doc", "tlvfold.cmd",
};

// Signal 0 delivers nothing and only asks whether the process exists; 3000 tries 10 ms apart make
// the 30 seconds.
bool session_ends(PID pid) {
    for (int i = 0; i < 3000; ++i) {
        if (kill(static_cast<pid_t>(pid), 0) != 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void InstallerTest::SetUp() {
    WindowTest::SetUp();
    tree = std::make_unique<ScratchTree>();
    tree->make_dir("a");
    tree->make_dir("c/os2/apps/help");
    tree->make_dir("home");
    test_set_drive_map(("A=" + tree->path("a") + ";C=" + tree->path("c")).c_str());
    test_set_listing_settle_time(0);
    setenv("HOME", tree->path("home").c_str(), 1);
    // When set, XDG_DATA_HOME takes precedence over HOME/.local/share and would lead out of the
    // scratch tree.
    unsetenv("XDG_DATA_HOME");
    register_install_resources();
}

void InstallerTest::TearDown() {
    // The dialog goes first, while the window system and the drives' directories still exist; it
    // is 0 when none was opened.
    if (dialog) {
        WinDestroyWindow(dialog);
    }
    tree.reset();
    WindowTest::TearDown();
}

void InstallerTest::put_sources(const std::string& below,
                                const std::vector<std::string>& leave_out) {
    for (const std::string& name : source_files) {
        if (std::find(leave_out.begin(), leave_out.end(), name) == leave_out.end()) {
            bool program = name == "talven" || name == "libtalven-window.so" || name == "cmd";
            tree->write(below + "/" + name, name + " from " + below, program ? 0755 : 0644);
        }
    }
}

void InstallerTest::start_in(const char* drive_directory) {
    // Drives count from 1, so "C:\\" gives 'C' - 'A' + 1 = 3; the letter must be a capital. A
    // failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(DosSetDefaultDisk(static_cast<ULONG>(drive_directory[0] - 'A' + 1)), NO_ERROR);
    ASSERT_EQ(DosSetCurrentDir(drive_directory), NO_ERROR) << drive_directory;
}

void InstallerTest::open_dialog() {
    dialog = load_main_dialog();
    ASSERT_NE(dialog, 0u);
    test_process_messages();
}

void InstallerTest::click(ULONG id) {
    HWND control = WinWindowFromID(dialog, id);
    ASSERT_NE(control, 0u) << "no control " << id;
    test_click(control);
    test_process_messages();
}

void InstallerTest::type_into(ULONG field, const std::string& text) {
    HWND control = WinWindowFromID(dialog, field);
    test_click(control);
    auto length = static_cast<USHORT>(WinQueryWindowTextLength(control));
    // With everything selected, the first key typed replaces the old text.
    WinSendMsg(control, EM_SETSEL, MPFROM2SHORT(0, length), nullptr);
    for (char c : text) {
        // Going through unsigned char keeps a byte such as 0xE4 from being sign-extended to
        // 0xFFE4.
        test_type_key(control, static_cast<USHORT>(static_cast<unsigned char>(c)), KC_CHAR);
    }
    test_process_messages();
}

bool InstallerTest::is_checked(ULONG id) {
    return SHORT1FROMMR(WinSendDlgItemMsg(dialog, id, BM_QUERYCHECK, nullptr, nullptr)) != 0;
}

bool InstallerTest::is_enabled(ULONG id) {
    return WinIsWindowEnabled(WinWindowFromID(dialog, id)) != FALSE;
}

std::string InstallerTest::text_of(ULONG id) {
    char buffer[400] = {};
    WinQueryDlgItemText(dialog, id, sizeof buffer, buffer);
    return buffer;
}

std::vector<std::string> InstallerTest::names_in(const std::string& below) const {
    std::vector<std::string> names;
    std::error_code error;
    // With the error argument a missing directory gives an empty range instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(tree->path(below), error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool InstallerTest::exists(const std::string& below) const {
    struct stat status;
    return ::stat(tree->path(below).c_str(), &status) == 0;
}

bool InstallerTest::quit_posted() {
    QMSG msg;
    // PM_NOREMOVE leaves the message queued, so asking does not change the answer.
    return WinPeekMsg(hab, &msg, 0, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}
