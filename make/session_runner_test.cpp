#include "make/session_runner.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "language/shell.h"
#include "language/startup_flags.h"
#include "make/command_lines.h"
#include "make/make_driver.h"
#include "make/session_targets.h"
#include "make/testing/fixture.h"
#include "platform/dos/semaphores.h"
#include "platform/dos/sessions.h"
#include "platform/dos/testing.h"
#include "platform/pm/controls.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"

namespace {

const std::string update_heading = "START ***** -> DuviReve ** MAKE UPDATE **\n";
const std::string started = "Starting Make Session...\n";

class SessionTest : public MakeTest {
protected:
    void SetUp() override {
        MakeTest::SetUp();
        WinInitialize(0);
        test_clear_alarms();
    }
    // Makes with a makefile whose one ^out block is the command file's text,
    // and runs the session to its end.
    void make_with_commands(const std::string& commands) {
        load("^out {" + commands + "; }");
        run_make();
        finish_session();
    }
};

struct ExitCase {
    const char* commands;
    std::string results;
    int code;
    ULONG alarm;
    std::string copied = "";  // what the standard-output copy gets of it, when not results
};

TEST_F(SessionTest, TheEndLineCarriesTheExitCodeAndTheAlarmFollowsIt) {
    use_stand_in_processor();
    // More than one gathering read holds, in order and complete.
    std::string numbers;
    for (int i = 1; i <= 60000; ++i) {
        numbers += std::to_string(i) + "\n";
    }
    const std::string nul(1, '\0');
    // The pane shows a NUL as U+FFFD and keeps what follows it, also past the
    // first 255 bytes; it leaves colour sequences out.
    const std::string mark = "\xEF\xBF\xBD";
    const ExitCase cases[] = {
        {"echo built\r\n", "built\n", 0, WA_NOTE},
        {"", "", 0, WA_NOTE},
        {"echo failing\r\nexit 3\r\n", "failing\n", 3, WA_ERROR},
        {"printf 'a\\000b'\r\n", "a" + mark + "b", 0, WA_NOTE, "a" + nul + "b"},
        {"printf 'a\\000b%0300dc\\000d' 0\r\n",
         "a" + mark + "b" + std::string(300, '0') + "c" + mark + "d", 0, WA_NOTE,
         "a" + nul + "b" + std::string(300, '0') + "c" + nul + "d"},
        {"printf '\\000\\000'\r\n", mark + mark, 0, WA_NOTE, nul + nul},
        {"printf '\\033[31m\\033[Kerror: x\\033[m\\033[K\\n'\r\n", "error: x\n", 0, WA_NOTE,
         "\x1B[31m\x1B[Kerror: x\x1B[m\x1B[K\n"},
        {"seq 1 60000\r\n", numbers, 0, WA_NOTE},
    };
    for (const ExitCase& c : cases) {
        last_session_failed = c.code == 0;
        test_clear_alarms();
        clear_session_posts();
        make_with_commands(c.commands);
        EXPECT_EQ(results(), c.results) << c.commands;
        // The copy on standard output gets every byte.
        const std::string& copied = shell_record().copied;
        const std::string output = c.copied.empty() ? c.results : c.copied;
        EXPECT_NE(copied.find(started + output), std::string::npos) << c.commands;
        EXPECT_EQ(status(),
                  update_heading + started + "END *****   -> exit(" + std::to_string(c.code) + ")")
            << c.commands;
        EXPECT_EQ(last_session_failed, c.code != 0) << c.commands;
        EXPECT_EQ(test_alarms(), std::vector<ULONG>{c.alarm}) << c.commands;
        EXPECT_EQ(shell_record().busy_begun, 1);
        EXPECT_EQ(shell_record().busy_ended, 1);

        std::vector<SessionPost> posts = session_posts();
        ASSERT_EQ(posts.size(), 3u) << c.commands;
        EXPECT_EQ(posts[0].target, 2);
        EXPECT_EQ(posts[0].msg, MLM_SETREADONLY);
        EXPECT_EQ(LONGFROMMP(posts[0].mp1), TRUE);
        EXPECT_EQ(posts[1].target, 2);
        EXPECT_EQ(LONGFROMMP(posts[1].mp1), FALSE);
        EXPECT_EQ(posts[2].target, 1);
        EXPECT_EQ(posts[2].msg, WM_USER + 1);
        EXPECT_NE(instance_lock, 0u) << "the lock waits for the client's WM_USER+1";
        release_instance_lock();
        EXPECT_EQ(instance_lock, 0u);
    }
}

#ifdef TALVEN_CMD_PATH
TEST_F(SessionTest, AMakeRunsItsCommandFileInTheCommandProcessor) {
    setenv("COMSPEC", TALVEN_CMD_PATH, 1);
    write_file("C:\\WORK\\SRC\\one.c", "int one;\n", base_time + 4);
    write_file("C:\\WORK\\SRC\\two.c", "int two;\n", base_time);
    write_file("C:\\WORK\\SRC\\two.obj", "", base_time + 4);
    load(
        "^workpath(SRC);\r\n"
        "^make(one.obj, cat $*.c\r\n, 0) { one.c; }\r\n"
        "^make(two.obj, cat $*.c\r\n, 0) { two.c; }\r\n"
        "^out { cat two.c\r\n; }\r\n");
    run_make();
    finish_session();
    EXPECT_EQ(read_host_file(host("C:\\TMP\\TLVN~~~~.CMD")),
              "@cd C:\\WORK\\SRC\r\ncat one.c\r\ncat two.c\r\n");
    EXPECT_EQ(results(),
              "[C:\\WORK\\SRC]cat one.c\nint one;\n[C:\\WORK\\SRC]cat two.c\nint two;\n");
    EXPECT_EQ(status(), update_heading +
                            "Directory   -> C:\\WORK\\SRC\n"
                            "Make        -> one.obj      ...make\n"
                            "Make        -> two.obj      ...is up to date\n" +
                            started + "END *****   -> exit(0)");
    release_instance_lock();
}

// Three rules and an out block between the second and the third: the
// command processor tells each line it runs through the progress channel, and
// the client hears which rule of the three runs, in order, with the time.
TEST_F(SessionTest, TheProcessorTellsWhichRuleOfHowManyRuns) {
    setenv("COMSPEC", TALVEN_CMD_PATH, 1);
    load(
        "^make(a, sleep 0.3\r\n, 1) { }\r\n"
        "^make(b, sleep 0.3\r\n, 1) { }\r\n"
        "^out { echo between\r\n; }\r\n"
        "^make(c, sleep 0.3\r\necho last\r\n, 1) { }\r\n");
    clear_session_posts();
    run_make();
    finish_session();
    EXPECT_EQ(read_host_file(command_file()),
              "sleep 0.3\r\nsleep 0.3\r\necho between\r\nsleep 0.3\r\necho last\r\n");
    EXPECT_EQ(rules_in_command_file(), 3u);
    const std::vector<ULONG> rule_of_line = {0, 1, 2, 2, 3, 3, 3};
    for (ULONG line = 0; line < rule_of_line.size(); ++line) {
        EXPECT_EQ(rule_running_at(line), rule_of_line[line]) << "line " << line;
    }
    std::vector<ULONG> rules;
    ULONG seconds = 0;
    for (const SessionPost& post : session_posts()) {
        if (post.msg == WM_SESSION_PROGRESS) {
            ULONG rule = rule_running_at(LONGFROMMP(post.mp1));
            if (rules.empty() || rules.back() != rule) {
                rules.push_back(rule);
            }
            EXPECT_GE(LONGFROMMP(post.mp2), seconds) << "the time only grows";
            seconds = LONGFROMMP(post.mp2);
        }
    }
    EXPECT_EQ(rules, (std::vector<ULONG>{1, 2, 3}));
    EXPECT_EQ(status(), update_heading +
                            "Make        -> a      ...make\n"
                            "Make        -> b      ...make\n"
                            "Make        -> c      ...make\n" +
                            started + "END *****   -> exit(0)");
    release_instance_lock();
}

// ESC when the build has left behind something that ignores SIGTERM and no
// longer holds the output: the END line (and with it the lock's release)
// comes only once it has been killed with the rest of the session's group.
TEST_F(SessionTest, AStoppedSessionEndsOnlyWhenNothingOfItRuns) {
    setenv("COMSPEC", TALVEN_CMD_PATH, 1);
    const std::string ready = host("C:\\WORK\\ready");
    // The quotes keep the ';' inside the command.
    load("^out { \"(trap '' TERM; touch ready; exec sleep 30) >/dev/null 2>&1 &\"\r\nsleep 30; }");
    run_make();
    while (!std::filesystem::exists(ready) && session_thread_active()) {
        usleep(1000);
    }
    stop_build_session();
    finish_session();
    pid_t group = static_cast<pid_t>(test_started_sessions().back().pid);
    EXPECT_FALSE(process_group_has_members(group, 0)) << "the session ended while it ran on";
    EXPECT_EQ(status(), update_heading + started + "END *****   -> exit(137)");
    release_instance_lock();
}

// What the command processor itself writes and returns for a command file,
// run directly with its output and errors in one pipe.
struct ProcessorRun {
    std::string output;
    int code = -1;
};

ProcessorRun run_processor_on(const char* command_file_name) {
    ProcessorRun run;
    int fds[2];
    if (pipe(fds) != 0) {
        return run;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        execl(TALVEN_CMD_PATH, TALVEN_CMD_PATH, "/c", command_file_name, nullptr);
        _exit(126);
    }
    close(fds[1]);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.code = WEXITSTATUS(status);
    }
    return run;
}

// A build with nothing out of date writes only drive and directory lines;
// those are checked without starting the command processor, with what the
// processor would write and return. Anything else still goes to it.
TEST_F(SessionTest, DriveAndDirectoryLinesAloneEndAsTheProcessorWouldEndThem) {
    setenv("COMSPEC", TALVEN_CMD_PATH, 1);
    make_directory("C:\\WORK\\SRC");
    make_directory("C:\\MY WORK");
    make_directory("D:\\OUT");
    write_file("C:\\WORK\\a.c", "", base_time);
    struct Case {
        const char* commands;
        bool session;  // whether the command processor runs the file
    };
    const Case cases[] = {
        {"", false},
        {"@cd C:\\WORK\\SRC\r\n", false},
        {"@cd c:\\work\\src\r\n", false},
        {"@cd C:\\MY WORK\r\n", false},
        {"@D:\r\n@cd D:\\OUT\r\n@C:\r\n@cd C:\\WORK\r\n", false},
        {"@cd C:\\NOPE\r\n", false},
        {"@cd C:\\WORK\\a.c\r\n", false},
        {"@cd C:\\WORK\r\n@cd C:\\NOPE\r\n@cd C:\\ALSO\\NOPE\r\n", false},
        {"@Q:\r\n@cd Q:\\X\r\n", false},
        {"@cd C:\\WORK \r\n", true},
        {"@cd C:\\100%\r\n", true},
        {"@cd C:\\WORK\r\n@echo built\r\n", true},
    };
    for (const Case& c : cases) {
        reset_shell_record();
        size_t sessions_before = test_started_sessions().size();
        make_with_commands(c.commands);
        size_t sessions = test_started_sessions().size() - sessions_before;
        EXPECT_EQ(sessions, c.session ? 1u : 0u) << c.commands;
        ProcessorRun expected = run_processor_on(command_file_name);
        ASSERT_GE(expected.code, 0) << c.commands;
        EXPECT_EQ(results(), expected.output) << c.commands;
        EXPECT_EQ(status(), update_heading + started + "END *****   -> exit(" +
                                std::to_string(expected.code) + ")")
            << c.commands;
        EXPECT_EQ(last_session_failed, expected.code != 0) << c.commands;
        EXPECT_EQ(test_alarms().back(), expected.code == 0 ? WA_NOTE : WA_ERROR) << c.commands;
        EXPECT_EQ(shell_record().busy_ended, 1) << c.commands;
        release_instance_lock();
    }
}

// A build with nothing out of date whose ^workpath is missing says so, and
// fails, with parallel jobs as without: there is no job, but its lines are
// still checked.
TEST_F(SessionTest, AnUpToDateBuildInAMissingWorkPathFailsWithOrWithoutJobs) {
    setenv("COMSPEC", TALVEN_CMD_PATH, 1);
    write_file("C:\\WORK\\one.c", "int one;\n", base_time);
    write_file("C:\\WORK\\one.obj", "", base_time + 4);
    for (ULONG jobs : {0u, 2u}) {
        build_jobs = jobs;
        load(
            "^workpath(C:\\WORK\\NOPE);\r\n"
            "^make(C:\\WORK\\one.obj, cat one.c\r\n, 0) { C:\\WORK\\one.c; }\r\n");
        run_make();
        finish_session();
        build_jobs = 0;
        EXPECT_EQ(results(), "The system cannot find the path C:\\WORK\\NOPE.\n") << jobs;
        EXPECT_EQ(status(), update_heading +
                                "Directory   -> C:\\WORK\\NOPE\n"
                                "Make        -> C:\\WORK\\one.obj      ...is up to date\n" +
                                started + "END *****   -> exit(1)")
            << jobs;
        EXPECT_EQ(last_session_failed, 1) << jobs;
        release_instance_lock();
    }
}

TEST_F(SessionTest, ACommandFileInADirectoryWithABlankRuns) {
    setenv("COMSPEC", TALVEN_CMD_PATH, 1);
    make_directory("C:\\MY TEMP");
    setenv("TMP", "C:\\MY TEMP", 1);
    make_with_commands("@echo ran\r\n");
    EXPECT_EQ(read_host_file(host("C:\\MY TEMP\\TLVN~~~~.CMD")), "@echo ran\r\n");
    EXPECT_EQ(results(), "ran\n");
    EXPECT_EQ(status(), update_heading + started + "END *****   -> exit(0)");
    release_instance_lock();
}
#endif

// Records both panes in one sequence, so the order between them shows; the
// results pane takes its time, as a real pane under load does.
std::mutex order_mutex;
std::vector<std::pair<PaneId, std::string>> appended;

void append_in_order(PaneId pane, const char* text) {
    if (pane == results_pane) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard<std::mutex> lock(order_mutex);
    appended.emplace_back(pane, text);
}

void append_bytes_in_order(PaneId pane, const char* text, const char*, ULONG) {
    append_in_order(pane, text);
}

TEST_F(SessionTest, OutputWrittenJustBeforeTheEndComesBeforeTheEndLine) {
    use_stand_in_processor();
    load("^out {head -c 20000 /dev/zero | tr '\\000' x\r\n; }");
    ShellServices services = shell();
    services.append_output = append_in_order;
    services.append_output_bytes = append_bytes_in_order;
    install_shell_services(services);
    run_make();
    finish_session();

    std::string output;
    bool end_seen = false;
    for (const auto& [pane, text] : appended) {
        if (pane == results_pane) {
            EXPECT_FALSE(end_seen) << "output after the END line";
            output += text;
        } else if (text.rfind("END", 0) == 0) {
            end_seen = true;
        }
    }
    EXPECT_TRUE(end_seen);
    EXPECT_EQ(output.size(), 20000u);
    EXPECT_EQ(output.find_first_not_of('x'), std::string::npos);
    release_instance_lock();
}

TEST_F(SessionTest, ABackgroundChildHoldingTheOutputKeepsTheReaderGoing) {
    use_stand_in_processor();
    // The quotes keep the ';' inside the command.
    make_with_commands("\"(sleep 1; echo late) &\"\r\necho early\r\n");
    EXPECT_EQ(results(), "early\nlate\n");
    EXPECT_EQ(status(), update_heading + started + "END *****   -> exit(0)");
    release_instance_lock();
}

TEST_F(SessionTest, StoppingASessionEndsItAndTheEndLineFollows) {
    use_stand_in_processor();
    load("^out {sleep 60; }");
    run_make();
    while (session_running == 0 && session_thread_active()) {
        usleep(1000);
    }
    stop_build_session();
    finish_session();
    EXPECT_EQ(status(), update_heading + started + "END *****   -> exit(143)");
    EXPECT_EQ(last_session_failed, 1);
    release_instance_lock();
}

// A stop asked for while the session thread is still starting the session
// (a signal handled right after the walk) is not lost; one asked for before
// the make does not reach its session.
TEST_F(SessionTest, AStopWhileTheSessionStartsStopsItOnceItRuns) {
    use_stand_in_processor();
    stop_build_session();
    make_with_commands("echo built\r\n");
    EXPECT_EQ(status(), update_heading + started + "END *****   -> exit(0)");
    release_instance_lock();

    reset_shell_record();
    load("^out {sleep 60; }");
    run_make();
    stop_build_session();
    finish_session();
    EXPECT_EQ(status(), update_heading + started + "END *****   -> exit(143)");
    release_instance_lock();
}

TEST_F(SessionTest, ASecondMakeWhileTheSessionRunsKeepsItsLock) {
    use_stand_in_processor();
    load("^out {sleep 60; }");
    run_make();
    while (session_running == 0 && session_thread_active()) {
        usleep(1000);
    }
    HMTX running = instance_lock;
    ASSERT_NE(running, 0u);

    reset_shell_record();
    run_make();
    EXPECT_EQ(status(),
              "STOP - MakeFilename-> Mutual Exclusion lockout, Please try later rq = 1\n");
    EXPECT_EQ(instance_lock, running);
    PID owner = 0;
    TID thread = 0;
    ULONG count = 0;
    EXPECT_EQ(DosQueryMutexSem(instance_lock, &owner, &thread, &count), NO_ERROR);
    EXPECT_EQ(count, 1u) << "the running session's lock is still held";
    EXPECT_LT(hold_lock_in_child(), 0) << "another process took the lock";

    // A Test Make is refused too, before it clears the running build's log,
    // and leaves the lock alone.
    reset_shell_record();
    load("^make(x.obj, cc, 0) { gone.c; }");
    test_make = 1;
    run_make();
    test_make = 0;
    EXPECT_EQ(status(),
              "STOP - MakeFilename-> Mutual Exclusion lockout, Please try later rq = 1\n");
    EXPECT_EQ(instance_lock, running);

    stop_build_session();
    finish_session();
    release_instance_lock();
    EXPECT_EQ(instance_lock, 0u);
    EXPECT_TRUE(lock_free_for_another_process()) << "the lock is free once the session has ended";
}

TEST_F(SessionTest, AFailedStartShowsItsStepAndTheNextSessionRuns) {
    use_stand_in_processor();
    struct stat before;
    ASSERT_EQ(fstat(1, &before), 0);
    setenv("COMSPEC", (root + "/missing-processor").c_str(), 1);
    last_session_failed = 0;
    make_with_commands("echo hello\r\n");
    EXPECT_EQ(last_session_failed, 1) << "a build that could not start has failed";

    ASSERT_EQ(shell_record().boxes.size(), 1u);
    EXPECT_EQ(shell_record().boxes[0].title, "@ Start Session");
    EXPECT_EQ(shell_record().boxes[0].id, 27u);
    EXPECT_EQ(shell_record().busy_ended, 1);
    std::vector<SessionPost> posts = session_posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].msg, WM_USER + 1);
    struct stat after;
    ASSERT_EQ(fstat(1, &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "standard output is still redirected";
    release_instance_lock();

    use_stand_in_processor();
    reset_shell_record();
    make_with_commands("echo hello\r\n");
    EXPECT_EQ(results(), "hello\n");
    EXPECT_EQ(status(), update_heading + started + "END *****   -> exit(0)");
    EXPECT_EQ(last_session_failed, 0);
    release_instance_lock();
}

}  // namespace
