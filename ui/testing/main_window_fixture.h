// A main window started in the test process as the program starts it, on the
// offscreen platform, with the profile, TMP and the drives in a temporary
// directory of its own. Boxes and file dialogs are answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/dos/testing/scratch.h"
#include "platform/os2types.h"

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program with these arguments after the program name.
    void start(const std::vector<std::string>& arguments = {});

    // Starts the program (with these options) on a makefile whose build prints
    // "building" and then sleeps for a minute, runs Make and waits for the
    // build's own line (not the echo of its command, which holds the word too).
    void start_long_build(const std::vector<std::string>& options = {});
    // Waits at most five seconds for the session thread to end.
    static bool session_ends();

    // Opens the pull-down of the menu bar's item with a click and chooses
    // with the keyboard the item ups enabled items above its end.
    static void choose_from_end_of_pulldown(USHORT pull_down, int ups);

    // Writes a file under the temporary directory; returns its host path.
    std::string write_file(const std::string& name, const std::string& text) const;
    // The drive-letter form of a host path under the temporary directory.
    std::string drive_path(const std::string& host_path) const;

    // The whole text of a pane.
    static std::string pane_text(HWND pane);
    // The main frame's title as it shows.
    static std::string frame_title();
    // The makefile image's used text, end mark included.
    static std::string image_text();

    std::string directory;

private:
    std::optional<ScratchTree> scratch;
    std::vector<std::string> argument_storage;
    bool started = false;
};
