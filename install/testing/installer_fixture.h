// The set-up the installer's tests share: the window system on the offscreen
// platform, a scratch tree whose directories a and c are the drives A: and
// C:, a scratch home directory, the installer's resources and its main
// dialog; and the user's part: clicks, typing and what the dialog shows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dos/testing/scratch.h"
#include "platform/pm/test_fixture.h"

// Every file of a full installation, in the source directory's order.
extern const std::vector<std::string> source_files;

// Waits until a session has ended and been reaped, since the installer does
// not wait for the folder script; false when it runs on for half a minute.
bool session_ends(PID pid);

class InstallerTest : public WindowTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes every source file (text "<name> from <below>") into the tree's
    // directory below, leaving out the names given.
    void put_sources(const std::string& below, const std::vector<std::string>& leave_out = {});
    // Makes the directory (a drive path) the current one of its drive, and
    // that drive the current drive, as starting the installer there would.
    void start_in(const char* drive_directory);
    // Loads dialog 100 as the program does and lets it settle.
    void open_dialog();

    // Clicks control id of the dialog and handles what the click posted.
    void click(ULONG id);
    // Clicks into the field, selects all of it and types text.
    void type_into(ULONG field, const std::string& text);
    bool is_checked(ULONG id);
    bool is_enabled(ULONG id);
    std::string text_of(ULONG id);

    // The names in the tree's directory below, sorted; empty when it is missing.
    std::vector<std::string> names_in(const std::string& below) const;
    bool exists(const std::string& below) const;
    // Whether WM_QUIT waits in the queue (the program would end).
    bool quit_posted();

    std::unique_ptr<ScratchTree> tree;
    HWND dialog = 0;
};
