#include "platform/dos/semaphores.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/dos/testing/scratch.h"

namespace {

constexpr const char* lock_name = "\\SEM32\\TLVN\\TLVN.SEM";

struct Count {
    APIRET rc;
    PID pid;
    TID tid;
    ULONG count;
};

Count query(HMTX handle) {
    // Starts at zero, so a field the call leaves alone reads as 0; rc is kept beside the figures.
    Count c{};
    c.rc = DosQueryMutexSem(handle, &c.pid, &c.tid, &c.count);
    return c;
}

// A child process that runs one step at a time: it waits for a byte from the
// parent before each step and answers with one byte when the step is done.
class Child {
public:
    // The child stays in this constructor until it exits. Variables that steps captures by
    // reference are the child's own copies after the fork, so a handle stored there never reaches
    // the parent.
    template <typename Steps>
    explicit Child(Steps steps) {
        int down[2];
        int up[2];
        EXPECT_EQ(pipe(down), 0);
        EXPECT_EQ(pipe(up), 0);
        pid_ = fork();
        if (pid_ == 0) {
            // While the child held its own copy of this write end, its read could never see end of
            // file after the parent closes or dies.
            close(down[1]);
            close(up[0]);
            char step = 0;
            while (read(down[0], &step, 1) == 1) {
                char answer = steps(step) ? 'y' : 'n';
                if (write(up[1], &answer, 1) != 1) {
                    break;
                }
            }
            // Leaves without unwinding or exit handlers, so the forked copies of the fixture and
            // test runner are not torn down a second time.
            _exit(0);
        }
        // With only the child holding the answer pipe's write end, its death ends a pending read
        // here and run() gives false instead of hanging.
        close(down[0]);
        close(up[1]);
        to_child_ = down[1];
        from_child_ = up[0];
    }
    ~Child() {
        // Skips a failed fork and a child already reaped by kill_hard(); kill(-1) would signal
        // every process this user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(to_child_);
        close(from_child_);
    }
    // Runs a step in the child; true when it succeeded there.
    bool run(char step) {
        char answer = 0;
        return write(to_child_, &step, 1) == 1 && read(from_child_, &answer, 1) == 1 &&
               answer == 'y';
    }
    // Starts a step without waiting for its answer.
    void start(char step) { EXPECT_EQ(write(to_child_, &step, 1), 1); }
    // Must follow each start() before the next run(), which would otherwise take the earlier
    // step's answer for its own.
    bool answer() {
        char c = 0;
        return read(from_child_, &c, 1) == 1 && c == 'y';
    }
    // Waits until the child is really gone, so the checks that follow see the state after its
    // death.
    void kill_hard() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
};

// The semaphores' files live in the scratch tree's runtime directory.
class Semaphores : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_RUNTIME_DIR", tree.path().c_str(), 1); }
    ScratchTree tree;
};

TEST_F(Semaphores, OwnershipIsCountedPerThread) {
    HMTX handle = 0;
    ASSERT_EQ(DosCreateMutexSem(lock_name, &handle, 0, FALSE), NO_ERROR);
    EXPECT_EQ(query(handle).count, 0u);
    ASSERT_EQ(DosRequestMutexSem(handle, SEM_IMMEDIATE_RETURN), NO_ERROR);
    ASSERT_EQ(DosRequestMutexSem(handle, SEM_IMMEDIATE_RETURN), NO_ERROR);
    Count held = query(handle);
    EXPECT_EQ(held.count, 2u);
    EXPECT_EQ(held.pid, static_cast<PID>(getpid()));
    EXPECT_EQ(held.tid, static_cast<TID>(gettid()));

    APIRET other_release = NO_ERROR;
    APIRET other_request = NO_ERROR;
    // Runs while the main thread holds two requests; join() completes before the results are read.
    std::thread other([&] {
        other_release = DosReleaseMutexSem(handle);
        other_request = DosRequestMutexSem(handle, SEM_IMMEDIATE_RETURN);
    });
    other.join();
    EXPECT_EQ(other_release, ERROR_NOT_OWNER);
    EXPECT_EQ(other_request, ERROR_TIMEOUT);

    // The count is still 2, so the close is refused; the close that succeeds after both releases
    // shows that the refusal did not use up the open.
    EXPECT_EQ(DosCloseMutexSem(handle), ERROR_SEM_BUSY);
    EXPECT_EQ(DosReleaseMutexSem(handle), NO_ERROR);
    EXPECT_EQ(query(handle).count, 1u);
    EXPECT_EQ(DosReleaseMutexSem(handle), NO_ERROR);
    EXPECT_EQ(query(handle).count, 0u);
    EXPECT_EQ(DosReleaseMutexSem(handle), ERROR_NOT_OWNER);
    EXPECT_EQ(DosCloseMutexSem(handle), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(handle), ERROR_INVALID_HANDLE);
}

TEST_F(Semaphores, NamesCompareWithoutCaseAndOpensShareTheHandle) {
    HMTX handle = 0;
    ASSERT_EQ(DosCreateMutexSem(lock_name, &handle, 0, FALSE), NO_ERROR);
    HMTX again = 0;
    EXPECT_EQ(DosCreateMutexSem("\\sem32\\tlvn\\tlvn.sem", &again, 0, FALSE), ERROR_DUPLICATE_NAME);
    ASSERT_EQ(DosOpenMutexSem("\\sem32\\tlvn\\tlvn.sem", &again), NO_ERROR);
    EXPECT_EQ(again, handle);
    ASSERT_EQ(DosRequestMutexSem(handle, SEM_IMMEDIATE_RETURN), NO_ERROR);
    // Two opens exist, so this close is allowed although the semaphore is owned; only the last one
    // is subject to the busy check.
    EXPECT_EQ(DosCloseMutexSem(again), NO_ERROR) << "another open remains";
    EXPECT_EQ(query(handle).count, 1u);
    EXPECT_EQ(DosReleaseMutexSem(handle), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(handle), NO_ERROR);
    HMTX gone = 0;
    EXPECT_EQ(DosOpenMutexSem(lock_name, &gone), ERROR_SEM_NOT_FOUND)
        << "the last close removes it";
    EXPECT_EQ(DosCreateMutexSem(lock_name, &gone, 0, FALSE), NO_ERROR);
}

TEST_F(Semaphores, BadNamesAreRejected) {
    // 7 characters of prefix and 260 more, 267 in all.
    const std::string too_long = "\\SEM32\\" + std::string(260, 'x');
    for (const char* name :
         {"SEM32\\X", "\\SEM32\\", "\\QUEUES\\X", "\\SEM32\\a\nb", too_long.c_str()}) {
        HMTX handle = 0;
        EXPECT_EQ(DosCreateMutexSem(name, &handle, 0, FALSE), ERROR_INVALID_NAME) << name;
        EXPECT_EQ(DosOpenMutexSem(name, &handle), ERROR_INVALID_NAME) << name;
    }
    HMTX handle = 0;
    EXPECT_EQ(DosOpenMutexSem("\\SEM32\\NEVER", &handle), ERROR_SEM_NOT_FOUND);
}

TEST_F(Semaphores, AnotherProcessHoldsTheLockUntilItDies) {
    HMTX child_handle = 0;
    Child child([&](char step) {
        if (step == 'c') {
            return DosCreateMutexSem(lock_name, &child_handle, 0, FALSE) == NO_ERROR;
        }
        return DosRequestMutexSem(child_handle, SEM_IMMEDIATE_RETURN) == NO_ERROR;
    });
    ASSERT_TRUE(child.run('c'));
    ASSERT_TRUE(child.run('r'));

    HMTX handle = 0;
    EXPECT_EQ(DosCreateMutexSem(lock_name, &handle, 0, FALSE), ERROR_DUPLICATE_NAME);
    ASSERT_EQ(DosOpenMutexSem(lock_name, &handle), NO_ERROR);
    Count held = query(handle);
    EXPECT_EQ(held.count, 1u);
    EXPECT_EQ(held.pid, static_cast<PID>(child.pid()));
    EXPECT_EQ(DosRequestMutexSem(handle, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);

    // The parent's own open keeps the semaphore in existence, so only the ownership goes with the
    // child.
    child.kill_hard();
    EXPECT_EQ(query(handle).count, 0u);
    EXPECT_EQ(DosRequestMutexSem(handle, SEM_IMMEDIATE_RETURN), NO_ERROR);
    EXPECT_EQ(DosReleaseMutexSem(handle), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(handle), NO_ERROR);
}

TEST_F(Semaphores, AKilledOpenerLeavesNoSemaphoreBehind) {
    HMTX child_handle = 0;
    Child child(
        [&](char) { return DosCreateMutexSem(lock_name, &child_handle, 0, FALSE) == NO_ERROR; });
    ASSERT_TRUE(child.run('c'));
    HMTX handle = 0;
    // The refused create opens nothing here, so the child's open is the only one and the name is
    // free once it dies.
    EXPECT_EQ(DosCreateMutexSem(lock_name, &handle, 0, FALSE), ERROR_DUPLICATE_NAME);
    child.kill_hard();
    EXPECT_EQ(DosCreateMutexSem(lock_name, &handle, 0, FALSE), NO_ERROR);
}

TEST_F(Semaphores, AWaitingRequestTakesTheLockWhenTheOtherProcessReleasesIt) {
    HMTX child_handle = 0;
    Child child([&](char step) {
        switch (step) {
            case 'c':
                return DosCreateMutexSem(lock_name, &child_handle, 0, TRUE) == NO_ERROR;
            default:
                return DosReleaseMutexSem(child_handle) == NO_ERROR;
        }
    });
    ASSERT_TRUE(child.run('c'));
    HMTX handle = 0;
    ASSERT_EQ(DosOpenMutexSem(lock_name, &handle), NO_ERROR);
    EXPECT_EQ(query(handle).count, 1u) << "created owned";
    // run() would return only after the release, leaving nothing to wait for. With start() the
    // request may come before or after the release, and must succeed either way.
    child.start('x');
    EXPECT_EQ(DosRequestMutexSem(handle, SEM_INDEFINITE_WAIT), NO_ERROR);
    EXPECT_TRUE(child.answer());
    // A foreign owner would show thread 0, so this proves that ownership moved to the calling
    // thread.
    EXPECT_EQ(query(handle).tid, static_cast<TID>(gettid()));
}

// A file lock is held for as long as any copy of its descriptor is open: a
// program that inherited it holds it after the one that took it is gone,
// and its end gives it back. A link at the lock's place is never followed.
TEST_F(Semaphores, AFileLockLastsWhileAnyCopyOfItsDescriptorIsOpen) {
    const std::string lock = tree.path("TLVN~~~~.LCK");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        // Takes the lock, hands its descriptor to a program and ends.
        int fd = -1;
        if (lock_file_for_exclusive_use(lock.c_str(), fd) != NO_ERROR) {
            _exit(1);
        }
        fcntl(fd, F_SETFD, 0);
        pid_t program = fork();
        if (program == 0) {
            dup2(ready[1], 1);
            execl("/bin/sh", "sh", "-c", "echo $$; exec sleep 30", static_cast<char*>(nullptr));
            _exit(127);
        }
        _exit(program > 0 ? 0 : 1);
    }
    close(ready[1]);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    char text[32] = {};
    ASSERT_GT(read(ready[0], text, sizeof text - 1), 0);
    close(ready[0]);
    pid_t program = static_cast<pid_t>(std::atoi(text));
    ASSERT_GT(program, 0);

    int fd = -1;
    EXPECT_EQ(lock_file_for_exclusive_use(lock.c_str(), fd), ERROR_TIMEOUT);
    EXPECT_EQ(fd, -1);
    kill(program, SIGKILL);
    // The program is no child of this process: its end shows as the lock's.
    APIRET rc = ERROR_TIMEOUT;
    for (int tries = 0; tries < 2000 && rc == ERROR_TIMEOUT; ++tries) {
        rc = lock_file_for_exclusive_use(lock.c_str(), fd);
        if (rc == ERROR_TIMEOUT) {
            usleep(1000);
        }
    }
    ASSERT_EQ(rc, NO_ERROR);
    close(fd);

    const std::string elsewhere = tree.path("elsewhere");
    tree.write("elsewhere", "keep");
    ASSERT_EQ(unlink(lock.c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), lock.c_str()), 0);
    EXPECT_EQ(lock_file_for_exclusive_use(lock.c_str(), fd), ERROR_ACCESS_DENIED);
    EXPECT_EQ(tree.read("elsewhere"), "keep");
}

}  // namespace
