#include "platform/dos/sessions.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/memory.h"
#include "platform/dos/pipes.h"
#include "platform/dos/queues.h"
#include "platform/dos/testing.h"
#include "platform/dos/testing/scratch.h"

namespace {

constexpr const char* queue_name = "\\queues\\talven.que";

struct EndNotice {
    USHORT id = 0;
    USHORT result = 0;
};

// Scripts live on drive C: (the scratch tree); sessions report to the
// termination queue, and their handles 1 and 2 go into a pipe the test reads,
// the way the build session does it.
class Sessions : public ::testing::Test {
protected:
    void SetUp() override {
        tree.make_dir("c");
        // The drive map is rebuilt from the host working directory, so the change of directory has
        // to come first.
        ASSERT_EQ(chdir(tree.path("c").c_str()), 0);
        test_set_drive_map(("C=" + tree.path("c")).c_str());
        // CommandProcessorComesFromComspec leaves COMSPEC set, and the caller's shell may set it
        // too; either would decide which command processor a later test runs.
        unsetenv("COMSPEC");
        ASSERT_EQ(DosCreateQueue(&queue, QUE_FIFO | QUE_CONVERT_ADDRESS, queue_name), NO_ERROR);
    }
    void TearDown() override { DosCloseQueue(queue); }

    void script(const std::string& name, const std::string& body) {
        tree.write("c/" + name, "#!/bin/sh\n" + body + "\n", 0755);
    }
    STARTDATA start_data(const char* program, const char* inputs) {
        // The structure only points at the strings and at object_buffer, so what the caller passes
        // must live until the session has been started.
        STARTDATA data{};
        data.Length = 60;
        data.Related = SSF_RELATED_CHILD;
        data.FgBg = SSF_FGBG_BACK;
        data.PgmName = const_cast<PSZ>(program);
        data.PgmInputs = reinterpret_cast<BYTE*>(const_cast<char*>(inputs));
        data.TermQ = reinterpret_cast<BYTE*>(const_cast<char*>(queue_name));
        data.InheritOpt = SSF_INHERTOPT_PARENT;
        data.PgmControl = SSF_CONTROL_INVISIBLE;
        data.ObjectBuffer = object_buffer;
        data.ObjectBuffLen = sizeof object_buffer;
        return data;
    }
    // Starts the session with handles 1 and 2 in a pipe and restores them.
    APIRET start(STARTDATA& data, ULONG& id) {
        // 0xFFFFFFFF asks DosDupHandle for a fresh handle; out and err below hold 1 and 2, which
        // makes it replace those handles instead.
        HFILE saved_out = 0xFFFFFFFFu;
        HFILE saved_err = 0xFFFFFFFFu;
        EXPECT_EQ(DosDupHandle(1, &saved_out), NO_ERROR);
        EXPECT_EQ(DosDupHandle(2, &saved_err), NO_ERROR);
        HFILE write_end = 0;
        EXPECT_EQ(DosCreatePipe(&read_end, &write_end, 598), NO_ERROR);
        HFILE out = 1;
        HFILE err = 2;
        DosDupHandle(write_end, &out);
        DosDupHandle(write_end, &err);
        PID pid = 0;
        APIRET rc = DosStartSession(&data, &id, &pid);
        // The test must give up its own write ends, here and by putting 1 and 2 back, or output
        // would wait for ever for the end of the pipe.
        DosClose(write_end);
        DosDupHandle(saved_out, &out);
        DosDupHandle(saved_err, &err);
        DosClose(saved_out);
        DosClose(saved_err);
        return rc;
    }
    // Everything the session wrote, up to the point where every writer closed.
    std::string output() {
        std::string text;
        char buffer[256];
        ULONG got = 0;
        while (DosRead(read_end, buffer, 255, &got) == NO_ERROR && got > 0) {
            text.append(buffer, got);
        }
        DosClose(read_end);
        return text;
    }
    // Reads byte by byte so that nothing behind the newline is taken from the pipe, and leaves it
    // open: a later output call gets the rest.
    std::string first_line() {
        std::string text;
        char c = 0;
        ULONG got = 0;
        while (DosRead(read_end, &c, 1, &got) == NO_ERROR && got == 1 && c != '\n') {
            text += c;
        }
        return text;
    }
    // Blocks until a notice arrives. The element is read as two 16-bit numbers, the id at byte 0
    // and the result at byte 2, in memory that the reader has to free.
    EndNotice end_notice() {
        REQUESTDATA request{};
        ULONG size = 0;
        void* data = nullptr;
        EndNotice notice;
        EXPECT_EQ(DosReadQueue(queue, &request, &size, &data, 0, DCWW_WAIT, nullptr, 0), NO_ERROR);
        if (data) {
            std::memcpy(&notice.id, static_cast<char*>(data), 2);
            std::memcpy(&notice.result, static_cast<char*>(data) + 2, 2);
            EXPECT_EQ(DosFreeMem(data), NO_ERROR);
        }
        return notice;
    }

    ScratchTree tree;
    HQUEUE queue = 0;
    HFILE read_end = 0;
    char object_buffer[256] = {};
};

// An exit code is passed on as it is; an end by signal becomes 128 plus its number, so SIGKILL (9)
// gives 137 and SIGTERM (15) gives 143.
TEST_F(Sessions, EndNoticeCarriesTheSessionIdAndTheResult) {
    struct ResultCase {
        const char* body;
        const char* output;
        USHORT result;
    };
    const ResultCase cases[] = {
        {"echo out; echo err >&2", "out\nerr\n", 0},
        {"echo failing; exit 3", "failing\n", 3},
        {"kill -KILL $$", "", 128 + SIGKILL},
        {"kill -TERM $$", "", 128 + SIGTERM},
    };
    for (const ResultCase& c : cases) {
        script("job", c.body);
        STARTDATA data = start_data("C:\\JOB", "");
        ULONG id = 0;
        ASSERT_EQ(start(data, id), NO_ERROR) << c.body;
        EXPECT_EQ(output(), c.output) << c.body;
        EndNotice notice = end_notice();
        EXPECT_EQ(notice.id, id) << c.body;
        EXPECT_EQ(notice.result, c.result) << c.body;
    }
}

// The descriptor a session gives besides its output tells nothing while the
// program runs, becomes readable when it ends and gives the result its end
// notice carries.
TEST_F(Sessions, EndedDescriptorGivesTheResultOfTheNotice) {
    struct ResultCase {
        const char* body;
        USHORT result;
    };
    const ResultCase cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -TERM $$", 128 + SIGTERM},
    };
    for (const ResultCase& c : cases) {
        // The program waits for a line on its standard input, so that it is
        // seen running first, and leaves a member of its group behind, so
        // that its reaper keeps it until the session is stopped.
        script("job", std::string("read line; sleep 30 </dev/null >/dev/null 2>&1 & ") + c.body);
        STARTDATA data = start_data("C:\\JOB", "");
        // A background session would read the null device, so the script's read would return at
        // once and the program might not be seen running.
        data.FgBg = SSF_FGBG_FORE;
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        int saved_input = dup(0);
        // Handle 0 is the pipe only while the session starts and inherits it; the test's own input
        // is put back right after.
        ASSERT_EQ(dup2(input[0], 0), 0);
        ULONG id = 0;
        PID pid = 0;
        int ended = -1;
        APIRET rc = start_session_with_output(&data, -1, &id, &pid, &ended);
        dup2(saved_input, 0);
        close(saved_input);
        close(input[0]);
        ASSERT_EQ(rc, NO_ERROR) << c.body;
        ASSERT_GE(ended, 0) << c.body;
        USHORT result = 0xFFFF;
        pollfd watched = {ended, POLLIN, 0};
        EXPECT_EQ(poll(&watched, 1, 0), 0) << c.body;
        EXPECT_FALSE(ended_program_result(ended, result)) << c.body;
        ASSERT_EQ(write(input[1], "go\n", 3), 3);
        close(input[1]);
        EXPECT_EQ(poll(&watched, 1, 10000), 1) << c.body;
        EXPECT_TRUE(ended_program_result(ended, result)) << c.body;
        EXPECT_EQ(result, c.result) << c.body;
        close(ended);
        EndNotice notice = end_notice();
        EXPECT_EQ(notice.id, id) << c.body;
        EXPECT_EQ(notice.result, c.result) << c.body;
        // The background sleep still belongs to the group, so the session can be found and stopped
        // although its notice has been read.
        EXPECT_EQ(DosStopSession(STOP_SESSION_SPECIFIED, id), NO_ERROR) << c.body;
    }
}

TEST_F(Sessions, OnlyABackgroundSessionReadsTheNullDevice) {
    script("reader", "if read line; then echo \"got $line\"; else echo none; fi");
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(write(input[1], "typed\n", 6), 6);
    close(input[1]);
    // Both cases share this one typed line. The background case runs first and has to leave it in
    // the pipe, or the foreground case would print none.
    ASSERT_EQ(dup2(input[0], 0), 0);
    close(input[0]);
    struct InputCase {
        USHORT fgbg;
        const char* output;
    };
    for (const InputCase& c :
         {InputCase{SSF_FGBG_BACK, "none\n"}, InputCase{SSF_FGBG_FORE, "got typed\n"}}) {
        STARTDATA data = start_data("C:\\reader", "");
        data.FgBg = c.fgbg;
        ULONG id = 0;
        ASSERT_EQ(start(data, id), NO_ERROR);
        EXPECT_EQ(output(), c.output) << "FgBg " << c.fgbg;
        end_notice();
    }
}

// The end notice of a stopped session comes once nothing of its process
// group is left, also when the program itself ended at once and left behind
// something that ignores SIGTERM.
TEST_F(Sessions, StopEndsTheWholeProcessGroup) {
    struct StopCase {
        const char* body;
        USHORT result;
    };
    // In the second script the sleep inherits the ignored SIGTERM, so the group lasts until
    // SIGKILL and the result is 137. In the third the shell itself dies of SIGTERM, giving 143,
    // while the subshell ignores it and would print survived after 8 seconds if it were left
    // alone.
    const StopCase cases[] = {
        {"echo started; sleep 60 & wait", 128 + SIGTERM},
        // Ignoring SIGTERM only delays the end until the grace period is over.
        {"trap '' TERM; echo started; sleep 60 & wait; wait", 128 + SIGKILL},
        {"(trap '' TERM; sleep 8; echo survived) & echo started; wait", 128 + SIGTERM},
    };
    for (const StopCase& c : cases) {
        script("long", c.body);
        STARTDATA data = start_data("C:\\long", "");
        ULONG id = 0;
        ASSERT_EQ(start(data, id), NO_ERROR);
        // A stop before this line could reach the second script before its trap is set, and it
        // would then end with 143 instead of 137.
        ASSERT_EQ(first_line(), "started");
        pid_t pid = static_cast<pid_t>(test_started_sessions().back().pid);
        EXPECT_EQ(getpgid(pid), pid) << "a group of its own";
        ASSERT_EQ(DosStopSession(STOP_SESSION_SPECIFIED, id), NO_ERROR);
        EXPECT_EQ(end_notice().result, c.result) << c.body;
        EXPECT_FALSE(process_group_has_members(pid, 0)) << c.body << ": the group runs on";
        EXPECT_EQ(output(), "") << c.body;
        EXPECT_EQ(DosStopSession(STOP_SESSION_SPECIFIED, id), ERROR_SMG_SESSION_NOT_FOUND);
    }
}

TEST_F(Sessions, CommandProcessorComesFromComspec) {
    script("fakecmd", "echo \"$@\"");
    struct ComspecCase {
        const char* comspec;
        const char* program;
        const char* inputs;
        std::vector<std::string> arguments;
    };
    const std::string host = tree.path("c/fakecmd");
    // CMD.EXE in either case and a null program all lead to COMSPEC, given as a drive path or a
    // host path. Inputs are split at spaces, a run of them counting once, and quotes hold a word
    // together and are dropped: the second case gives three arguments, while an empty string gives
    // none at all.
    const ComspecCase cases[] = {
        {"C:\\FAKECMD", "CMD.EXE", "/c C:\\TMP\\TLVN~~~~.CMD", {"/c", "C:\\TMP\\TLVN~~~~.CMD"}},
        {host.c_str(), "cmd.exe", "/c \"a b\"  c", {"/c", "a b", "c"}},
        {"C:\\fakecmd", nullptr, "", {}},
    };
    for (const ComspecCase& c : cases) {
        setenv("COMSPEC", c.comspec, 1);
        STARTDATA data = start_data(c.program, c.inputs);
        data.PgmTitle = const_cast<PSZ>("Talven Folder");
        data.SessionType = SSF_TYPE_WINDOWABLEVIO;
        ULONG id = 0;
        ASSERT_EQ(start(data, id), NO_ERROR) << c.comspec;
        output();
        end_notice();
        StartedSession record = test_started_sessions().back();
        EXPECT_EQ(record.id, id);
        EXPECT_EQ(record.program, host) << c.comspec;
        EXPECT_EQ(record.arguments, c.arguments) << c.inputs;
        EXPECT_EQ(record.title, "Talven Folder");
        EXPECT_EQ(record.term_queue, queue_name);
        EXPECT_EQ(record.related, SSF_RELATED_CHILD);
        EXPECT_EQ(record.fgbg, SSF_FGBG_BACK);
        EXPECT_EQ(record.session_type, SSF_TYPE_WINDOWABLEVIO);
        EXPECT_EQ(record.control, SSF_CONTROL_INVISIBLE);
    }
}

TEST_F(Sessions, WithoutComspecTheCommandProcessorLiesBesideTheProgram) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string beside = std::string(self, static_cast<std::size_t>(n));
    // Keeps the path through its last slash and adds the name: /build/sessions_test becomes
    // /build/cmd.
    beside = beside.substr(0, beside.rfind('/') + 1) + "cmd";
    STARTDATA data = start_data("CMD.EXE", "/c exit");
    ULONG id = 0;
    APIRET rc = start(data, id);
    // A cmd program may or may not lie there, so both outcomes are checked. When it is absent, the
    // object buffer names the program as it was asked for.
    if (access(beside.c_str(), X_OK) != 0) {
        EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
        EXPECT_STREQ(object_buffer, "CMD.EXE");
        return;
    }
    ASSERT_EQ(rc, NO_ERROR);
    output();
    end_notice();
    EXPECT_EQ(test_started_sessions().back().program, beside);
}

TEST_F(Sessions, StartFailuresAreErrorCodes) {
    tree.write("c/plain.txt", "not a program", 0644);
    struct FailCase {
        const char* program;
        const char* term_queue;
        APIRET rc;
    };
    // A file without execute permission counts as not found, like one that is missing; Q: has an
    // error of its own, since only C: is mapped.
    const FailCase cases[] = {
        {"C:\\missing", queue_name, ERROR_FILE_NOT_FOUND},
        {"C:\\plain.txt", queue_name, ERROR_FILE_NOT_FOUND},
        {"Q:\\x", queue_name, ERROR_INVALID_DRIVE},
    };
    for (const FailCase& c : cases) {
        STARTDATA data = start_data(c.program, "");
        data.TermQ = reinterpret_cast<BYTE*>(const_cast<char*>(c.term_queue));
        ULONG id = 0;
        PID pid = 0;
        EXPECT_EQ(DosStartSession(&data, &id, &pid), c.rc) << c.program;
    }
    // Here the program can be run, so the error can only come from the queue name, and no session
    // may be recorded.
    script("job", "exit 0");
    STARTDATA data = start_data("C:\\job", "");
    data.TermQ = reinterpret_cast<BYTE*>(const_cast<char*>("\\queues\\nobody.que"));
    ULONG id = 0;
    PID pid = 0;
    EXPECT_EQ(DosStartSession(&data, &id, &pid), ERROR_QUE_NAME_NOT_EXIST);
    EXPECT_TRUE(test_started_sessions().empty());

    char small[4];
    std::memset(small, '#', sizeof small);
    data = start_data("C:\\missing", "");
    data.ObjectBuffer = small;
    // Three bytes leave room for two characters and the terminator, so C:\missing is cut to C: and
    // the fourth byte keeps its mark.
    data.ObjectBuffLen = 3;
    EXPECT_EQ(DosStartSession(&data, &id, &pid), ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(small, "C:");
    EXPECT_EQ(small[3], '#') << "nothing past ObjectBuffLen";
}

TEST_F(Sessions, BondIsAcceptedForStartedSessionsOnly) {
    script("job", "exit 0");
    STARTDATA data = start_data("C:\\job", "");
    ULONG id = 0;
    ASSERT_EQ(start(data, id), NO_ERROR);
    STATUSDATA status = {6, SET_SESSION_UNCHANGED, SET_SESSION_BOND};
    EXPECT_EQ(DosSetSession(id, &status), NO_ERROR);
    output();
    end_notice();
    EXPECT_EQ(DosSetSession(id, &status), NO_ERROR) << "also right after it ended";
    EXPECT_EQ(DosSetSession(id + 100, &status), ERROR_SMG_SESSION_NOT_FOUND);
}

// However the program ends: on its way out it stops its related sessions
// (SIGTERM); killed outright, it leaves that to the kernel, which tells the
// session's program that its parent died (SIGHUP).
TEST_F(Sessions, RelatedChildSessionsEndWithTheProgram) {
    // The test adopts the orphaned session so that it can see how it ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // exec puts sleep in the shell's place, so the pid that is reported is the process the signal
    // ends.
    script("long", "exec sleep 60");
    script("independent", "exec sleep 60");
    struct EndCase {
        bool killed;
        int session_signal;
    };
    for (EndCase c : {EndCase{false, SIGTERM}, EndCase{true, SIGHUP}}) {
        SCOPED_TRACE(c.killed ? "the program is killed" : "the program exits");
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        // The sessions are started in a forked copy, so that a program can really end while the
        // test stays to look at what is left.
        pid_t program = fork();
        if (program == 0) {
            close(report[0]);
            PID pids[2] = {};
            for (int i = 0; i < 2; ++i) {
                STARTDATA data = start_data(i == 0 ? "C:\\long" : "C:\\independent", "");
                data.Related = i == 0 ? SSF_RELATED_CHILD : SSF_RELATED_INDEPENDENT;
                data.TermQ = nullptr;
                ULONG id = 0;
                if (DosStartSession(&data, &id, &pids[i]) != NO_ERROR) {
                    // _exit skips the exit handlers; the parent learns of the failure because it
                    // reads 0 bytes instead of the 8 of two pids.
                    _exit(2);
                }
            }
            if (write(report[1], pids, sizeof pids) != sizeof pids) {
                _exit(3);
            }
            if (c.killed) {
                // SIGKILL lets no handler run, so only the kernel can end the related session;
                // std::exit below does run the exit handlers.
                raise(SIGKILL);
            }
            std::exit(0);
        }
        // While the parent held its copy of the write end, its read would not end if the child
        // failed to report.
        close(report[1]);
        PID pids[2] = {};
        ASSERT_EQ(read(report[0], pids, sizeof pids), static_cast<ssize_t>(sizeof pids));
        close(report[0]);
        int status = 0;
        ASSERT_EQ(waitpid(program, &status, 0), program);
        // Either the program reaped its session before it ended, or the session
        // was left to this test as a child that the signal ended.
        pid_t related = static_cast<pid_t>(pids[0]);
        pid_t seen = waitpid(related, &status, 0);
        if (seen == related) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.session_signal)
                << "status " << status;
        } else {
            EXPECT_FALSE(c.killed) << "a killed program reaps nothing";
            EXPECT_EQ(errno, ECHILD);
            EXPECT_NE(kill(related, 0), 0) << "the related session still runs";
        }
        // WNOHANG answers 0 for a child that still runs; without it the test would sit out the
        // sleep of 60 seconds.
        EXPECT_EQ(waitpid(static_cast<pid_t>(pids[1]), &status, WNOHANG), 0)
            << "an independent session lives on";
        kill(static_cast<pid_t>(pids[1]), SIGKILL);
        waitpid(static_cast<pid_t>(pids[1]), &status, 0);
    }
}

}  // namespace

TEST_F(Sessions, RunnableProcessesAreTheLoadFilesFourthFieldBeforeItsSlash) {
    struct Case {
        const char* text;  // null: no such file
        ULONG runnable;
    };
    const Case cases[] = {
        {"0.50 0.40 0.30 7/912 12345\n", 7},
        {"12.00 9.50 8.25 31/1024 99\n", 31},
        {"0.50 0.40 0.30\n", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        std::string name = tree.path("c/loadavg");
        unlink(name.c_str());
        if (c.text != nullptr) {
            tree.write("c/loadavg", c.text);
        }
        test_set_load_file(name.c_str());
        EXPECT_EQ(runnable_processes(), c.runnable) << (c.text ? c.text : "no file");
    }
    test_set_load_file(nullptr);
    EXPECT_GE(runnable_processes(), 1u) << "this test itself runs";
}
