#include "make/make_driver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "language/diagnostics.h"
#include "language/shell.h"
#include "language/startup_flags.h"
#include "language/text_store.h"
#include "make/file_lookup.h"
#include "make/search_ahead.h"
#include "make/session_runner.h"
#include "make/session_targets.h"
#include "make/testing/fixture.h"
#include "platform/dos/semaphores.h"

namespace {

const std::string update_heading = "START ***** -> DuviReve ** MAKE UPDATE **\n";

using DriverTest = MakeTest;

// The lock is free for other processes, and this one holds no handle.
void expect_lock_given_back() {
    EXPECT_EQ(instance_lock, 0u);
    EXPECT_TRUE(lock_free_for_another_process()) << "another process cannot take the lock";
}

void expect_nothing_started() {
    EXPECT_FALSE(session_thread_active());
    EXPECT_EQ(shell_record().busy_begun, 0);
    EXPECT_TRUE(session_posts().empty());
}

TEST_F(DriverTest, AnEmptyImageReturnsAtOnce) {
    append_output(results_pane, "kept");
    run_make();
    EXPECT_EQ(results(), "kept");
    EXPECT_EQ(status(), "");
}

TEST_F(DriverTest, TestMakeAfterMakeAllShowsTheLinesAndWritesNothing) {
    write_file("C:\\WORK\\x.obj", "", base_time + 10);
    write_file("C:\\WORK\\x.c", "", base_time);
    load("^make(x.obj, cc x.c\r\n, 0) { x.c; }");
    append_output(results_pane, "old text");
    test_make = 1;
    make_all = 1;
    run_make();
    EXPECT_EQ(results(), "cc x.c\n");
    EXPECT_EQ(status(),
              "START ***** -> DuviReve ** Test ->MAKE NONE **\n"
              "Make        -> x.obj      ...make\n");
    EXPECT_FALSE(std::filesystem::exists(command_file()));
    expect_lock_given_back();
    expect_nothing_started();
}

TEST_F(DriverTest, EachMakeSeesTheStampsOfItsOwnStart) {
    write_file("C:\\WORK\\x.obj", "", base_time + 10);
    write_file("C:\\WORK\\x.c", "", base_time);
    load("^make(x.obj, cc x.c\r\n, 0) { x.c; }");
    test_make = 1;
    run_make();
    EXPECT_EQ(status(),
              "START ***** -> DuviReve ** Test ->MAKE NONE **\n"
              "Make        -> x.obj      ...is up to date\n");
    write_file("C:\\WORK\\x.c", "", base_time + 20);
    reset_shell_record();
    run_make();
    EXPECT_EQ(status(),
              "START ***** -> DuviReve ** Test ->MAKE NONE **\n"
              "Make        -> x.obj      ...make\n");
    // Outside a make the stamps are read afresh.
    write_file("C:\\WORK\\x.c", "", base_time + 30);
    ASSERT_TRUE(find_file("C:\\WORK\\x.c"));
    FileStamp later = find_result.stamp;
    write_file("C:\\WORK\\x.c", "", base_time + 40);
    ASSERT_TRUE(find_file("C:\\WORK\\x.c"));
    EXPECT_GT(find_result.stamp, later);
}

TEST_F(DriverTest, AStopInTheWalkClosesTheFileGivesTheLockBackAndStartsNothing) {
    write_file("C:\\WORK\\x.obj", "", base_time);
    load("^out { echo before\r\n; }\r\n^make(x.obj, cc, 0) { gone.c; }\r\n^out { echo after; }");
    run_make();
    EXPECT_EQ(status(), update_heading + "Make        -> x.obj" +
                            stop_line("C:\\WORK\\gone.c", "File Not Found"));
    EXPECT_EQ(make_aborted, 1);
    EXPECT_EQ(read_host_file(command_file()), "echo before\r\n");
    expect_lock_given_back();
    expect_nothing_started();
}

// A window stays open through many makes: each one, ended normally or by a
// STOP, gives back the entries and the names it added.
TEST_F(DriverTest, RepeatedMakesLeaveTheWorkAreaAndStringTableAsTheyFoundThem) {
    write_file("C:\\WORK\\x.obj", "", base_time + 10);
    write_file("C:\\WORK\\x.c", "", base_time);
    write_file("C:\\WORK\\y.obj", "", base_time + 10);
    const std::string rules =
        "^make(x.obj, cc x.c\r\n, 0) { x.c; }\r\n^make(y.obj, cc y.c\r\n, 0) { x.c; }\r\n";
    struct Case {
        const char* what;
        std::string makefile;
    };
    const Case cases[] = {
        {"up to date", rules},
        {"ended by a STOP", rules + "^make(z.obj, cc, 0) { gone.c; }\r\n"},
    };
    test_make = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.makefile);
        const ULONG entries = entry_count;
        const ULONG cursor = string_table.cursor;
        for (int make = 1; make <= 3; ++make) {
            reset_shell_record();
            run_make();
            EXPECT_NE(status().find("x.obj      ...is up to date"), std::string::npos) << status();
            EXPECT_EQ(entry_count, entries) << "after make " << make;
            EXPECT_EQ(string_table.cursor, cursor) << "after make " << make;
        }
    }
}

TEST_F(DriverTest, ALockHeldByAnotherProcessStopsTheMakeAndLeavesTheFileAlone) {
    write_file("C:\\TMP\\TLVN~~~~.CMD", "earlier build\r\n", base_time);
    load("^make(x.obj, cc, 1) { }");
    int holder = hold_lock_in_child();
    ASSERT_GT(holder, 0);
    run_make();
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    EXPECT_EQ(status(),
              stop_line("MakeFilename", "Mutual Exclusion lockout, Please try later rq = 1"));
    EXPECT_EQ(read_host_file(command_file()), "earlier build\r\n");
    EXPECT_EQ(instance_lock, 0u) << "the handle opened for the attempt is closed";
    expect_nothing_started();
}

TEST_F(DriverTest, AHolderThatWasKilledDoesNotBlockTheNextMake) {
    use_stand_in_processor();
    load("^out { true; }");
    int holder = hold_lock_in_child();
    ASSERT_GT(holder, 0);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    run_make();
    finish_session();
    EXPECT_EQ(status(), update_heading + "Starting Make Session...\nEND *****   -> exit(0)");
    release_instance_lock();
    expect_lock_given_back();
}

struct CommandFileCase {
    const char* what;
    const char* tmp;      // null: unset; "=" prefix: a path below the test's root
    const char* prepare;  // what stands at the command file's place (see below), or ""
    std::string stop_text;
};

// The command file is never opened through a symbolic link, never waited for
// (a FIFO with no reader would hold the make and the lock for ever), and an
// existing one that is not a regular file of this user with one name only is
// not written to.
TEST_F(DriverTest, ACommandFileThatCannotBeHadIsAStop) {
    const std::string long_tmp = "C:\\" + std::string(244, 't');
    const std::string cannot_create = "Cannot create Command File C:\\TMP\\TLVN~~~~.CMD";
    const CommandFileCase cases[] = {
        {"TMP too long", long_tmp.c_str(), "",
         "Environment String TMP too long for the Command File name"},
        {"TMP missing", "C:\\NOWHERE", "", "Cannot create Command File C:\\NOWHERE\\TLVN~~~~.CMD"},
        {"a symbolic link", "C:\\TMP", "link", cannot_create},
        {"a directory", "C:\\TMP", "dir", cannot_create},
        {"a FIFO nobody reads", "C:\\TMP", "fifo", cannot_create},
        {"a FIFO that is read", "C:\\TMP", "read fifo", cannot_create},
        {"a second name of another file", "C:\\TMP", "hard link", cannot_create},
        {"another user's file", "C:\\TMP", "foreign", cannot_create},
    };
    write_file("C:\\WORK\\precious", "keep me", base_time);
    for (const CommandFileCase& c : cases) {
        std::filesystem::remove_all(command_file());
        const std::string prepare = c.prepare;
        int reader = -1;
        if (prepare == "link") {
            ASSERT_EQ(symlink(host("C:\\WORK\\precious").c_str(), command_file().c_str()), 0);
        } else if (prepare == "dir") {
            std::filesystem::create_directory(command_file());
        } else if (prepare == "fifo" || prepare == "read fifo") {
            ASSERT_EQ(mkfifo(command_file().c_str(), 0600), 0);
            if (prepare == "read fifo") {
                reader = open(command_file().c_str(), O_RDONLY | O_NONBLOCK);
                ASSERT_GE(reader, 0);
            }
        } else if (prepare == "hard link") {
            ASSERT_EQ(link(host("C:\\WORK\\precious").c_str(), command_file().c_str()), 0);
        } else if (prepare == "foreign") {
            if (geteuid() != 0) {
                continue;  // only root can give a file to another user
            }
            write_file("C:\\TMP\\TLVN~~~~.CMD", "keep me", base_time);
            ASSERT_EQ(chown(command_file().c_str(), 4242, 4242), 0);
        }
        if (c.tmp == nullptr) {
            unsetenv("TMP");
        } else {
            setenv("TMP", c.tmp, 1);
        }
        load("^make(x.obj, cc, 1) { }");
        run_make();
        EXPECT_EQ(status(), stop_line("MakeFilename", c.stop_text)) << c.what;
        EXPECT_EQ(read_host_file(host("C:\\WORK\\precious")), "keep me") << c.what;
        if (prepare == "foreign") {
            EXPECT_EQ(read_host_file(command_file()), "keep me") << c.what;
        }
        if (reader >= 0) {
            char byte = 0;
            EXPECT_EQ(read(reader, &byte, 1), 0) << c.what << ": something was written";
            close(reader);
        }
        EXPECT_EQ(instance_lock, 0u) << c.what;
        expect_nothing_started();
    }
    expect_lock_given_back();
}

// Without TMP the command file goes to TMPDIR, or else to /tmp; where others
// may write there, into a directory of this user's own inside it, made on
// demand with mode 0700. One that others could have made or may enter is
// never used.
TEST_F(DriverTest, WithoutTmpTheCommandFileGoesToTmpdirOrAPrivateDirectory) {
    const std::string shared = root + "/shared";
    const std::string mine = root + "/mine";
    const std::string own_name = "talven-" + std::to_string(geteuid());
    const std::string own = shared + "/" + own_name;
    std::filesystem::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    std::filesystem::create_directory(mine);
    ASSERT_EQ(chmod(mine.c_str(), 0700), 0);
    struct TemporaryCase {
        const char* what;
        const char* tmp;        // null: unset
        std::string tmpdir;     // "": unset
        const char* prepare;    // what stands at the private directory's place: "", "link", "open"
        std::string directory;  // where the command file goes, as named; "" for a STOP
    };
    const std::string not_private = "Directory not private to you: " + own;
    const TemporaryCase cases[] = {
        {"TMPDIR names a directory of the user's", nullptr, mine, "", mine},
        {"TMP empty, TMPDIR names a shared directory", "", shared, "", own},
        {"TMPDIR with a slash at its end", nullptr, shared + "/", "", own},
        {"the private directory exists", nullptr, shared, "", own},
        {"the private directory is a symbolic link", nullptr, shared, "link", ""},
        {"the private directory is open to others", nullptr, shared, "open", ""},
        {"neither TMP nor TMPDIR", nullptr, "", "", "/tmp/" + own_name},
    };
#ifdef TALVEN_CMD_PATH
    setenv("COMSPEC", TALVEN_CMD_PATH, 1);
#endif
    for (const TemporaryCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string prepare = c.prepare;
        if (prepare == "link") {
            std::filesystem::remove_all(own);
            ASSERT_EQ(symlink(mine.c_str(), own.c_str()), 0);
        } else if (prepare == "open") {
            std::filesystem::remove_all(own);
            ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
        }
        if (c.tmp == nullptr) {
            unsetenv("TMP");
        } else {
            setenv("TMP", c.tmp, 1);
        }
        if (c.tmpdir.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", c.tmpdir.c_str(), 1);
        }
        load("^make(x.obj, echo made\r\n, 1) { }");
        run_make();
        finish_session();
        if (c.directory.empty()) {
            EXPECT_EQ(status(), stop_line("MakeFilename", not_private));
            EXPECT_FALSE(std::filesystem::exists(mine + "/TLVN~~~~.CMD"));
            EXPECT_EQ(instance_lock, 0u);
            expect_nothing_started();
            continue;
        }
        EXPECT_EQ(std::string(command_file_name), c.directory + "\\TLVN~~~~.CMD");
        EXPECT_EQ(read_host_file(c.directory + "/TLVN~~~~.CMD"), "echo made\r\n");
        struct stat directory_status;
        ASSERT_EQ(lstat(c.directory.c_str(), &directory_status), 0);
        EXPECT_TRUE(S_ISDIR(directory_status.st_mode));
        if (c.directory != mine) {
            EXPECT_EQ(directory_status.st_mode & 0777, 0700u);
            EXPECT_EQ(directory_status.st_uid, geteuid());
        }
        release_instance_lock();
        std::filesystem::remove(mine + "/TLVN~~~~.CMD");
        reset_shell_record();
        clear_session_posts();
    }
    unsetenv("TMPDIR");
}

TEST_F(DriverTest, TheCommandFileIsOwnerOnlyWithCrLfLineEnds) {
    use_stand_in_processor();
    write_file("C:\\WORK\\SRC\\one.c", "", base_time);
    load(
        "^workpath(D:\\OUT);\r\n"
        "^out { echo first\r\n; }\r\n"
        "^make(one.obj, echo $*.c\r\necho done\r\n, 0) { C:\\WORK\\SRC\\one.c; }\r\n");
    make_directory("D:\\OUT");
    // An existing command file that others could read is made owner-only
    // before the make writes into it.
    write_file("C:\\TMP\\TLVN~~~~.CMD", "earlier build\r\n", base_time);
    ASSERT_EQ(chmod(command_file().c_str(), 0666), 0);
    run_make();
    finish_session();
    EXPECT_EQ(read_host_file(command_file()),
              "@D:\r\n@cd D:\\OUT\r\necho first\r\necho C:\\WORK\\SRC\\one.c\r\necho done\r\n");
    struct stat status_of_file;
    ASSERT_EQ(stat(command_file().c_str(), &status_of_file), 0);
    EXPECT_EQ(status_of_file.st_mode & 0777, 0600u);
    release_instance_lock();
}

// The client is told that a session ended (and then gives the lock back and
// may start the next make, as watch mode does) only once the session's
// thread no longer counts as running, whether the build ran or its start
// failed: a make started then must not find the old session still there.
TEST_F(DriverTest, TheClientIsToldOfTheEndOnlyOnceTheSessionThreadIsGone) {
    for (bool starts : {true, false}) {
        use_stand_in_processor();
        if (!starts) {
            setenv("COMSPEC", (root + "/no-such-processor").c_str(), 1);
        }
        load("^make(x.obj, echo made\r\n, 1) { }");
        run_make();
        finish_session();
        std::vector<SessionPost> ends;
        for (const SessionPost& post : session_posts()) {
            if (post.target == 1 && post.msg == WM_USER + 1) {
                ends.push_back(post);
            }
        }
        ASSERT_EQ(ends.size(), 1u) << (starts ? "ran" : "could not start");
        EXPECT_FALSE(ends[0].thread_running) << (starts ? "ran" : "could not start");
        EXPECT_EQ(last_session_end.load(), starts ? SessionEnd::ran : SessionEnd::not_started);
        release_instance_lock();
        reset_shell_record();
        clear_session_posts();
    }
}

// A small file system of its own at a directory, for as long as the object
// lives; mounted is false (and why tells the reason) where this process may
// not mount one.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& directory, const char* size) : directory_(directory) {
        std::string options = std::string("size=") + size + ",mode=0700";
        if (geteuid() != 0) {
            why = "mounting a small tmpfs as TMP needs root";
        } else if (mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why = std::string("mounting a small tmpfs as TMP failed: ") + std::strerror(errno);
        } else {
            mounted = true;
        }
    }
    ~SmallFileSystem() {
        if (mounted) {
            umount2(directory_.c_str(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted = false;
    std::string why;

private:
    std::string directory_;
};

// A disk that fills while the command file is written, in the walk or only
// when its last buffered text goes out at the close: a STOP, no command file
// left behind, and nothing run. The makefile's last command would otherwise
// run cut short, as rm -rf D:\KEEP instead of rm -rf D:\KEEP\SUB\OLD.
TEST_F(DriverTest, ACommandFileTheDiskCannotHoldIsAStopAndNothingRuns) {
#ifdef TALVEN_CMD_PATH
    setenv("COMSPEC", TALVEN_CMD_PATH, 1);
#endif
    struct DiskCase {
        const char* what;
        const char* size;
        size_t taken;   // bytes a file already holds there
        size_t before;  // length of the line before the rm, with its CR LF
        size_t after;   // length of the line after it; 0 for none
    };
    // The first case fills the disk where the rm's path passes D:\KEEP, and
    // the line after it goes out while the walk runs; in the second the
    // whole text stays in the stream's buffer until the close.
    const DiskCase cases[] = {
        {"the disk fills during the walk", "32k", 0, 32768 - std::strlen("rm -rf D:\\KEEP"), 16384},
        {"the disk fills at the close", "16k", 12288, 6000, 0},
    };
    auto rem_line = [](size_t length) { return "@rem " + std::string(length - 7, 'x'); };
    const std::string tmp = host("C:\\TMP");
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.what);
        SmallFileSystem disk(tmp, c.size);
        if (!disk.mounted) {
            GTEST_SKIP() << disk.why;
        }
        make_directory("D:\\KEEP\\SUB\\OLD");
        std::ofstream(tmp + "/filler", std::ios::binary) << std::string(c.taken, 'f');
        std::string text = rem_line(c.before) + "\r\nrm -rf D:\\KEEP\\SUB\\OLD\r\n";
        if (c.after > 0) {
            text += rem_line(c.after) + "\r\n";
        }
        load("^out { " + text + "; }");
        run_make();
        finish_session();
        EXPECT_EQ(status(), update_heading + stop_line("MakeFilename",
                                                       "Cannot write Command File "
                                                       "C:\\TMP\\TLVN~~~~.CMD (No space left on "
                                                       "device)"));
        EXPECT_EQ(make_aborted, 1);
        EXPECT_FALSE(std::filesystem::exists(command_file())) << "the cut file is left";
        EXPECT_TRUE(std::filesystem::exists(host("D:\\KEEP\\SUB\\OLD")));
        expect_nothing_started();
        expect_lock_given_back();
        reset_shell_record();
    }
}

// A NUL in a text bound for the command file would end that text early: the
// command would lose what follows it (rm -rf D:\KEEP<NUL>\SUB becoming rm -rf
// D:\KEEP). Wherever it comes from, it is a STOP that shows its column, in
// Test Make too, and nothing runs.
TEST_F(DriverTest, ANulInACommandIsAStopWithItsColumn) {
#ifdef TALVEN_CMD_PATH
    setenv("COMSPEC", TALVEN_CMD_PATH, 1);
#endif
    const std::string nul(1, '\0');
    struct NulCase {
        const char* what;
        std::string makefile;
        std::string stop_text;
    };
    const NulCase cases[] = {
        {"in a rule's command", "^make(x.obj, rm -rf D:\\KEEP" + nul + "\\SUB\r\n, 1) { }",
         "column 15: rm -rf D:\\KEEP"},
        {"in a variable's value",
         "^vars { DIR = D:\\KEEP" + nul + "\\SUB; }\r\n^out { echo one\r\nrm -rf $DIR; }",
         "column 15: rm -rf D:\\KEEP"},
        {"in a quoted string", "^out { \"rm -rf D:\\KEEP" + nul + "\\SUB\"; }",
         "column 15: rm -rf D:\\KEEP"},
        {"in a work path", "^workpath(D:\\KEEP" + nul + "\\SUB);", "column 8: D:\\KEEP"},
    };
    make_directory("D:\\KEEP\\SUB");
    for (const NulCase& c : cases) {
        for (int test_mode = 0; test_mode < 2; ++test_mode) {
            SCOPED_TRACE(std::string(c.what) + (test_mode ? " in Test Make" : ""));
            std::filesystem::remove(command_file());
            load(c.makefile);
            test_make = test_mode;
            run_make();
            finish_session();
            const std::string heading =
                test_mode ? "START ***** -> DuviReve ** Test ->MAKE NONE **\n" : update_heading;
            const std::string make_line =
                c.makefile.rfind("^make", 0) == 0 ? "Make        -> x.obj" : "";
            EXPECT_EQ(status(),
                      heading + make_line + stop_line("NUL Character in Command", c.stop_text));
            EXPECT_EQ(results().find("KEEP"), std::string::npos) << results();
            EXPECT_TRUE(std::filesystem::exists(host("D:\\KEEP\\SUB")));
            expect_nothing_started();
            expect_lock_given_back();
        }
    }
    test_make = 0;
}

TEST_F(DriverTest, ALockThatCannotBeCreatedIsAStopWithItsCode) {
    // The semaphores' directory cannot be made below a plain file.
    write_file("C:\\RUN", "", base_time);
    setenv("XDG_RUNTIME_DIR", host("C:\\RUN").c_str(), 1);
    load("^make(x.obj, cc, 1) { }");
    run_make();
    const std::string head = "\nSTOP - MakeFilename-> Mutual Exclusion Error rc = ";
    EXPECT_EQ(status().substr(0, head.size()), head);
    EXPECT_NE(status().substr(head.size(), 1), "0");
    EXPECT_EQ(instance_lock, 0u);
    EXPECT_FALSE(std::filesystem::exists(command_file()));
    expect_nothing_started();
}

// The same makefile, made with and without the searches ahead of the walk:
// work paths, references, a rule rebuilt by an earlier one and a missing
// dependency give the same lines and commands either way.
TEST_F(DriverTest, SearchingAheadChangesNothingTheMakeShows) {
    write_file("C:\\WORK\\SRC\\a.c", "", base_time + 20);
    write_file("C:\\WORK\\SRC\\a.obj", "", base_time + 10);
    write_file("C:\\WORK\\SRC\\b.c", "", base_time);
    write_file("C:\\WORK\\SRC\\b.obj", "", base_time + 10);
    write_file("C:\\WORK\\SRC\\c.h", "", base_time);
    write_file("C:\\WORK\\app.exe", "", base_time + 10);
    const std::string makefile =
        "^vars { H = c.h; }\r\n"
        "^workpath(SRC);\r\n"
        "^make(a.obj, cc a.c\r\n, 0) { a.c; $H; }\r\n"
        "^make(b.obj, cc b.c\r\n, 0) { b.c; $H; }\r\n"
        "^workpath(C:\\WORK);\r\n"
        "^make(app.exe, link\r\n, 0) { SRC\\a.obj; SRC\\B.OBJ; }\r\n"
        "^make(app.exe, never\r\n, 0) { gone.c; }\r\n";
    test_make = 1;
    std::string shown[2];
    for (int ahead = 0; ahead < 2; ++ahead) {
        test_set_search_ahead(ahead == 1);
        load(makefile);
        run_make();
        shown[ahead] = status() + "|" + results();
    }
    test_set_search_ahead(true);
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(shown[0],
              "START ***** -> DuviReve ** Test ->MAKE NONE **\n"
              "Directory   -> C:\\WORK\\SRC\n"
              "Make        -> a.obj      ...make\n"
              "Make        -> b.obj      ...is up to date\n"
              "Directory   -> C:\\WORK\n"
              "Make        -> app.exe      ...make\n"
              "Make        -> app.exe" +
                  stop_line("C:\\WORK\\gone.c", "File Not Found") +
                  "|@cd C:\\WORK\\SRC\ncc a.c\n@cd C:\\WORK\nlink\n");
}

}  // namespace
