// The fixture of the make tests: a temporary directory mapped as drives C and
// D, the host working directory on C, fresh language buffers, the recording
// shell, a private semaphore directory and TMP, and helpers that make files
// with chosen stamps and load a makefile.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/testing/scratch.h"
#include "platform/os2types.h"

class MakeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The host path of a drive path below the test's drives ("C:\WORK\a.c").
    std::string host(std::string_view drive_path) const;
    // Writes a file (and its directories) at a drive path, last written at stamp.
    void write_file(std::string_view drive_path, std::string_view text, std::time_t stamp);
    void make_directory(std::string_view drive_path);
    std::string read_host_file(const std::string& host_path) const;
    // Loads text as the makefile and collects its definitions and menus, then
    // empties the shell record so a test sees only what the make does.
    void load(std::string_view text);

    // Starts the window layer on the offscreen platform with a message queue,
    // boxes and dialogs under the test's control.
    void start_windows();

    static const std::string& status();
    static const std::string& results();

    // Runs command files with /bin/sh instead of the command processor (CR
    // removed, no echo), and moves TMP to a host path the script can read.
    void use_stand_in_processor();
    // The host path of the command file in TMP.
    std::string command_file() const;
    // Lets the session thread run to its end, serving the window layer meanwhile.
    static void finish_session();

    std::optional<ScratchTree> scratch;
    std::string root;  // host directory holding the drives, TMP and the semaphores
};

// The texts of a dialog's list box or combination box items, in order, and
// the text of one of its controls.
std::vector<std::string> items_of(HWND dialog, ULONG id);
std::string text_of(HWND dialog, ULONG id);

// A child process that holds the instance lock until it is killed; -1 when it
// could not take the lock.
int hold_lock_in_child();
// Whether another process can take the instance lock now; it lets it go at once.
bool lock_free_for_another_process();

// A time stamp on a two-second boundary, and steps from it.
constexpr std::time_t base_time = 1700000000;

// The whole STOP line for a title and the text shown after it.
std::string stop_line(const std::string& title, const std::string& text);
