// Builds run as parallel jobs, through the real command processor.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "language/shell.h"
#include "language/startup_flags.h"
#include "make/command_lines.h"
#include "make/make_driver.h"
#include "make/session_runner.h"
#include "make/session_targets.h"
#include "make/testing/fixture.h"
#include "platform/dos/sessions.h"
#include "platform/dos/testing.h"
#include "platform/pm/controls.h"
#include "platform/pm/testing.h"
#include "platform/pm/window.h"

#ifdef TALVEN_CMD_PATH
namespace {

const std::string update_heading = "START ***** -> DuviReve ** MAKE UPDATE **\n";

class ParallelTest : public MakeTest {
protected:
    void SetUp() override {
        MakeTest::SetUp();
        // The drives of this test's directory, not those an earlier test loaded.
        test_set_drive_map(std::getenv("OS2DRIVES"));
        WinInitialize(0);
        test_clear_alarms();
        setenv("COMSPEC", TALVEN_CMD_PATH, 1);
        build_jobs = 4;
        // wait_for.sh NAME: waits (up to a minute) until the file NAME exists.
        write_file("C:\\WORK\\wait_for.sh",
                   "i=0\nwhile [ ! -e \"$1\" ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); "
                   "done\n[ -e \"$1\" ]\n",
                   base_time);
        // mark.sh NAME: notes in log when the job NAME starts and ends.
        write_file("C:\\WORK\\mark.sh",
                   "echo \"start $1\" >> log\nsleep 0.1\necho \"end $1\" >> log\n", base_time);
    }
    void TearDown() override {
        build_jobs = 0;
        MakeTest::TearDown();
    }
    void make() {
        clear_session_posts();
        run_make();
        finish_session();
    }
    std::vector<std::string> log_lines() {
        std::istringstream log(read_host_file(host("C:\\WORK\\log")));
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // Starts the make, and stops it once each of the files names exists.
    void stop_once_started(const std::vector<std::string>& names) {
        run_make();
        for (const std::string& name : names) {
            while (!std::filesystem::exists(host(name)) && session_thread_active()) {
                usleep(1000);
            }
        }
        stop_build_session();
        finish_session();
    }
    static size_t position(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
    }
};

// c names a and b among its dependencies and starts only once both have
// ended; a waits for b's file, so the two can only end when they run side
// by side. d names nothing built and runs beside them.
TEST_F(ParallelTest, AJobStartsOnlyAfterTheJobsOfTheTargetsItNames) {
    load(
        "^make(a.txt, @echo start a >> log\r\n@sh wait_for.sh b.txt\r\n@echo a > a.txt\r\n"
        "@echo end a >> log\r\n, 1) { }\r\n"
        "^make(b.txt, @echo start b >> log\r\n@echo b > b.txt\r\n@echo end b >> log\r\n, 1) { }\r\n"
        "^make(c.txt, @echo start c >> log\r\n@cat a.txt b.txt > c.txt\r\n@echo end c >> log\r\n, "
        "1) { a.txt; b.txt; }\r\n"
        "^make(d.txt, @echo d > d.txt\r\n, 1) { }\r\n");
    make();
    EXPECT_EQ(status().substr(status().size() - 22), "END *****   -> exit(0)") << status();
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 6u) << read_host_file(host("C:\\WORK\\log"));
    EXPECT_GT(position(lines, "start c"), position(lines, "end a"));
    EXPECT_GT(position(lines, "start c"), position(lines, "end b"));
    EXPECT_EQ(read_host_file(host("C:\\WORK\\c.txt")), "a\nb\n");
    EXPECT_TRUE(std::filesystem::exists(host("C:\\WORK\\d.txt")));

    // The title's figures: the jobs done only grow and end at all four.
    ULONG done = 0;
    for (const SessionPost& post : session_posts()) {
        if (post.msg == WM_JOBS_PROGRESS) {
            EXPECT_GE(LONGFROMMP(post.mp1), done);
            done = LONGFROMMP(post.mp1);
        }
    }
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(jobs_in_build, 4u);
    EXPECT_EQ(jobs_running, 0u);

    // The busy pointer, the alarm, the pane's read-only time and the end
    // message to the client, as for a build in one session.
    EXPECT_EQ(shell_record().busy_begun, 1);
    EXPECT_EQ(shell_record().busy_ended, 1);
    EXPECT_EQ(test_alarms(), std::vector<ULONG>{WA_NOTE});
    std::vector<SessionPost> posts;
    for (const SessionPost& post : session_posts()) {
        if (post.msg != WM_JOBS_PROGRESS) {
            posts.push_back(post);
        }
    }
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].msg, MLM_SETREADONLY);
    EXPECT_EQ(LONGFROMMP(posts[0].mp1), TRUE);
    EXPECT_EQ(posts[1].msg, MLM_SETREADONLY);
    EXPECT_EQ(LONGFROMMP(posts[1].mp1), FALSE);
    EXPECT_EQ(posts[2].msg, WM_USER + 1);
    EXPECT_NE(instance_lock, 0u) << "the lock waits for the client's WM_USER+1";
    release_instance_lock();
}

// A job whose processor cannot start: the box names the step, no other job
// starts, and the build ends as failed.
TEST_F(ParallelTest, AJobThatCannotStartEndsTheBuildAsFailed) {
    setenv("COMSPEC", (root + "/missing-processor").c_str(), 1);
    load("^make(a, @echo a > a.txt\r\n, 1) { }\r\n^make(b, @echo b > b.txt\r\n, 1) { }\r\n");
    make();
    ASSERT_EQ(shell_record().boxes.size(), 1u);
    EXPECT_EQ(shell_record().boxes[0].title, "@ Start Session");
    EXPECT_EQ(shell_record().boxes[0].id, 27u);
    EXPECT_EQ(status().substr(status().size() - 22), "END *****   -> exit(1)") << status();
    EXPECT_EQ(last_session_failed, 1);
    EXPECT_EQ(shell_record().busy_ended, 1);
    EXPECT_FALSE(std::filesystem::exists(host("C:\\WORK\\a.txt")));
    release_instance_lock();
}

// Nothing runs beside an ^out block: the jobs before it have ended when it
// starts, and those after it start once it has ended.
TEST_F(ParallelTest, AnOutBlockRunsAlone) {
    load(
        "^make(a, @sh mark.sh a\r\n, 1) { }\r\n"
        "^make(b, @sh mark.sh b\r\n, 1) { }\r\n"
        "^out { @sh mark.sh out\r\n; }\r\n"
        "^make(c, @sh mark.sh c\r\n, 1) { }\r\n"
        "^make(d, @sh mark.sh d\r\n, 1) { }\r\n");
    make();
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 10u) << read_host_file(host("C:\\WORK\\log"));
    size_t start = position(lines, "start out");
    EXPECT_EQ(start, 4u) << "a and b have both ended before the block starts";
    EXPECT_EQ(position(lines, "end out"), 5u) << "nothing starts while the block runs";
    release_instance_lock();
}

// a fails while b runs: b finishes, c (waiting for a free job) never
// starts, and the END line and the exit code are a's.
TEST_F(ParallelTest, TheFirstFailingJobStopsTheBuildWithItsCode) {
    build_jobs = 2;
    write_file("C:\\WORK\\fail.sh", "exit 3\n", base_time);
    load(
        "^make(a, @echo x > a-failing\r\n@sh fail.sh\r\n, 1) { }\r\n"
        "^make(b, @sh wait_for.sh a-failing\r\n@sleep 1\r\n@echo b finished\r\n, 1) { }\r\n"
        "^make(c, @echo c > c.txt\r\n, 1) { }\r\n");
    make();
    EXPECT_EQ(status().substr(status().size() - 22), "END *****   -> exit(3)") << status();
    EXPECT_EQ(last_exit_code, 3u);
    EXPECT_EQ(last_session_failed, 1);
    EXPECT_EQ(test_alarms(), std::vector<ULONG>{WA_ERROR});
    EXPECT_NE(results().find("b finished\n"), std::string::npos) << results();
    EXPECT_FALSE(std::filesystem::exists(host("C:\\WORK\\c.txt")))
        << "a job started after a failure";
    release_instance_lock();
}

// A command processor of the user's (COMSPEC) knows nothing of the slots'
// channel: each job then runs in a processor of its own, with its output on
// the job's pipe and its end the job's, and no channel reaches its commands.
TEST_F(ParallelTest, AnotherCommandProcessorRunsEachJobOnItsOwn) {
    use_stand_in_processor();
    build_jobs = 2;
    load(
        "^make(a, echo a ran\r\nenv | grep -c CMD_JOB_ || true\r\n, 1) { }\r\n"
        "^make(b, echo b ran\r\n, 1) { }\r\n"
        "^make(c, echo c ran\r\nexit 3\r\n, 1) { a; b; }\r\n");
    make();
    for (const char* line : {"a ran\n0\n", "b ran\n", "c ran\n"}) {
        EXPECT_NE(results().find(line), std::string::npos) << line << results();
    }
    EXPECT_EQ(status().substr(status().size() - 22), "END *****   -> exit(3)") << status();
    EXPECT_EQ(last_exit_code, 3u);
    release_instance_lock();
}

// While more processes are runnable than the load limit allows, one job
// runs at a time; once the machine is quiet again they run side by side.
TEST_F(ParallelTest, TheLoadLimitHoldsFurtherJobsBackWhileTheMachineIsBusy) {
    build_load_limit = 8;
    std::string load_file = host("C:\\WORK\\loadavg");
    test_set_load_file(load_file.c_str());
    const char* makefile =
        "^make(a, @sh mark.sh a\r\n, 1) { }\r\n^make(b, @sh mark.sh b\r\n, 1) { }\r\n"
        "^make(c, @sh mark.sh c\r\n, 1) { }\r\n^make(d, @sh mark.sh d\r\n, 1) { }\r\n";
    for (bool busy : {true, false}) {
        write_file("C:\\WORK\\loadavg",
                   busy ? "9.10 8.00 7.50 40/900 4321\n" : "0.10 0.20 0.30 1/900 4321\n",
                   base_time);
        std::filesystem::remove(host("C:\\WORK\\log"));
        load(makefile);
        make();
        EXPECT_EQ(status().substr(status().size() - 22), "END *****   -> exit(0)") << status();
        std::vector<std::string> lines = log_lines();
        ASSERT_EQ(lines.size(), 8u) << read_host_file(host("C:\\WORK\\log"));
        bool overlapped = false;
        for (size_t i = 0; i + 1 < lines.size(); i += 2) {
            overlapped = overlapped || lines[i].substr(0, 6) != "start " ||
                         lines[i + 1] != "end " + lines[i].substr(6);
        }
        EXPECT_EQ(overlapped, !busy) << read_host_file(host("C:\\WORK\\log"));
        release_instance_lock();
    }
    test_set_load_file(nullptr);
    build_load_limit = 0;
}

// Kept going, a failed rule holds back only the rules that depend on it:
// the others are built, every failed rule gets its Failed line in the order
// they failed, and the END code is the first failure's. So it is with jobs
// side by side and with the build that has no -J, which then runs its rules
// one at a time.
TEST_F(ParallelTest, KeptGoingEveryRuleBuildsThatNoFailedRuleHoldsBack) {
    write_file("C:\\WORK\\fail.sh", "exit $1\n", base_time);
    const char* makefile =
        "^make(a.txt, @sh fail.sh 3\r\n, 1) { }\r\n"
        "^make(b.txt, @echo b > b.txt\r\n, 1) { a.txt; }\r\n"
        "^make(c.txt, @echo c > c.txt\r\n, 1) { }\r\n"
        "^make(d.txt, @sleep 0.5\r\n@sh fail.sh 4\r\n, 1) { c.txt; }\r\n"
        "^make(e.txt, @echo e > e.txt\r\n, 1) { b.txt; }\r\n"
        "^make(f.txt, @echo f > f.txt\r\n, 1) { c.txt; }\r\n";
    keep_going = true;
    for (ULONG jobs : {2u, 0u}) {
        build_jobs = jobs;
        for (const char* name : {"b.txt", "c.txt", "e.txt", "f.txt"}) {
            std::filesystem::remove(host(std::string("C:\\WORK\\") + name));
        }
        load(makefile);
        make();
        std::string text = status();
        EXPECT_NE(text.find("Failed      -> a.txt\nFailed      -> d.txt\nEND *****   -> exit(3)"),
                  std::string::npos)
            << "with " << jobs << " jobs:\n"
            << text;
        EXPECT_EQ(last_exit_code, 3u);
        for (const char* name : {"c.txt", "f.txt"}) {
            EXPECT_TRUE(std::filesystem::exists(host(std::string("C:\\WORK\\") + name)))
                << name << " with " << jobs << " jobs";
        }
        for (const char* name : {"b.txt", "e.txt"}) {
            EXPECT_FALSE(std::filesystem::exists(host(std::string("C:\\WORK\\") + name)))
                << name << " with " << jobs << " jobs";
        }
        release_instance_lock();
    }
    keep_going = false;
}

// Each slot's command processor stays for the build and runs one job after
// another: six jobs on two slots start two processors, not six.
TEST_F(ParallelTest, EachSlotRunsItsJobsInOneProcessorForTheWholeBuild) {
    build_jobs = 2;
    std::string makefile;
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        makefile += std::string("^make(") + name + ".txt, @echo " + name + " > " + name +
                    ".txt\r\n, 1) { }\r\n";
    }
    load(makefile.c_str());
    size_t before = test_started_sessions().size();
    make();
    EXPECT_EQ(test_started_sessions().size() - before, 2u);
    EXPECT_EQ(status().substr(status().size() - 22), "END *****   -> exit(0)") << status();
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        EXPECT_EQ(read_host_file(host(std::string("C:\\WORK\\") + name + ".txt")),
                  std::string(name) + "\n");
    }
    release_instance_lock();
}

// A processor killed in the middle of a job fails that job with the
// processor's own end (128 + the signal), and the build does not wait for
// an answer that never comes. Kept going, the next job runs on a new
// processor in the same slot.
TEST_F(ParallelTest, AProcessorThatDiesMidJobFailsThatJob) {
    build_jobs = 1;
    write_file("C:\\WORK\\kill_cmd.sh", "kill -KILL $PPID\n", base_time);
    struct Case {
        bool keep_going;
        bool later_job_runs;
    };
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.keep_going ? "kept going" : "without -k");
        keep_going = c.keep_going;
        std::filesystem::remove(host("C:\\WORK\\b.txt"));
        load(
            "^make(a.txt, @sh kill_cmd.sh\r\n@echo a > a.txt\r\n, 1) { }\r\n"
            "^make(b.txt, @echo b > b.txt\r\n, 1) { }\r\n");
        make();
        std::string text = status();
        EXPECT_NE(text.find("Failed      -> a.txt\nEND *****   -> exit(137)"), std::string::npos)
            << text;
        EXPECT_EQ(last_exit_code, 137u);
        EXPECT_FALSE(std::filesystem::exists(host("C:\\WORK\\a.txt")));
        EXPECT_EQ(std::filesystem::exists(host("C:\\WORK\\b.txt")), c.later_job_runs);
        release_instance_lock();
    }
    keep_going = false;
}

// ESC while three jobs run ends all of them, and the END line follows once
// nothing of any of them runs.
TEST_F(ParallelTest, StoppingTheBuildEndsEveryRunningJob) {
    load(
        "^make(a, @echo a > started-a\r\n@sleep 60\r\n, 1) { }\r\n"
        "^make(b, @echo b > started-b\r\n@sleep 60\r\n, 1) { }\r\n"
        "^make(c, @echo c > started-c\r\n@sleep 60\r\n, 1) { }\r\n");
    stop_once_started({"C:\\WORK\\started-a", "C:\\WORK\\started-b", "C:\\WORK\\started-c"});
    EXPECT_EQ(status().substr(status().size() - 24), "END *****   -> exit(143)") << status();
    std::vector<StartedSession> sessions = test_started_sessions();
    ASSERT_GE(sessions.size(), 3u);
    for (size_t i = sessions.size() - 3; i < sessions.size(); ++i) {
        EXPECT_FALSE(process_group_has_members(static_cast<pid_t>(sessions[i].pid), 0))
            << "job " << i << " still runs";
    }
    release_instance_lock();
}

// A stop ends the processors of idle slots too: a has ended and its slot
// waits for a job that never comes while b runs; after the stop nothing of
// the build runs.
TEST_F(ParallelTest, StoppingTheBuildEndsTheProcessorsOfIdleSlotsToo) {
    build_jobs = 2;
    load(
        "^make(a, @echo a > done-a\r\n, 1) { }\r\n"
        "^make(b, @sh wait_for.sh done-a\r\n@echo b > started-b\r\n@sleep 60\r\n, 1) { }\r\n");
    size_t before = test_started_sessions().size();
    stop_once_started({"C:\\WORK\\started-b"});
    EXPECT_EQ(status().substr(status().size() - 24), "END *****   -> exit(143)") << status();
    std::vector<StartedSession> sessions = test_started_sessions();
    ASSERT_EQ(sessions.size() - before, 2u);
    for (size_t i = before; i < sessions.size(); ++i) {
        EXPECT_FALSE(process_group_has_members(static_cast<pid_t>(sessions[i].pid), 0))
            << "slot " << i - before << " still runs";
    }
    release_instance_lock();
}

// a starts first and prints at once, but ends after b: the pane gets b's
// block whole, headed by its echoed line, then a's whole.
TEST_F(ParallelTest, EachJobsOutputIsOneBlockInTheOrderTheJobsEnd) {
    load(
        "^make(a, @echo a1\r\n@sh wait_for.sh b-done\r\n@sleep 0.5\r\n@echo a2\r\n, 1) { }\r\n"
        "^make(b, echo b1\r\n@echo b2\r\n@echo > b-done\r\n, 1) { }\r\n");
    make();
    EXPECT_EQ(results(), "[C:\\WORK]echo b1\nb1\nb2\na1\na2\n");
    release_instance_lock();
}

// A job's NUL bytes show as U+FFFD with what follows them, and its colour
// sequences are left out, also one that its output begins with.
TEST_F(ParallelTest, AJobsOutputShowsItsNulsAndNoColourSequences) {
    write_file("C:\\WORK\\colour.sh", "printf '\\033[31merror: a\\000b\\033[m\\n'\n", base_time);
    load("^make(a, @sh colour.sh\r\n, 1) { }\r\n");
    make();
    EXPECT_EQ(results(),
              "error: a\xEF\xBF\xBD"
              "b\n");
    release_instance_lock();
}

// Each job runs on the drive and in the directory of the ^workpath before
// it, as the command file's lines before it set them.
TEST_F(ParallelTest, EachJobRunsWhereItsWorkpathSays) {
    make_directory("C:\\WORK\\ONE");
    make_directory("D:\\TWO");
    make_directory("C:\\WORK\\THREE");
    load(
        "^workpath(C:\\WORK\\ONE);\r\n^make(x, echo one > here.txt\r\n, 1) { }\r\n"
        "^workpath(D:\\TWO);\r\n^make(y, echo two > here.txt\r\n, 1) { }\r\n"
        "^workpath(C:\\WORK\\THREE);\r\n^make(z, echo three > here.txt\r\n, 1) { }\r\n");
    make();
    const std::string command_file_text = read_host_file(host("C:\\TMP\\TLVN~~~~.CMD"));
    EXPECT_EQ(command_file_text,
              "@cd C:\\WORK\\ONE\r\necho one > here.txt\r\n@D:\r\n@cd D:\\TWO\r\n"
              "echo two > here.txt\r\n@C:\r\n@cd C:\\WORK\\THREE\r\necho three > here.txt\r\n")
        << "the command file stays as the record of what ran";
    std::string shown = results();
    for (const char* line :
         {"[C:\\WORK\\ONE]echo one > here.txt\n", "[D:\\TWO]echo two > here.txt\n",
          "[C:\\WORK\\THREE]echo three > here.txt\n"}) {
        EXPECT_NE(shown.find(line), std::string::npos) << line << " in " << shown;
    }
    EXPECT_EQ(read_host_file(host("C:\\WORK\\ONE\\here.txt")).substr(0, 3), "one");
    EXPECT_EQ(read_host_file(host("D:\\TWO\\here.txt")).substr(0, 3), "two");
    EXPECT_EQ(read_host_file(host("C:\\WORK\\THREE\\here.txt")).substr(0, 5), "three");
    EXPECT_FALSE(std::filesystem::exists(host("C:\\TMP\\TLVNJ001.CMD")))
        << "the job command files are removed at the end";
    release_instance_lock();
}

// One makefile, built once in one session and once as jobs: the same
// command file and the same files.
TEST_F(ParallelTest, TheSameMakefileMakesTheSameFilesWithAndWithoutJobs) {
    write_file("C:\\WORK\\SRC\\a.c", "alpha\n", base_time);
    write_file("C:\\WORK\\SRC\\b.c", "beta\n", base_time);
    const std::string makefile =
        "^workpath(SRC);\r\n"
        "^make(a.o, @cat a.c > a.o\r\n, 0) { a.c; }\r\n"
        "^make(b.o, @cat b.c > b.o\r\n, 0) { b.c; }\r\n"
        "^out { @echo note> note.txt\r\n; }\r\n"
        "^make(lib.a, @cat a.o b.o > lib.a\r\n, 0) { a.o; b.o; }\r\n"
        "^make(prog, @cat lib.a note.txt > prog\r\n@cat prog\r\n, 0) { lib.a; }\r\n";
    const char* outputs[] = {"a.o", "b.o", "note.txt", "lib.a", "prog"};
    std::vector<std::string> built[2];
    std::string command_files[2];
    for (ULONG jobs : {0u, 4u}) {
        for (const char* name : outputs) {
            std::filesystem::remove(host(std::string("C:\\WORK\\SRC\\") + name));
        }
        build_jobs = jobs;
        reset_shell_record();
        load(makefile);
        make();
        int run = jobs == 0 ? 0 : 1;
        EXPECT_EQ(status().substr(status().size() - 22), "END *****   -> exit(0)") << status();
        command_files[run] = read_host_file(host("C:\\TMP\\TLVN~~~~.CMD"));
        for (const char* name : outputs) {
            built[run].push_back(read_host_file(host(std::string("C:\\WORK\\SRC\\") + name)));
        }
        release_instance_lock();
    }
    EXPECT_EQ(command_files[0], command_files[1]);
    EXPECT_EQ(built[0], built[1]);
    EXPECT_EQ(built[1][4].substr(0, 11), "alpha\nbeta\n");
}

// The most jobs whose "start" a log shows before their "end", at any one
// time, of those whose names begin with prefix.
size_t most_at_once(const std::vector<std::string>& lines, const std::string& prefix = "") {
    size_t running = 0;
    size_t most = 0;
    for (const std::string& line : lines) {
        if (line.rfind("start " + prefix, 0) == 0) {
            most = std::max(most, ++running);
        } else if (line.rfind("end " + prefix, 0) == 0 && running > 0) {
            --running;
        }
    }
    return most;
}

// A -J3 build serves its slots through an owner-only FIFO beside the command
// file, which MAKEFLAGS names in the form make reads; its own jobs beyond the
// first hold its tokens while they run: with all three running none is free,
// with one left alone two are. The FIFO is gone after the build.
TEST_F(ParallelTest, ABuildServesItsSlotsThroughAPrivateFifoThatMakeflagsNames) {
    build_jobs = 3;
    job_server_descriptors = false;  // the profile's Job Server "fifo"
    const std::string fifo = root + "/c/TMP/TLVJOBS.FIF";
    setenv("FIFO", fifo.c_str(), 1);
    // free.sh N NAME: how many of N tokens the FIFO gives within half a second.
    write_file("C:\\WORK\\free.sh",
               "timeout 0.5 dd if=\"$FIFO\" bs=1 count=$1 status=none | wc -c > $2\n", base_time);
    write_file("C:\\WORK\\flags.sh",
               "echo \"$MAKEFLAGS\" > flags\nstat -c '%a %F' \"$FIFO\" > mode\n", base_time);
    load(
        "^make(a, @sh flags.sh\r\n"
        "@sh wait_for.sh b-started\r\n@sh wait_for.sh c-started\r\n@sh free.sh 1 busy\r\n"
        "@echo > a-done\r\n, 1) { }\r\n"
        "^make(b, @echo > b-started\r\n@sh wait_for.sh a-done\r\n, 1) { }\r\n"
        "^make(c, @echo > c-started\r\n@sh wait_for.sh a-done\r\n, 1) { }\r\n"
        "^make(d, @sh free.sh 2 alone\r\n, 1) { a; b; c; }\r\n");
    make();
    unsetenv("FIFO");
    EXPECT_EQ(status().substr(status().size() - 22), "END *****   -> exit(0)") << status();
    EXPECT_EQ(read_host_file(host("C:\\WORK\\flags")), "-j3 --jobserver-auth=fifo:" + fifo + "\n");
    EXPECT_EQ(read_host_file(host("C:\\WORK\\mode")), "600 fifo\n");
    EXPECT_EQ(read_host_file(host("C:\\WORK\\busy")), "0\n");
    EXPECT_EQ(read_host_file(host("C:\\WORK\\alone")), "2\n");
    EXPECT_FALSE(std::filesystem::exists(fifo)) << "the FIFO was left behind";
    release_instance_lock();
    job_server_descriptors = true;
}

// In the descriptor form make 4.3, run by one job while another runs,
// shares the build's three slots: it runs two of its rules at once (its own
// slot and the one token left), never three.
TEST_F(ParallelTest, MakeRunByAJobSharesTheBuildsSlotsThroughAnInheritedDescriptor) {
    build_jobs = 3;  // serves through a descriptor, as by default
    write_file("C:\\WORK\\sub.mk",
               ".PHONY: all t1 t2 t3 t4\nall: t1 t2 t3 t4\n\t@touch sub.done\n"
               "t1 t2 t3 t4:\n\t@echo \"start $@\" >> log; sleep 0.3; echo \"end $@\" >> log\n",
               base_time);
    write_file("C:\\WORK\\other.sh",
               "echo start y >> log\nsh wait_for.sh sub.done\necho end y >> log\n", base_time);
    load("^make(x, @make -s -f sub.mk\r\n, 1) { }\r\n^make(y, @sh other.sh\r\n, 1) { }\r\n");
    make();
    EXPECT_EQ(status().substr(status().size() - 22), "END *****   -> exit(0)") << status();
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 10u) << read_host_file(host("C:\\WORK\\log"));
    EXPECT_EQ(most_at_once(lines, "t"), 2u) << read_host_file(host("C:\\WORK\\log"));
    EXPECT_EQ(most_at_once(lines), 3u) << read_host_file(host("C:\\WORK\\log"));
    release_instance_lock();
}

// A job server of the caller's, as make 4.4 names one (this machine's make
// offers only the descriptor form; ui's end-to-end tests run under it):
// a -J4 build takes its slots from the FIFO, one more job than the tokens
// it holds, and gives every token back. MAKEFLAGS reaches the commands as it
// came, and the build makes no FIFO of its own.
class JobServerClientTest : public ParallelTest {
protected:
    void SetUp() override {
        ParallelTest::SetUp();
        fifo = root + "/caller.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        callers_end = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(callers_end, 0);
    }
    void TearDown() override {
        unsetenv("MAKEFLAGS");
        adopt_inherited_job_server();
        close(callers_end);
        ParallelTest::TearDown();
    }
    void serve(const std::string& auth, const std::string& tokens) {
        ASSERT_EQ(write(callers_end, tokens.data(), tokens.size()),
                  static_cast<ssize_t>(tokens.size()));
        setenv("MAKEFLAGS", ("-j9 --jobserver-auth=" + auth).c_str(), 1);
        adopt_inherited_job_server();
    }
    std::string tokens_left() {
        char buffer[16];
        ssize_t got = read(callers_end, buffer, sizeof buffer);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
    }
    std::string fifo;
    int callers_end = -1;
};

TEST_F(JobServerClientTest, ABuildTakesItsSlotsFromTheCallersFifoAndGivesThemBack) {
    write_file("C:\\WORK\\flags.sh", "echo \"$MAKEFLAGS\" > flags\n", base_time);
    const char* makefile =
        "^make(a, @sh mark.sh a\r\n@sh flags.sh\r\n, 1) { }\r\n^make(b, @sh mark.sh b\r\n, 1) { "
        "}\r\n"
        "^make(c, @sh mark.sh c\r\n, 1) { }\r\n^make(d, @sh mark.sh d\r\n, 1) { }\r\n";
    for (const char* tokens : {"", "x", "xy"}) {
        SCOPED_TRACE(std::string("tokens: ") + tokens);
        serve("fifo:" + fifo, tokens);
        std::filesystem::remove(host("C:\\WORK\\log"));
        load(makefile);
        make();
        EXPECT_EQ(status().substr(status().size() - 22), "END *****   -> exit(0)") << status();
        std::vector<std::string> lines = log_lines();
        EXPECT_EQ(lines.size(), 8u) << read_host_file(host("C:\\WORK\\log"));
        EXPECT_LE(most_at_once(lines), std::strlen(tokens) + 1)
            << read_host_file(host("C:\\WORK\\log"));
        std::string left = tokens_left();
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, tokens) << "the tokens did not all come back";
        EXPECT_EQ(read_host_file(host("C:\\WORK\\flags")),
                  "-j9 --jobserver-auth=fifo:" + fifo + "\n");
        EXPECT_FALSE(std::filesystem::exists(root + "/c/TMP/TLVJOBS.FIF"));
        release_instance_lock();
    }
}

// A server that gives no token never holds the build past ESC, and the
// jobs the build could not start never start.
TEST_F(JobServerClientTest, WithoutATokenOneJobRunsAndEscStillEndsTheBuild) {
    serve("fifo:" + fifo, "");
    load(
        "^make(a, @echo > started-a\r\n@sleep 60\r\n, 1) { }\r\n"
        "^make(b, @echo > started-b\r\n@sleep 60\r\n, 1) { }\r\n");
    stop_once_started({"C:\\WORK\\started-a"});
    EXPECT_EQ(status().substr(status().size() - 24), "END *****   -> exit(143)") << status();
    EXPECT_FALSE(std::filesystem::exists(host("C:\\WORK\\started-b")));
    EXPECT_EQ(tokens_left(), "");
    release_instance_lock();
}

// A server that cannot be reached (a FIFO gone, descriptors not handed
// down) is named in the status pane, and the build serves its own slots.
TEST_F(JobServerClientTest, AServerThatCannotBeReachedIsNamedAndTheBuildRunsItsOwn) {
    job_server_descriptors = false;  // so that MAKEFLAGS names the build's own FIFO by path
    write_file("C:\\WORK\\flags.sh", "echo \"$MAKEFLAGS\" > flags\n", base_time);
    for (std::string auth : {"fifo:" + root + "/gone.fifo", std::string("997,998")}) {
        SCOPED_TRACE(auth);
        serve(auth, "");
        load("^make(a, @sh flags.sh\r\n, 1) { }\r\n^make(b, @echo b\r\n, 1) { }\r\n");
        make();
        EXPECT_NE(status().find("Jobs        -> the job server of MAKEFLAGS (" + auth +
                                ") cannot be reached: the build runs its own\n"),
                  std::string::npos)
            << status();
        EXPECT_EQ(status().substr(status().size() - 22), "END *****   -> exit(0)") << status();
        EXPECT_EQ(read_host_file(host("C:\\WORK\\flags")),
                  "-j4 --jobserver-auth=fifo:" + root + "/c/TMP/TLVJOBS.FIF\n");
        release_instance_lock();
    }
}

}  // namespace
#endif
