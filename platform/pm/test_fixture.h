// The set-up every window-layer test shares: the window system started on
// the offscreen platform, a message queue for the test's thread, the profile
// in a temporary directory, and boxes answered without a user.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/dos/testing/scratch.h"
#include "platform/pm/pm.h"
#include "platform/pm/testing.h"

// Writes one text value to the profile from another process, as another
// program would (a fresh image of the test binary, never a bare fork).
void write_profile_in_child(const char* application, const char* key, const char* value);

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch.emplace("pmtest");
        dir = scratch->path();
        setenv("USER_INI", (dir + "/profile.ini").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_NE(hmq, 0u);
        if (answer_without_user) {
            test_begin();
        }
    }

    void TearDown() override { scratch.reset(); }

    // Runs the message loop until WM_QUIT.
    void run_until_quit() {
        QMSG msg;
        while (WinGetMsg(hab, &msg, 0, 0, 0)) {
            WinDispatchMsg(hab, &msg);
        }
    }

    bool answer_without_user = true;
    std::optional<ScratchTree> scratch;
    std::string dir;
    HAB hab = 0;
    HMQ hmq = 0;
};
