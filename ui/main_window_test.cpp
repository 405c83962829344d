#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "language/diagnostics.h"
#include "language/startup_flags.h"
#include "language/text_store.h"
#include "make/make_driver.h"
#include "make/session_runner.h"
#include "platform/dos/testing.h"
#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/commands.h"
#include "ui/services.h"
#include "ui/settings.h"
#include "ui/startup.h"
#include "ui/testing/main_window_fixture.h"

namespace {

using MainWindow = MainWindowTest;

SWP place_of(HWND window) {
    SWP place = {};
    WinQueryWindowPos(window, &place);
    return place;
}

TEST(PaneLayout, EachPaneTakesHalfLessOneLine) {
    PanePlace results = {}, status = {};
    layout_panes(200, 100, 16, results, status);
    EXPECT_EQ(results.x, 0);
    EXPECT_EQ(results.y, 0);
    EXPECT_EQ(results.cx, 200);
    EXPECT_EQ(results.cy, 34);
    EXPECT_EQ(status.x, 0);
    EXPECT_EQ(status.y, 50);
    EXPECT_EQ(status.cx, 200);
    EXPECT_EQ(status.cy, 34);
    EXPECT_EQ(label_baseline(50, 16, 4), 50 + 4 - 16);
    EXPECT_EQ(label_baseline(100, 16, 4), 100 + 4 - 16);
}

TEST(PaneLayout, AClientShorterThanTwoLinesGivesNegativeHeights) {
    PanePlace results = {}, status = {};
    layout_panes(50, 20, 16, results, status);
    EXPECT_EQ(results.cy, -6);
    EXPECT_EQ(status.y, 10);
}

TEST_F(MainWindow, SizeMessagePlacesBothPanes) {
    start();
    line_height = 16;
    WinSendMsg(client_window, WM_SIZE, MPFROMLONG(0), MPFROM2SHORT(300, 100));
    SWP results = place_of(results_pane_window);
    SWP status = place_of(status_pane_window);
    EXPECT_EQ(results.x, 0);
    EXPECT_EQ(results.y, 0);
    EXPECT_EQ(results.cx, 300);
    EXPECT_EQ(results.cy, 34);
    EXPECT_EQ(status.y, 50);
    EXPECT_EQ(status.cy, 34);
}

TEST_F(MainWindow, EmptyWindowOpensWithTheProgramTitle) {
    start();
    char text[300] = {};
    WinQueryWindowText(frame_window, sizeof text, text);
    EXPECT_STREQ(text, "Talven Utility");
    EXPECT_TRUE(WinIsWindowVisible(frame_window));
    EXPECT_EQ(current_pane, status_pane_window);
    EXPECT_EQ(pane_text(status_pane_window), "");

    WinSetWindowPos(frame_window, HWND_TOP, 0, 0, 640, 480, SWP_SIZE | SWP_SHOW);
    test_process_messages();
    const std::string png = TALVEN_BINARY_DIR "/ui-main-window.png";
    ASSERT_TRUE(test_grab_window(frame_window, png));
    std::ifstream in(png, std::ios::binary);
    char signature[8] = {};
    in.read(signature, sizeof signature);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
}

TEST_F(MainWindow, FocusDecidesWhichPaneTheEditCommandsUse) {
    start();
    test_click_focus(results_pane_window);
    test_process_messages();
    EXPECT_EQ(current_pane, results_pane_window);
    test_click_focus(status_pane_window);
    test_process_messages();
    EXPECT_EQ(current_pane, status_pane_window);
}

// The status pane has the keyboard at start; a pane clicked into after the
// window was left (the focus came from nowhere) becomes the current pane.
TEST_F(MainWindow, ThePaneTheUserClicksIntoIsTheOneEditActsOn) {
    start();
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), status_pane_window);
    append_output(results_pane, "results text\n");
    append_output(status_pane, "status text\n");
    test_drop_focus();
    test_click_focus(results_pane_window);
    test_process_messages();
    EXPECT_EQ(current_pane, results_pane_window);
    WinSendMsg(results_pane_window, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(7));
    WinSendMsg(status_pane_window, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(6));
    test_choose_menu_item(frame_window, cmd_copy);
    test_process_messages();
    WinSendMsg(status_pane_window, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(0));
    WinSendMsg(status_pane_window, MLM_PASTE, MPFROMLONG(0), MPFROMLONG(0));
    EXPECT_EQ(pane_text(status_pane_window), "resultsstatus text\n");
}

// A stray Make while a build runs is refused before any pane is cleared: the
// panes hold the only copy of the running build's log. Each refusal's STOP
// line follows the log's last line, with no empty line before it.
TEST_F(MainWindow, AMakeWhileTheBuildRunsIsRefusedAndTheLogStays) {
    start_long_build();
    std::string results = pane_text(results_pane_window);
    ASSERT_NE(results.find("\nbuilding\n"), std::string::npos) << results;
    std::string status = pane_text(status_pane_window);
    ASSERT_EQ(status.back(), '\n');
    for (char letter : {'t', 'm', 'l'}) {  // Test Make, Make and Make All
        test_type_key(frame_window, letter, KC_CHAR | KC_ALT);
        test_process_messages();
        status += "STOP - MakeFilename-> Mutual Exclusion lockout, Please try later rq = 1\n";
    }
    EXPECT_EQ(pane_text(results_pane_window), results);
    EXPECT_EQ(pane_text(status_pane_window), status);
    stop_build_session();
    EXPECT_TRUE(session_ends());
}

struct KeyCase {
    const char* what;
    USHORT flags;
    USHORT virtual_key;
    bool interrupts;
};

const KeyCase key_cases[] = {
    {"ESC released", KC_VIRTUALKEY | KC_KEYUP, VK_ESC, true},
    {"ESC pressed", KC_VIRTUALKEY, VK_ESC, false},
    {"another key released", KC_VIRTUALKEY | KC_KEYUP, VK_ENTER, false},
};

TEST_F(MainWindow, ReleasingEscInterruptsEvenWhenNothingRuns) {
    start();
    for (const KeyCase& c : key_cases) {
        SCOPED_TRACE(c.what);
        stop_requested = 0;
        clear_pane(status_pane);
        WinSendMsg(client_window, WM_CHAR, MPFROM2SHORT(c.flags, 0),
                   MPFROM2SHORT(0, c.virtual_key));
        EXPECT_EQ(stop_requested, c.interrupts ? 1 : 0);
        EXPECT_EQ(pane_text(status_pane_window),
                  c.interrupts ? "Interrupt-> user pressed ESC\n" : "");
    }
}

// ESC held a moment: its release goes to the window that has the keyboard
// then. Closing a dialog with it must not interrupt a build in the main
// window; pressed in the main window it does.
TEST_F(MainWindow, AnEscThatClosesADialogIsNoInterrupt) {
    start_long_build();
    ASSERT_TRUE(session_thread_active());
    test_on_next_dialog([](HWND dialog) { test_type_key_held(dialog, VK_ESC, 0); });
    run_command(cmd_statistics);
    test_process_messages();
    EXPECT_EQ(pane_text(status_pane_window).find("Interrupt"), std::string::npos)
        << pane_text(status_pane_window);
    EXPECT_TRUE(session_thread_active()) << "the build goes on";
    test_type_key_held(status_pane_window, VK_ESC, 0);
    EXPECT_NE(pane_text(status_pane_window).find("Interrupt-> user pressed ESC\n"),
              std::string::npos);
    EXPECT_TRUE(session_ends());
}

TEST_F(MainWindow, WaitPointerOverPanesAndMenuOnlyWhileBusy) {
    start();
    HPOINTER wait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
    HPOINTER arrow = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
    struct PointerCase {
        int busy;
        USHORT control;
        HPOINTER expected;
    } cases[] = {
        {1, 3300, wait}, {1, 3301, wait}, {1, FID_MENU, wait}, {1, 77, arrow}, {0, 3300, arrow},
    };
    for (const PointerCase& c : cases) {
        busy = c.busy;
        MRESULT answer =
            WinSendMsg(client_window, WM_CONTROLPOINTER, MPFROMSHORT(c.control), MPFROMLONG(arrow));
        EXPECT_EQ(LONGFROMMR(answer), c.expected) << "busy " << c.busy << " id " << c.control;
    }
}

// Project > Stop build is there only while a build runs, and does what ESC
// does: the interrupt line, and the session ends with the code of its stop.
TEST_F(MainWindow, StopBuildIsEnabledWhileABuildRunsAndStopsIt) {
    start_long_build();
    ASSERT_TRUE(session_thread_active());
    test_open_pulldown(frame_window, menu_project);
    EXPECT_TRUE(test_menu_item_enabled(menu_bar, cmd_stop_build));
    EXPECT_EQ(test_menu_item_text(menu_bar, cmd_stop_build), "~Stop build\tESC");
    test_click_menu_bar(frame_window, menu_project);
    test_type_key(client_window, VK_UP, 0);  // the last item, Explain decisions
    test_type_key(client_window, VK_UP, 0);
    test_type_key(client_window, VK_NEWLINE, 0);
    test_process_messages();
    ASSERT_TRUE(session_ends());
    std::string status = pane_text(status_pane_window);
    EXPECT_NE(status.find("Interrupt-> user chose Stop build\nEND *****   -> exit(143)"),
              std::string::npos)
        << status;
    test_open_pulldown(frame_window, menu_project);
    EXPECT_FALSE(test_menu_item_enabled(menu_bar, cmd_stop_build));
}

// Whether the last build session's process is gone within three seconds.
bool build_process_ends() {
    pid_t pid = static_cast<pid_t>(test_started_sessions().back().pid);
    for (int i = 0; i < 300 && kill(pid, 0) == 0; ++i) {
        test_process_messages();
        usleep(10000);
    }
    return kill(pid, 0) != 0;
}

struct CloseCase {
    const char* what;
    bool build_runs;
    const char* answer;  // the button the user clicks; null: no box is expected
    bool closes;
};

const CloseCase close_cases[] = {
    {"nothing runs", false, nullptr, true},
    {"a build runs and the user keeps it", true, "No", false},
    {"a build runs and the user stops it", true, "Yes", true},
};

// How the user ends the program: the window's close button, Ctrl+Q, or
// File > Exit chosen with the mouse.
enum class CloseBy { close_button, control_q, file_exit };

void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << c.what;
}
void PrintTo(CloseBy by, std::ostream* out) {
    *out << static_cast<int>(by);
}

class CloseDuringBuild : public MainWindowTest,
                         public ::testing::WithParamInterface<std::tuple<CloseCase, CloseBy>> {};

// The window's close button, Ctrl+Q and File > Exit during a build ask
// first; Yes stops the build.
TEST_P(CloseDuringBuild, AsksBeforeAnEndThatWouldStopTheBuild) {
    const CloseCase& c = std::get<0>(GetParam());
    const CloseBy by = std::get<1>(GetParam());
    if (c.build_runs) {
        start_long_build();
        ASSERT_TRUE(session_thread_active());
    } else {
        start();
    }
    test_clear_message_boxes();
    if (c.answer) {
        test_user_clicks_next_modal(c.answer);
    }
    if (by == CloseBy::close_button) {
        test_close_window(frame_window);
    } else if (by == CloseBy::control_q) {
        test_type_key(frame_window, 'q', KC_CHAR | KC_CTRL);
    } else {
        EXPECT_EQ(test_menu_item_text(menu_bar, cmd_exit), "E~xit\tCtrl+Q");
        test_click_menu_bar(frame_window, menu_file);
        test_type_key(client_window, VK_UP, 0);  // the last item
        test_type_key(client_window, VK_NEWLINE, 0);
    }
    test_process_messages();
    EXPECT_EQ(test_modal_stalls(), 0);
    const std::vector<ShownBox>& boxes = test_message_boxes();
    ASSERT_EQ(boxes.size(), c.answer ? 1u : 0u);
    if (c.answer) {
        EXPECT_EQ(boxes[0].text, "A build is running. Stop it and close?");
        EXPECT_EQ(boxes[0].caption, "Talven Utility");
        EXPECT_EQ(boxes[0].style & 0x000F, MB_YESNO);
    }
    EXPECT_EQ(makefile_image.base == nullptr, c.closes);
    if (c.build_runs) {
        // A closed window no longer hears of the session's end, so the build's
        // process tells whether it was stopped.
        EXPECT_EQ(build_process_ends(), c.closes);
        if (!c.closes) {
            stop_build_session();
            EXPECT_TRUE(session_ends());
        }
    }
}

std::string close_case_name(const ::testing::TestParamInfo<std::tuple<CloseCase, CloseBy>>& info) {
    const CloseCase& c = std::get<0>(info.param);
    const char* const names[] = {"CloseButton", "ControlQ", "FileExit"};
    return (c.answer ? std::string("Answer") + c.answer : std::string("NoBuild")) + "By" +
           names[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseDuringBuild,
                         ::testing::Combine(::testing::ValuesIn(close_cases),
                                            ::testing::Values(CloseBy::close_button,
                                                              CloseBy::control_q,
                                                              CloseBy::file_exit)),
                         close_case_name);

// Nobody could answer an unattended run's box: it closes at once.
TEST_F(MainWindow, AnUnattendedCloseNeverAsks) {
    unattended = true;
    start_long_build();
    ASSERT_TRUE(session_thread_active());
    test_clear_message_boxes();
    WinPostMsg(frame_window, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROMLONG(0));
    test_process_messages();
    EXPECT_TRUE(test_message_boxes().empty());
    EXPECT_EQ(makefile_image.base, nullptr);
    stop_build_session();
    EXPECT_TRUE(build_process_ends());
    unattended = false;
}

TEST_F(MainWindow, CloseReleasesTheThreeRegions) {
    start();
    ASSERT_NE(makefile_image.base, nullptr);
    ASSERT_NE(work_area.base, nullptr);
    ASSERT_NE(string_table.base, nullptr);
    WinSendMsg(client_window, WM_CLOSE, MPFROMLONG(0), MPFROMLONG(0));
    EXPECT_EQ(makefile_image.base, nullptr);
    EXPECT_EQ(work_area.base, nullptr);
    EXPECT_EQ(string_table.base, nullptr);
}

struct StartCase {
    const char* name;
    std::vector<std::string> options;
    std::string results;  // what the make after loading lists
};

// A failing case names itself rather than its bytes.
void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.name;
}

class StartAction : public MainWindowTest, public ::testing::WithParamInterface<StartCase> {};

// A forced rule and a rule that is up to date; Make lists only the first,
// Make All both.
TEST_P(StartAction, LoadsAndMakesAsTheCommandLineAsks) {
    std::string makefile =
        drive_path(write_file("build.mak",
                              "^actions { ca = cc -c a.c; cb = cc -c b.c; }\r\n"
                              "^make(a.o, $ca\r\n, 1) { }\r\n"
                              "^make(build.mak, $cb\r\n, 0) { build.mak; }\r\n"));
    std::vector<std::string> arguments = GetParam().options;
    arguments.push_back(makefile);
    start(arguments);
    EXPECT_EQ(pane_text(results_pane_window), GetParam().results);
    bool made =
        pane_text(status_pane_window).find("START ***** -> DuviReve ** Test ->MAKE NONE **\n") !=
        std::string::npos;
    EXPECT_EQ(made, !GetParam().results.empty()) << pane_text(status_pane_window);
}

INSTANTIATE_TEST_SUITE_P(
    Options, StartAction,
    ::testing::Values(StartCase{"NoOption", {}, ""},
                      StartCase{"MakeTest", {"-r", "-t"}, "cc -c a.c\n"},
                      StartCase{"MakeAllTest", {"/A", "/T"}, "cc -c a.c\ncc -c b.c\n"}),
    [](const ::testing::TestParamInfo<StartCase>& param) { return std::string(param.param.name); });

// Sends the show message with a saved size of 500 x 400 and checks that the
// frame took that size.
void show_with_saved_size() {
    saved_size_read = true;
    saved_width = 500;
    saved_height = 400;
    WinSendMsg(client_window, WM_SHOW_FRAME, MPFROMLONG(0), MPFROMLONG(0));
    test_process_messages();
    SWP frame = place_of(frame_window);
    EXPECT_EQ(frame.cx, 500);
    EXPECT_EQ(frame.cy, 400);
}

// A hidden start is a minimised one, so the window stays reachable from the
// task bar; the show message brings it back at the saved size.
TEST_F(MainWindow, HiddenStartIsMinimisedUntilTheShowMessage) {
    start({"-s"});
    EXPECT_TRUE(WinIsWindowVisible(frame_window));
    EXPECT_TRUE(place_of(frame_window).fl & SWP_MINIMIZE);
    show_with_saved_size();
    EXPECT_TRUE(WinIsWindowVisible(frame_window));
    EXPECT_FALSE(place_of(frame_window).fl & SWP_MINIMIZE);
}

// Unattended, the frame takes the saved size but nothing ever shows it, so
// its panes are never visible either.
TEST_F(MainWindow, UnattendedStartNeverShowsTheFrame) {
    unattended = true;
    start();
    EXPECT_FALSE(WinIsWindowVisible(frame_window));
    EXPECT_FALSE(WinIsWindowVisible(results_pane_window));
    show_with_saved_size();
    EXPECT_FALSE(WinIsWindowVisible(frame_window));
    EXPECT_FALSE(WinIsWindowVisible(status_pane_window));
    unattended = false;
}

struct ExitCheckCase {
    const char* what;
    int pending;
    int failed;
    ULONG posted;  // 0: nothing
};

const ExitCheckCase exit_check_cases[] = {
    {"the session still runs", 1, 0, 0},
    {"the session succeeded", 0, 0, WM_CLOSE},
    {"the session failed", 0, 1, WM_SHOW_FRAME},
};

// With -X the first message after the end of the build session decides.
TEST_F(MainWindow, ExitCheckClosesOrShowsOnceTheSessionHasEnded) {
    start({"-x"});
    for (const ExitCheckCase& c : exit_check_cases) {
        SCOPED_TRACE(c.what);
        exit_when_done = 1;
        make_after_load = 1;
        exit_check_pending = c.pending;
        last_session_failed = c.failed;
        WinSendMsg(client_window, WM_NULL, MPFROMLONG(0), MPFROMLONG(0));
        QMSG message = {};
        bool posted = false;
        while (WinPeekMsg(anchor_block, &message, client_window, 0, 0, PM_REMOVE)) {
            if (message.msg == WM_CLOSE || message.msg == WM_SHOW_FRAME) {
                EXPECT_EQ(message.msg, c.posted);
                posted = true;
            }
        }
        EXPECT_EQ(posted, c.posted != 0);
        EXPECT_EQ(exit_when_done, c.posted != 0 ? 0 : 1);
        EXPECT_EQ(make_after_load, c.posted != 0 ? 0 : 1);
    }
}

// The session stops being busy a moment before the window takes its end,
// and the -X exit check can come in between: it waits until the end is
// taken (the lock given back, the trace written), and the close it makes
// then never asks whether to stop a build, or -X would wait for an answer
// for ever. A build still running stands in for the session on its way out.
TEST_F(MainWindow, TheExitCheckWaitsForTheBuildsEndAndItsCloseNeverAsks) {
    write_file("wait_go.sh", "echo building\nwhile [ ! -f go ]; do sleep 0.01; done\n");
    start({"-x",
           drive_path(write_file("build.mak", "^vars { A = 1; }\r\n^out {sh wait_go.sh; }\r\n"))});
    run_command(cmd_make);
    for (int i = 0;
         i < 3000 && pane_text(results_pane_window).find("\nbuilding\n") == std::string::npos;
         ++i) {
        test_process_messages();
        usleep(10000);
    }
    ASSERT_TRUE(session_thread_active());
    test_clear_message_boxes();
    test_user_clicks_next_modal("No");  // what a user would have had to do
    exit_when_done = 1;
    exit_check_pending = 0;
    last_session_failed = 0;
    WinPostMsg(client_window, WM_NULL, MPFROMLONG(0), MPFROMLONG(0));
    test_process_messages();
    EXPECT_NE(makefile_image.base, nullptr) << "the window closed before the build's end";
    write_file("go", "");
    EXPECT_TRUE(session_ends());
    EXPECT_TRUE(test_message_boxes().empty()) << test_message_boxes()[0].text;
    EXPECT_EQ(makefile_image.base, nullptr) << "the window closed once the end was taken";
}

// With a display, a -X run that names no makefile (a host path that is no
// file reads as the option /t) stays open, says on standard error why it
// made nothing, and its status is a failure.
TEST_F(MainWindow, AnXRunWithoutAMakefileSaysWhy) {
    exit_status = 0;
    ::testing::internal::CaptureStderr();
    start({"-X", directory + "/missing.mak"});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("talven: -X has nothing to make: no makefile is named\n"), std::string::npos)
        << err;
    EXPECT_EQ(exit_status, 1);
    EXPECT_TRUE(WinIsWindowVisible(frame_window));
}

}  // namespace
