#include "platform/dos/wait_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

// The kernel waits on the word's own 32 bits.
static_assert(sizeof(std::atomic<ULONG>) == sizeof(ULONG) &&
              std::atomic<ULONG>::is_always_lock_free);

void sleep_while(std::atomic<ULONG>& word, ULONG value) {
    syscall(SYS_futex, reinterpret_cast<ULONG*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr,
            0);
}

void wake_all(std::atomic<ULONG>& word) {
    syscall(SYS_futex, reinterpret_cast<ULONG*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
            nullptr, 0);
}
