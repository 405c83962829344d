#include "ui/startup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "language/shell.h"
#include "language/startup_flags.h"
#include "language/text_store.h"
#include "make/session_runner.h"
#include "platform/dos/fixed_fields.h"
#include "platform/dos/memory.h"
#include "platform/dos/sessions.h"
#include "platform/pm/dialog.h"
#include "platform/pm/help.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "resources/talven_resources.h"
#include "talven_version.h"
#include "ui/build_trace_file.h"
#include "ui/command_line.h"
#include "ui/fixed_dialogs.h"
#include "ui/main_window.h"
#include "ui/parallel_jobs.h"
#include "ui/services.h"
#include "ui/settings.h"
#include "ui/watch_mode.h"

char title[title_size] = {};
ATOM makefile_atom = 0;
bool unattended = false;
int exit_status = 0;

namespace {

constexpr ULONG main_frame_flags = 0xCC3F;

bool is_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

bool display_missing() {
    return !is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY") && !is_set("QT_QPA_PLATFORM");
}

// The arguments that are not what they look like, each named on standard
// error; the run goes on with them taken as parse_command_line takes them.
void name_doubtful_arguments(int argc, char** argv) {
    for (const std::string& option : unknown_options(argc, argv)) {
        std::fprintf(stderr, "talven: unknown option %s (talven --help lists the options)\n",
                     option.c_str());
    }
    for (const std::string& path : paths_read_as_options(argc, argv)) {
        std::fprintf(stderr,
                     "talven: %s is no file, so it reads as the option %.2s (after -- it would "
                     "be the makefile)\n",
                     path.c_str(), path.c_str());
    }
}

void name_makefile(const CommandLine& line, HATOMTBL atoms) {
    if (!line.has_makefile) {
        return;
    }
    copy_bounded(makefile_name, name_buffer_size, line.makefile);
    makefile_atom = WinAddAtom(atoms, makefile_name);
    makefile_named = 1;
}

// An unattended run sizes the frame but never shows it: nobody could see it,
// and an unseen window is neither laid out on screen nor painted. A hidden
// start is a minimised one, since nothing on a desktop could show a hidden
// window again: it stays in the task bar.
void size_and_show_frame(bool size_read) {
    ULONG flags = SWP_ZORDER;
    if (size_read) {
        flags |= SWP_SIZE;
    }
    if (!unattended) {
        flags |= start_hidden ? SWP_SHOW | SWP_MINIMIZE : SWP_SHOW;
    }
    WinSetWindowPos(frame_window, HWND_TOP, 0, 0, saved_width, saved_height, flags);
}

// SIGTERM, SIGINT and SIGHUP end the program the way ESC ends a build (the
// client's WM_END_BY_SIGNAL). They are blocked before the window system
// starts any thread, so that every thread inherits the mask and only the
// watcher takes them.
sigset_t ending_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

void block_ending_signals() {
    sigset_t set = ending_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Posts each ending signal to the client. Without a client or a thread to
// watch, the signals are let through and end the program at once.
void watch_ending_signals(HWND client) {
    sigset_t set = ending_signal_set();
    if (client != 0) {
        try {
            std::thread([client, set] {
                for (;;) {
                    int signal_number = 0;
                    if (sigwait(&set, &signal_number) == 0) {
                        WinPostMsg(client, WM_END_BY_SIGNAL, MPFROMLONG(signal_number),
                                   MPFROMLONG(0));
                    }
                }
            }).detach();
            return;
        } catch (const std::system_error&) {
        }
    }
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Takes an ending signal that is pending, if any, and posts it to the client.
bool take_pending_ending_signal() {
    sigset_t set = ending_signal_set();
    timespec no_wait = {0, 0};
    int signal_number = sigtimedwait(&set, nullptr, &no_wait);
    if (signal_number <= 0) {
        return false;
    }
    WinPostMsg(client_window, WM_END_BY_SIGNAL, MPFROMLONG(signal_number), MPFROMLONG(0));
    return true;
}

// A windowed run watches for ending signals from the start. An unattended
// run starts watching only once its loop would wait, or once such a signal
// has come (it stays pending until it is taken here): a run that ends without
// ever waiting spares the watcher's start and end, which cost a small make as
// much as its work.
void run_message_loop() {
    QMSG message = {};
    bool watching = false;
    for (;;) {
        if (!watching && (!unattended || take_pending_ending_signal() ||
                          !WinPeekMsg(anchor_block, &message, 0, 0, 0, PM_NOREMOVE))) {
            watch_ending_signals(client_window);
            watching = true;
        }
        if (!WinGetMsg(anchor_block, &message, 0, 0, 0)) {
            break;
        }
        WinDispatchMsg(anchor_block, &message);
    }
}

}  // namespace

EndingSignalsThrough::EndingSignalsThrough() {
    sigset_t set = ending_signal_set();
    pthread_sigmask(SIG_UNBLOCK, &set, &saved_);
}

EndingSignalsThrough::~EndingSignalsThrough() {
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

// An unattended run never shows a window, so Qt's minimal platform does: it
// draws nothing and reads no font configuration.
void choose_display_mode() {
    bool query = answers_and_ends(command_line());
    bool no_display = display_missing();
    if (query || no_display) {
        setenv("QT_QPA_PLATFORM", "minimal", 1);
        unattended = true;
    }
    if (!query && no_display) {
        // Nobody could give a command: the run ends once its start action
        // has, as with -X.
        exit_when_done = 1;
        exit_check_pending = 1;
    }
    const char* log = std::getenv("TALVEN_LOG");
    if (unattended || (log != nullptr && std::strcmp(log, "1") == 0)) {
        start_output_mirror(query ? STDERR_FILENO : STDOUT_FILENO);
    }
}

bool create_help() {
    char window_title[] = "Talven Help";
    char library[] = "talven.hlp";
    HELPINIT init = {};
    init.cb = 44;
    init.ulReturnCode = 0;
    init.pszTutorialName = nullptr;
    init.idHelpTable = help_table_id;
    init.hmodHelpTableModule = 0;
    init.hmodAccelActionBarModule = 0;
    init.idAccelTable = 0;
    init.idActionBar = 0;
    init.pszHelpWindowTitle = window_title;
    init.fShowPanelId = CMIC_HIDE_PANEL_ID;
    init.pszHelpLibraryName = library;

    help_instance = WinCreateHelpInstance(anchor_block, &init);
    if (help_instance == 0 || init.ulReturnCode != 0) {
        show_error_box(client_window, "talven.hlp", str_cannot_find_help);
        return false;
    }
    if (!WinAssociateHelpInstance(help_instance, frame_window)) {
        show_error_box(client_window, "TALVEN.EXE", str_help_resources_missing);
        return false;
    }
    return true;
}

bool reserve_regions() {
    ULONG largest = 0;
    if (DosQuerySysInfo(QSV_MAXPRMEM, QSV_MAXPRMEM, &largest, sizeof largest) != NO_ERROR) {
        fatal_allocate_failed();
        WinInvalidateRect(client_window, nullptr, FALSE);
        makefile_named = 0;
        return false;
    }
    reserve_size = largest >> 3;
    GrowBuffer* regions[] = {&makefile_image, &work_area, &string_table};
    for (GrowBuffer* region : regions) {
        PVOID base = nullptr;
        if (DosAllocMem(&base, reserve_size, PAG_READ | PAG_WRITE | PAG_EXECUTE) != NO_ERROR) {
            fatal_allocate_failed();
            WinInvalidateRect(client_window, nullptr, FALSE);
            continue;
        }
        region->base = static_cast<char*>(base);
    }
    return true;
}

namespace {
HMQ message_queue = 0;
}

void start_up(int argc, char** argv) {
    const CommandLine& line = parse_command_line(argc, argv);
    choose_display_mode();
    anchor_block = WinInitialize(0);
    if (anchor_block == 0) {
        std::exit(EXIT_FAILURE);  // the window system said why on standard error
    }
    message_queue = WinCreateMsgQueue(anchor_block, 0);
    if (unattended) {
        // The programs a build starts get the platform that draws, as a run
        // without a display has always handed them.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        set_boxes_to_stderr(true);
    }
    register_talven_resources();
    install_ui_services();
    // The mirrored pane text goes out whenever the event loop runs dry, so a
    // watcher sees it while the window waits, in a modal box too.
    if (output_mirror_active()) {
        set_idle_action(flush_output_mirror);
    }

    HATOMTBL atoms = WinQuerySystemAtomTable();
    name_makefile(line, atoms);
    apply_options(line);
    load_jobs_setting(line);
    if (line.has_trace) {
        set_build_trace_file(line.trace);
    }

    WinRegisterClass(anchor_block, "CLIENT", client_window_procedure,
                     CS_CLIPCHILDREN | CS_SIZEREDRAW, 0);
    WinLoadString(anchor_block, 0, str_title, title_size, title);
    ULONG flags = main_frame_flags;
    HWND client = 0;
    frame_window = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "CLIENT", title, 0, 0,
                                      main_resources_id, &client);
    settings_frame = frame_window;

    saved_size_read = load_settings();
    size_and_show_frame(saved_size_read);
    help_available = create_help();
    last_session_failed = 0;
    WinPostMsg(client_window, WM_START_ACTION, MPFROMLONG(0), MPFROMLONG(0));
}

void shut_down() {
    end_watching();
    WinDestroyWindow(frame_window);
    WinDestroyMsgQueue(message_queue);
    WinTerminate(anchor_block);
}

int run_talven(int argc, char** argv) {
    switch (command_line_request(argc, argv)) {
        case CommandLineRequest::help:
            std::fputs(usage_text(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case CommandLineRequest::version:
            // The package's version first, as scripts and packagers read it;
            // then the release label the product dialogs show, and the licence.
            std::printf("talven %s\n%s\nCopyright (c) 2026 The Talven authors; MIT License\n",
                        talven_version, version_label);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case CommandLineRequest::run:
            break;
    }
    // Before anything else is opened: the descriptors MAKEFLAGS may name
    // are numbers that a file opened later could take.
    adopt_inherited_job_server();
    name_doubtful_arguments(argc, argv);
    const CommandLine& line = parse_command_line(argc, argv);
    if (line.has_query && line.compdb) {
        std::fputs("talven: -Q and --compdb ask for two answers: give one of them\n", stderr);
        return 2;
    }
    if ((line.has_query || line.compdb) && line.has_graph) {
        std::fputs(
            "talven: --graph and another answer (-Q, --compdb) were asked for: give one of "
            "them\n",
            stderr);
        return 2;
    }
    if (line.has_trace && (line.trace == nullptr || line.trace[0] == '\0')) {
        std::fputs("talven: --trace needs the name of the file to write the trace to\n", stderr);
        return 2;
    }
    if (line.has_trace && !may_replace_trace_file(line.trace)) {
        std::fprintf(stderr,
                     "talven: --trace %s: the file exists and holds no trace, so it is not "
                     "written over\n",
                     line.trace);
        return 2;
    }
    if (display_missing() && !line.has_makefile && !answers_and_ends(line)) {
        // Without a display and without a makefile nothing could ever happen.
        std::fputs("talven: nothing to do: no makefile is named\n", stderr);
        std::fputs(usage_text(), stderr);
        return 2;
    }
    block_ending_signals();
    // Each parallel job holds a few descriptors open here while it runs.
    raise_open_file_limit();
    start_up(argc, argv);
    run_message_loop();
    shut_down();
    finish_output_mirror();
    return exit_status;
}
