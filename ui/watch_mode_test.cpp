#include "ui/watch_mode.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "make/make_driver.h"
#include "platform/dos/file_watch.h"
#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/services.h"
#include "ui/testing/main_window_fixture.h"

namespace {

class WatchMode : public MainWindowTest {
protected:
    // A rule that copies src.txt to out.txt, both older than now.
    std::string write_project() {
        source = write_file("src.txt", "one\n");
        set_stamp(source, std::time(nullptr) - 100);
        return drive_path(
            write_file("build.mak", "^make(out.txt, cp src.txt out.txt\r\n, 0) { src.txt; }\r\n"));
    }
    static void set_stamp(const std::string& path, std::time_t when) {
        utimbuf times = {when, when};
        ASSERT_EQ(utime(path.c_str(), &times), 0);
    }
    static bool watch_checked() {
        test_open_pulldown(frame_window, menu_project);
        return (SHORT1FROMMR(WinSendMsg(menu_bar, MM_QUERYITEMATTR, MPFROM2SHORT(cmd_watch, TRUE),
                                        MPFROMSHORT(MIA_CHECKED))) &
                MIA_CHECKED) != 0;
    }
    // Project > Watch through the keyboard while no build runs: the
    // pull-down, then up past Explain decisions (Stop build is disabled).
    static void choose_watch() { choose_from_end_of_pulldown(menu_project, 2); }
    // Lets the window work until the status pane holds text count times, at
    // most a generous minute.
    static bool status_shows(const std::string& text, size_t count = 1) {
        for (int i = 0; i < 6000; ++i) {
            std::string status = pane_text(status_pane_window);
            size_t found = 0;
            for (size_t at = status.find(text); at != std::string::npos;
                 at = status.find(text, at + 1)) {
                ++found;
            }
            if (found >= count) {
                return true;
            }
            test_process_messages();
            usleep(10000);
        }
        return false;
    }

    std::string read_file(const std::string& name) const {
        std::ifstream in(directory + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string source;
};

// Project > Watch, chosen with the keyboard, watches the makefile and its
// source: the item shows checked and the title says so; a new stamp on the
// source makes again, and after the build the files are watched again. ESC
// ends watching, and so does the item chosen again.
TEST_F(WatchMode, ProjectWatchMakesAgainAfterAChangeUntilEscEndsIt) {
    start({write_project()});
    EXPECT_EQ(test_menu_item_text(menu_bar, cmd_watch), "~Watch");
    EXPECT_FALSE(watch_checked());
    EXPECT_EQ(frame_title().find("Watching"), std::string::npos) << frame_title();

    choose_watch();
    EXPECT_TRUE(watch_checked());
    EXPECT_EQ(frame_title().rfind("Watching - Talven Utility - ", 0), 0u) << frame_title();
    EXPECT_TRUE(status_shows("Watching -> 2 files\n")) << pane_text(status_pane_window);
    EXPECT_EQ(pane_text(status_pane_window).find("START"), std::string::npos)
        << "choosing the item makes nothing";

    set_stamp(source, std::time(nullptr));
    ASSERT_TRUE(status_shows("Make        -> out.txt      ...make\n"))
        << pane_text(status_pane_window);
    ASSERT_TRUE(session_ends());
    EXPECT_TRUE(status_shows("Watching -> 2 files\n")) << pane_text(status_pane_window);
    EXPECT_EQ(frame_title().rfind("Watching - 0 errors, 0 warnings - Talven Utility", 0), 0u)
        << frame_title();

    test_type_key(client_window, VK_ESC, 0);
    test_process_messages();
    EXPECT_FALSE(watch_checked());
    EXPECT_FALSE(file_watch_running());
    EXPECT_EQ(frame_title().find("Watching"), std::string::npos) << frame_title();

    choose_watch();
    EXPECT_TRUE(watch_checked());
    choose_watch();
    EXPECT_FALSE(watch_checked());
    EXPECT_FALSE(file_watch_running());
}

// A makefile that goes away for a while (a branch switch, a rename and back)
// stays on the watch list, so that its return reads it again and makes.
TEST_F(WatchMode, AMakefileThatIsGoneForAWhileStaysWatched) {
    start({write_project()});
    auto watched_makefile = [] {
        for (const std::string& file : files_to_watch()) {
            if (file.size() >= 10 && file.compare(file.size() - 10, 10, "/build.mak") == 0) {
                return file;
            }
        }
        return std::string();
    };
    const std::string makefile = watched_makefile();
    ASSERT_FALSE(makefile.empty());
    ASSERT_EQ(rename(makefile.c_str(), (makefile + ".old").c_str()), 0);
    EXPECT_EQ(watched_makefile(), makefile);
}

// -W makes after loading and watches from then on, in the window too.
TEST_F(WatchMode, TheWatchOptionMakesAtStartAndWatches) {
    start({"-W", write_project()});
    ASSERT_TRUE(status_shows("Make        -> out.txt      ...make\n"))
        << pane_text(status_pane_window);
    EXPECT_TRUE(status_shows("Watching -> 2 files\n")) << pane_text(status_pane_window);
    EXPECT_TRUE(session_ends());
    EXPECT_TRUE(watch_checked());
    EXPECT_EQ(frame_title().rfind("Watching - 0 errors, 0 warnings - Talven Utility", 0), 0u)
        << frame_title();
}

// A change while a build runs makes again once it has ended; the targets the
// build writes are not watched.
TEST_F(WatchMode, AChangeDuringABuildMakesAgainAfterIt) {
    source = write_file("src.txt", "one\n");
    // Each build notes that it runs and waits until the test lets it end.
    write_file("wait.sh", "echo run >> runs.txt\nwhile [ ! -e go ]; do sleep 0.05; done\nrm go\n");
    std::string makefile = drive_path(write_file(
        "build.mak", "^make(out.txt, sh wait.sh\r\ncp src.txt out.txt\r\n, 0) { src.txt; }\r\n"));
    auto builds_started = [this](size_t count) {
        for (int i = 0; i < 6000; ++i) {
            std::string runs = read_file("runs.txt");
            if (static_cast<size_t>(std::count(runs.begin(), runs.end(), '\n')) >= count) {
                return true;
            }
            test_process_messages();
            usleep(10000);
        }
        return false;
    };
    start({makefile});
    choose_watch();
    ASSERT_TRUE(status_shows("Watching -> 2 files\n")) << pane_text(status_pane_window);
    test_type_key(frame_window, 'm', KC_CHAR | KC_ALT);  // Project > Make
    ASSERT_TRUE(builds_started(1))
        << pane_text(status_pane_window) << pane_text(results_pane_window);
    set_stamp(source, std::time(nullptr) + 10);
    write_file("go", "");
    ASSERT_TRUE(builds_started(2)) << pane_text(status_pane_window);
    write_file("go", "");
    ASSERT_TRUE(session_ends());
    EXPECT_TRUE(status_shows("Watching -> 2 files\n")) << pane_text(status_pane_window);
    EXPECT_EQ(read_file("runs.txt"), "run\nrun\n");
    EXPECT_EQ(read_file("out.txt"), "one\n");
    EXPECT_TRUE(watching());
}

// A change while a dialog of a menu command is open waits for it: the make
// would empty the list the dialog shows under it.
TEST_F(WatchMode, AChangeWhileADialogIsOpenMakesOnceItHasClosed) {
    start({write_project()});
    choose_watch();
    ASSERT_TRUE(status_shows("Watching -> 2 files\n"));
    bool waited = false;
    std::string status_in_dialog;
    test_on_next_dialog([&](HWND dialog) {
        set_stamp(source, std::time(nullptr));
        for (int i = 0; i < 6000 && !change_waiting(); ++i) {
            test_process_messages();
            usleep(10000);
        }
        waited = change_waiting();
        status_in_dialog = pane_text(status_pane_window);
        WinDismissDlg(dialog, DID_CANCEL);
    });
    test_type_key(frame_window, 'd', KC_CHAR | KC_ALT);  // Project > Dependencies
    test_process_messages();
    EXPECT_TRUE(waited);
    EXPECT_EQ(status_in_dialog.find("START"), std::string::npos) << status_in_dialog;
    EXPECT_TRUE(status_shows("Make        -> out.txt      ...make\n"))
        << pane_text(status_pane_window);
    EXPECT_TRUE(session_ends());
}

}  // namespace
