// Mutex semaphores. A named one ("\SEM32\...") is shared by every process of
// the user: it exists while some live process has it open, and a process that
// dies gives back its ownership and its opens. Ownership belongs to a thread;
// a thread may request a semaphore it owns again, and releases it as often.
#pragma once

#include "platform/dos/errors.h"
#include "platform/os2types.h"

using PHMTX = HMTX*;
using PPID = PID*;
using PTID = TID*;

constexpr ULONG DC_SEM_SHARED = 0x0001;
constexpr ULONG SEM_IMMEDIATE_RETURN = 0;
constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFFu;

// Creates the semaphore and opens it; owned by the calling thread when fState
// is TRUE. ERROR_DUPLICATE_NAME when a semaphore of that name exists,
// ERROR_INVALID_NAME when the name does not begin with "\SEM32\". A null name
// gives a semaphore of this process only.
APIRET DosCreateMutexSem(PCSZ pszName, PHMTX phmtx, ULONG flAttr, BOOL fState);
// Opens an existing named semaphore (by name, *phmtx 0) or the same handle
// again; a second open in this process answers the handle it already has.
// ERROR_SEM_NOT_FOUND when no process has it open.
APIRET DosOpenMutexSem(PCSZ pszName, PHMTX phmtx);
// Answers the owner and its request count; all 0 when nobody owns it. For an
// owner in another process the thread is 0 and the count 1.
APIRET DosQueryMutexSem(HMTX hmtx, PPID ppid, PTID ptid, PULONG pulCount);
// Takes ownership, waiting at most ulTimeout milliseconds; ERROR_TIMEOUT when
// the semaphore stays owned by another thread or process.
APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout);
// Gives one request back; ERROR_NOT_OWNER when the calling thread does not own it.
APIRET DosReleaseMutexSem(HMTX hmtx);
// Closes one open; ERROR_SEM_BUSY when that would close a semaphore still owned
// by a thread of this process.
APIRET DosCloseMutexSem(HMTX hmtx);

// An exclusive lock on the host file (created owner-only, never through a
// link, as open_private_file makes it), taken without waiting: fd receives
// the descriptor that holds it. The lock lasts while any copy of that
// descriptor is open, here or in a program that inherited it, and ends with
// the last of them, however its holders end. ERROR_TIMEOUT when another
// holds it; ERROR_ACCESS_DENIED when the file cannot be had.
APIRET lock_file_for_exclusive_use(const char* host, int& fd);
