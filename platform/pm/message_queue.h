// The message queues: one per thread, posting and sending messages, the
// message loop, the default window procedure and the window thread's idle
// action (message_queue.cpp).
#pragma once

#include "platform/pm/window_types.h"

// Creates the calling thread's message queue; cmsg 0 means the default size.
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
// Destroys the queue; messages still in it are dropped.
BOOL WinDestroyMsgQueue(HMQ hmq);
// Waits for the next message of the calling thread (first and last 0: any);
// FALSE when it is WM_QUIT.
BOOL WinGetMsg(HAB hab, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast);
// Looks for a message without waiting; PM_REMOVE takes it out of the queue.
BOOL WinPeekMsg(HAB hab, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast, ULONG fl);
// Calls the procedure of the message's window and returns its result.
MRESULT WinDispatchMsg(HAB hab, const QMSG* pqmsg);
// Queues a message for the thread that owns the window (0: the calling thread).
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Calls the window's procedure: directly on its own thread, otherwise on that
// thread while the caller waits.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Posts to a message queue directly.
BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
// Calls action on the window thread each time its event loop has run dry and
// is about to wait, in whichever loop (the program's, a modal one); null
// stops it. Set from the window thread.
void set_idle_action(void (*action)());
// The default procedure every window procedure ends in.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
