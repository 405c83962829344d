// Queues: named FIFO queues of this process ("\QUEUES\..."), used for the
// end notices of sessions. An element's data is memory from DosAllocMem that
// the reader frees with DosFreeMem once it has read it.
#pragma once

#include "platform/dos/errors.h"
#include "platform/os2types.h"

using PHQUEUE = HQUEUE*;
using HEV = LHANDLE;

constexpr ULONG QUE_FIFO = 0x0000;
constexpr ULONG QUE_LIFO = 0x0001;
constexpr ULONG QUE_PRIORITY = 0x0002;
constexpr ULONG QUE_NOCONVERT_ADDRESS = 0x0000;
constexpr ULONG QUE_CONVERT_ADDRESS = 0x0004;

constexpr BOOL DCWW_WAIT = 0;
constexpr BOOL DCWW_NOWAIT = 1;

// Who wrote an element and the word it gave with it.
struct REQUESTDATA {
    PID pid;
    ULONG ulData;
};

// Creates the queue. Only FIFO order is offered. ERROR_QUE_DUPLICATE when the
// name is taken, ERROR_QUE_INVALID_NAME when it does not begin with "\QUEUES\".
APIRET DosCreateQueue(PHQUEUE phq, ULONG ulQueueFlags, PCSZ pszName);
// Drops every element (and frees its data).
APIRET DosPurgeQueue(HQUEUE hq);
// *pcbEntries := the number of elements waiting.
APIRET DosQueryQueue(HQUEUE hq, PULONG pcbEntries);
// Takes an element off the queue: ulElement 0 is the first. With DCWW_WAIT it
// waits for one; with DCWW_NOWAIT an empty queue is ERROR_QUE_EMPTY. hsem is
// not supported and must be 0.
APIRET DosReadQueue(HQUEUE hq, REQUESTDATA* pRequest, PULONG pcbData, PPVOID ppbuf, ULONG ulElement,
                    BOOL fWait, BYTE* ppriority, HEV hsem);
// Adds an element whose data (cbData bytes at pbData, from DosAllocMem) the
// reader will own.
APIRET DosWriteQueue(HQUEUE hq, ULONG ulRequest, ULONG cbData, PVOID pbData, ULONG ulPriority);
// Closes the queue, freeing what is still in it; waiting readers return
// ERROR_QUE_INVALID_HANDLE.
APIRET DosCloseQueue(HQUEUE hq);
// Waits up to milliseconds for the queue to hold an element; false when it is
// still empty then, or when the queue is not open (or is closed meanwhile).
bool wait_for_queue_element(HQUEUE hq, ULONG milliseconds);
// The handle of an open queue by name; false when none is open.
bool find_queue(PCSZ pszName, HQUEUE& hq);
