#include "ui/testing/main_window_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "language/startup_flags.h"
#include "language/text_store.h"
#include "make/make_driver.h"
#include "platform/dos/memory.h"
#include "platform/dos/testing.h"
#include "platform/pm/controls.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/commands.h"
#include "ui/services.h"
#include "ui/startup.h"

void MainWindowTest::SetUp() {
    scratch.emplace("ui-window");
    directory = scratch->path();
    setenv("USER_INI", (directory + "/user.ini").c_str(), 1);
    setenv("TMP", directory.c_str(), 1);
    // The instance lock lives under the runtime directory: a private one keeps
    // test processes that run at the same time from locking each other out.
    setenv("XDG_RUNTIME_DIR", directory.c_str(), 1);
    setenv("HELP", TALVEN_SOURCE_DIR "/dist", 1);
    // Drive C is the temporary directory, which is also the current one.
    std::filesystem::current_path(directory);
    test_set_drive_map(("C=" + directory).c_str());
    test_begin();
}

void MainWindowTest::TearDown() {
    if (started) {
        shut_down();
    }
    // CTest runs each case in a process of its own. Run whole, the binary
    // must at least not hand the next case records of regions already gone.
    for (GrowBuffer* region : {&makefile_image, &work_area, &string_table}) {
        if (region->base != nullptr) {
            DosFreeMem(region->base);
        }
        *region = GrowBuffer{};
    }
    entry_count = 0;
    make_all = make_after_load = start_hidden = test_make = explain_make = 0;
    exit_when_done = exit_check_pending = last_session_failed = makefile_named = busy = 0;
    std::filesystem::current_path("/");
    scratch.reset();
}

void MainWindowTest::start(const std::vector<std::string>& arguments) {
    // argv will point into these strings, so they are kept in a member that outlives this call.
    // The vector is filled completely before a pointer is taken, because growing it could move the
    // strings.
    argument_storage = {"talven"};
    argument_storage.insert(argument_storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argument_storage) {
        argv.push_back(a.data());
    }
    start_up(static_cast<int>(argv.size()), argv.data());
    started = true;
    test_process_messages();
}

void MainWindowTest::start_long_build(const std::vector<std::string>& options) {
    std::vector<std::string> arguments = options;
    arguments.push_back(drive_path(write_file(
        "build.mak", "^vars { A = 1; }\r\n^out {sleep 0 && echo building && sleep 60; }\r\n")));
    start(arguments);
    run_command(cmd_make);
    // At most 3000 rounds of 10 ms, about 30 seconds plus the time spent on messages. The line
    // breaks around the word match a whole output line, while the echoed command has it in
    // mid-line. Running out of rounds is not reported.
    for (int i = 0;
         i < 3000 && pane_text(results_pane_window).find("\nbuilding\n") == std::string::npos;
         ++i) {
        test_process_messages();
        usleep(10000);
    }
}

bool MainWindowTest::session_ends() {
    for (int i = 0; i < 500 && !session_thread_gone(); ++i) {
        test_process_messages();
        usleep(10000);
    }
    test_process_messages();
    return session_thread_gone();
}

void MainWindowTest::choose_from_end_of_pulldown(USHORT pull_down, int ups) {
    test_click_menu_bar(frame_window, pull_down);
    for (int i = 0; i < ups; ++i) {
        test_type_key(client_window, VK_UP, 0);
    }
    test_type_key(client_window, VK_NEWLINE, 0);
    test_process_messages();
}

std::string MainWindowTest::write_file(const std::string& name, const std::string& text) const {
    std::string path = directory + "/" + name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string MainWindowTest::drive_path(const std::string& host_path) const {
    // The path must begin with the test directory: cutting that off "<directory>/build.mak" leaves
    // "/build.mak", which becomes "C:\build.mak".
    std::string rest = host_path.substr(directory.size());
    for (char& c : rest) {
        if (c == '/') {
            c = '\\';
        }
    }
    return "C:" + rest;
}

std::string MainWindowTest::pane_text(HWND pane) {
    return query_pane_text(pane);
}

std::string MainWindowTest::frame_title() {
    char text[300] = {};
    WinQueryWindowText(frame_window, sizeof text, text);
    return text;
}

std::string MainWindowTest::image_text() {
    if (makefile_image.base == nullptr) {
        return {};
    }
    // Takes the length from the region's size, so a zero byte in the text does not cut it short.
    return std::string(makefile_image.base, makefile_image.size);
}
