#include "platform/dos/wait_word.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/dos/testing/waiting_thread.h"

namespace {

TEST(WaitWord, AWordThatHoldsAnotherValueDoesNotWait) {
    std::atomic<ULONG> word{1};
    sleep_while(word, 0);  // would sleep for ever if it waited
    EXPECT_EQ(word.load(), 1u);
}

// Every sleeper wakes once the word has changed and wake_all is called, and
// each then sees the new value.
TEST(WaitWord, WakeAllWakesEverySleeper) {
    std::atomic<ULONG> word{0};
    constexpr int sleepers = 3;
    std::atomic<pid_t> tids[sleepers] = {};
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < sleepers; ++i) {
        threads.emplace_back([&, i] {
            tids[i] = static_cast<pid_t>(syscall(SYS_gettid));
            while (word.load() == 0) {
                sleep_while(word, 0);
            }
            woken.fetch_add(1);
        });
    }
    for (auto& tid : tids) {
        while (tid.load() == 0 || system_call_waited_in(tid.load()) != SYS_futex) {
            sched_yield();
        }
    }
    EXPECT_EQ(woken.load(), 0) << "a sleeper returned while the word held its value";
    word = 7;
    wake_all(word);
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(woken.load(), sleepers);
}

}  // namespace
