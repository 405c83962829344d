// Waiting on a 32-bit word that the threads of this process share: a thread
// sleeps while the word holds a value, and another wakes the sleepers once it
// has changed it. The word is the whole state; no lock is taken.
#pragma once

#include <atomic>

#include "platform/os2types.h"

// Sleeps until woken while word holds value; returns at once when it holds
// another. It may also return without a wake, so the caller looks again.
void sleep_while(std::atomic<ULONG>& word, ULONG value);
// Wakes every thread that sleeps on word.
void wake_all(std::atomic<ULONG>& word);

// Tells the processor that the caller spins on a word another thread writes.
inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
