#include "make/testing/fixture.h"

#include "make/file_lookup.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "language/diagnostics.h"
#include "language/loader.h"
#include "language/shell.h"
#include "language/startup_flags.h"
#include "language/testing/image.h"
#include "make/make_driver.h"
#include "make/search_ahead.h"
#include "make/session_targets.h"
#include "platform/dos/semaphores.h"
#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/pm.h"
#include "platform/pm/testing.h"

void MakeTest::SetUp() {
    scratch.emplace("talven-make");
    root = scratch->path();
    std::filesystem::create_directories(root + "/c/WORK");
    std::filesystem::create_directories(root + "/d");
    std::filesystem::create_directories(root + "/run");
    std::filesystem::create_directories(root + "/c/TMP");
    chmod((root + "/run").c_str(), 0700);
    std::string drives = "C=" + root + "/c;D=" + root + "/d";
    setenv("OS2DRIVES", drives.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("TMP", "C:\\TMP", 1);
    setenv("USER_INI", (root + "/OS2.INI").c_str(), 1);
    ASSERT_EQ(chdir((root + "/c/WORK").c_str()), 0);

    reset_shell_record();
    clear_session_posts();
    stop_requested = 0;
    test_make = 0;
    make_all = 0;
    last_session_failed = 0;
    // The tests' makefiles are small: the searches ahead run for them all the
    // same, so that every test walks beside the threads as large makes do.
    test_set_search_ahead(true);
    ASSERT_TRUE(reserve_buffers());
}

void MakeTest::TearDown() {
    release_buffers();
    scratch.reset();
}

void MakeTest::start_windows() {
    // Qt reads this when its application starts, so it must be set before the window system is
    // initialized.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    HAB hab = WinInitialize(0);
    ASSERT_NE(WinCreateMsgQueue(hab, 0), 0u);
    test_begin();
}

std::vector<std::string> items_of(HWND dialog, ULONG id) {
    std::vector<std::string> items;
    // The count and the indices are unsigned 16-bit numbers: a list may hold
    // more than 32767 items.
    USHORT count = SHORT1FROMMR(WinSendDlgItemMsg(dialog, id, LM_QUERYITEMCOUNT, nullptr, nullptr));
    for (USHORT i = 0; i < count; ++i) {
        char text[260] = {};
        WinSendDlgItemMsg(dialog, id, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text),
                          MPFROMP(text));
        items.emplace_back(text);
    }
    return items;
}

std::string text_of(HWND dialog, ULONG id) {
    char text[260] = {};
    WinQueryDlgItemText(dialog, id, sizeof text, text);
    return text;
}

// The path must start with a drive letter, a colon and a backslash: C:\WORK\a.c becomes
// root/c/WORK/a.c.
std::string MakeTest::host(std::string_view drive_path) const {
    std::string path = root + "/";
    path += static_cast<char>(std::tolower(static_cast<unsigned char>(drive_path[0])));
    for (char c : drive_path.substr(2)) {
        path += c == '\\' ? '/' : c;
    }
    return path;
}

void MakeTest::write_file(std::string_view drive_path, std::string_view text, std::time_t stamp) {
    std::string path = host(drive_path);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of this statement. The stamp has to be set after
    // that, as a later write would replace it with the current time.
    std::ofstream(path, std::ios::binary) << text;
    utimbuf times = {stamp, stamp};
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

void MakeTest::make_directory(std::string_view drive_path) {
    std::filesystem::create_directories(host(drive_path));
}

// Takes a real path, not a drive path. A file that cannot be opened reads as empty text.
std::string MakeTest::read_host_file(const std::string& host_path) const {
    std::ifstream in(host_path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The record is reset after loading, so a test sees only what the make itself writes. A failed
// assertion here returns from load alone; the calling test goes on.
void MakeTest::load(std::string_view text) {
    set_image_text(text);
    load_makefile();
    ASSERT_EQ(stop_requested, 0) << status();
    reset_shell_record();
}

const std::string& MakeTest::status() {
    return shell_record().status;
}

const std::string& MakeTest::results() {
    return shell_record().results;
}

std::string stop_line(const std::string& title, const std::string& text) {
    return "\nSTOP - " + title + "-> " + text + "\n";
}

// The script takes the command file's name from its second argument, turns backslashes into
// slashes, strips the carriage returns into a copy and runs that with sh. exec makes the copy's
// exit status the processor's own. TMP becomes a real path, because sh cannot open C:\TMP; call
// this after SetUp, which sets the drive form.
void MakeTest::use_stand_in_processor() {
    std::string script = root + "/cmd.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                             "file=$(printf '%s' \"$2\" | tr '\\\\' '/')\n"
                             "tr -d '\\r' < \"$file\" > \"$file.sh\"\n"
                             "exec /bin/sh \"$file.sh\"\n";
    chmod(script.c_str(), 0700);
    setenv("COMSPEC", script.c_str(), 1);
    setenv("TMP", (root + "/c/TMP").c_str(), 1);
}

std::string MakeTest::command_file() const {
    return root + "/c/TMP/TLVN~~~~.CMD";
}

void MakeTest::finish_session() {
    while (!session_thread_gone()) {
        test_process_messages();
        usleep(1000);
    }
    test_process_messages();
}

bool lock_free_for_another_process() {
    int holder = hold_lock_in_child();
    if (holder <= 0) {
        return false;
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    return true;
}

// Returns the child's process id once it owns the mutex; the caller has to kill and reap it. A
// second process is needed because the lock must belong to someone other than the test.
int hold_lock_in_child() {
    int ready[2];
    if (pipe(ready) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        HMTX lock = 0;
        APIRET rc = DosCreateMutexSem("\\SEM32\\TLVN\\TLVN.SEM", &lock, 0, FALSE);
        if (rc == ERROR_DUPLICATE_NAME) {
            rc = DosOpenMutexSem("\\SEM32\\TLVN\\TLVN.SEM", &lock);
        }
        if (rc == NO_ERROR) {
            // Does not wait: if the mutex is already owned, the child answers n at once.
            rc = DosRequestMutexSem(lock, SEM_IMMEDIATE_RETURN);
        }
        char answer = rc == NO_ERROR ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        // The child must stay alive, since its end would give up the mutex, and it must not return
        // into the test code.
        for (;;) {
            pause();
        }
    }
    // With the parent's write end closed, the read ends if the child dies before answering, and
    // answer keeps its n.
    close(ready[1]);
    char answer = 'n';
    (void)!read(ready[0], &answer, 1);
    close(ready[0]);
    if (answer != 'y') {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}
