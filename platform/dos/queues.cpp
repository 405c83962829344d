/*
 * Keeps a process-wide table of named queues, whose elements hold the writer's data pointer and
 * not a copy of the data. One mutex guards the table and the queues in it. Writing and closing
 * change the state under that mutex and then signal one shared condition variable, and waiters
 * look their handle up again after waking. Ownership of the data passes from writer to queue to
 * reader; what is still queued at a purge or close is freed there.
 */
#include "platform/dos/queues.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "platform/dos/memory.h"

namespace {

struct QueueElement {
    ULONG request = 0;
    // The writer's own count, handed to the reader as given.
    ULONG size = 0;
    PVOID data = nullptr;
    PID pid = 0;
    // The low 8 bits of the writer's value, so 300 arrives as 44. The reader gets it back, but it
    // does not affect the order.
    BYTE priority = 0;
};

struct Queue {
    std::string name;  // upper case, '\' separated
    std::deque<QueueElement> elements;
};

// Never destroyed, so that an end notice written while the program exits
// finds its queue state intact.
std::mutex& queue_mutex = *new std::mutex;
// Shared by all queues, so a wake says only that some queue changed and each waiter must test its
// own.
std::condition_variable& queue_changed = *new std::condition_variable;
std::map<HQUEUE, Queue>& queues = *new std::map<HQUEUE, Queue>;
// Guarded by queue_mutex. It only counts up, so until it wraps a closed handle is not given to a
// later queue, and a late waiter cannot mistake a new queue for its own.
HQUEUE next_queue = 1;

// Queue names compare without regard to case, '/' standing for '\'.
bool normal_queue_name(PCSZ name, std::string& out) {
    static const char prefix[] = "\\QUEUES\\";
    if (!name) {
        return false;
    }
    // The scan stops after 260 characters even without a NUL; the longest accepted name has 259.
    std::size_t length = strnlen(name, 260);
    if (length >= 260) {
        return false;
    }
    out.clear();
    for (std::size_t i = 0; i < length; ++i) {
        char c = name[i];
        if (static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
        // Folds only a-z, whatever the locale: "/queues/a.que" becomes "\QUEUES\A.QUE".
        out += c == '/' ? '\\' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // sizeof counts the NUL, so the prefix is 8 characters long and at least one more must follow
    // it.
    return out.size() > sizeof prefix - 1 && out.compare(0, sizeof prefix - 1, prefix) == 0;
}

// The caller holds queue_mutex. An element may carry null data, which is skipped.
void free_elements(Queue& queue) {
    for (QueueElement& element : queue.elements) {
        if (element.data) {
            DosFreeMem(element.data);
        }
    }
    queue.elements.clear();
}

}  // namespace

APIRET DosCreateQueue(PHQUEUE phq, ULONG ulQueueFlags, PCSZ pszName) {
    if (!phq) {
        return ERROR_INVALID_PARAMETER;
    }
    // Other bits, QUE_CONVERT_ADDRESS among them, are accepted and have no effect.
    if ((ulQueueFlags & (QUE_LIFO | QUE_PRIORITY)) != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string name;
    if (!normal_queue_name(pszName, name)) {
        return ERROR_QUE_INVALID_NAME;
    }
    // Held over both the search and the insertion, so that two threads cannot both create the same
    // name.
    std::lock_guard<std::mutex> lock(queue_mutex);
    for (const auto& [handle, queue] : queues) {
        if (queue.name == name) {
            return ERROR_QUE_DUPLICATE;
        }
    }
    HQUEUE handle = next_queue++;
    queues[handle].name = name;
    *phq = handle;
    return NO_ERROR;
}

APIRET DosPurgeQueue(HQUEUE hq) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    auto it = queues.find(hq);
    if (it == queues.end()) {
        return ERROR_QUE_INVALID_HANDLE;
    }
    // Waiters need no signal here: they wait for an element or a close, and a purge brings
    // neither.
    free_elements(it->second);
    return NO_ERROR;
}

APIRET DosQueryQueue(HQUEUE hq, PULONG pcbEntries) {
    if (!pcbEntries) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(queue_mutex);
    auto it = queues.find(hq);
    if (it == queues.end()) {
        return ERROR_QUE_INVALID_HANDLE;
    }
    *pcbEntries = static_cast<ULONG>(it->second.elements.size());
    return NO_ERROR;
}

bool wait_for_queue_element(HQUEUE hq, ULONG milliseconds) {
    std::unique_lock<std::mutex> lock(queue_mutex);
    // The condition also holds once the handle is gone, so a close ends the wait early; the count
    // then turns that case into false. The element stays in the queue, and another reader may take
    // it before the caller does.
    return queue_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [hq] {
        auto it = queues.find(hq);
        return it == queues.end() || !it->second.elements.empty();
    }) && queues.count(hq) != 0;
}

APIRET DosReadQueue(HQUEUE hq, REQUESTDATA* pRequest, PULONG pcbData, PPVOID ppbuf, ULONG ulElement,
                    BOOL fWait, BYTE* ppriority, HEV hsem) {
    if (!pRequest || !pcbData || !ppbuf || ulElement != 0 || hsem != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    std::unique_lock<std::mutex> lock(queue_mutex);
    auto it = queues.find(hq);
    while (it != queues.end() && it->second.elements.empty()) {
        if (fWait != DCWW_WAIT) {
            return ERROR_QUE_EMPTY;
        }
        queue_changed.wait(lock);
        // The wait gives up the mutex, so the queue may have been closed and the old iterator left
        // dangling. Another reader may also have taken the element, hence the loop.
        it = queues.find(hq);
    }
    if (it == queues.end()) {
        return ERROR_QUE_INVALID_HANDLE;
    }
    // Copied before pop_front destroys the original. From here the data is the reader's, and a
    // later purge or close no longer sees it.
    QueueElement element = it->second.elements.front();
    it->second.elements.pop_front();
    pRequest->pid = element.pid;
    pRequest->ulData = element.request;
    *pcbData = element.size;
    *ppbuf = element.data;
    if (ppriority) {
        *ppriority = element.priority;
    }
    return NO_ERROR;
}

APIRET DosWriteQueue(HQUEUE hq, ULONG ulRequest, ULONG cbData, PVOID pbData, ULONG ulPriority) {
    {
        std::lock_guard<std::mutex> lock(queue_mutex);
        auto it = queues.find(hq);
        if (it == queues.end()) {
            // Nothing was queued, so the data still belongs to the caller.
            return ERROR_QUE_INVALID_HANDLE;
        }
        QueueElement element;
        element.request = ulRequest;
        element.size = cbData;
        element.data = pbData;
        element.pid = static_cast<PID>(getpid());
        element.priority = static_cast<BYTE>(ulPriority);
        it->second.elements.push_back(element);
    }
    // Waking a single thread could pick a reader of another queue and leave the right one asleep.
    queue_changed.notify_all();
    return NO_ERROR;
}

APIRET DosCloseQueue(HQUEUE hq) {
    {
        std::lock_guard<std::mutex> lock(queue_mutex);
        auto it = queues.find(hq);
        if (it == queues.end()) {
            return ERROR_QUE_INVALID_HANDLE;
        }
        // Erasing the queue would drop only the pointers, so the data is freed first.
        free_elements(it->second);
        queues.erase(it);
    }
    // Woken readers no longer find the handle and return instead of waiting on.
    queue_changed.notify_all();
    return NO_ERROR;
}

// Leaves hq untouched when nothing matches. The lock ends with the call, so another thread may
// close the queue before the handle is used.
bool find_queue(PCSZ pszName, HQUEUE& hq) {
    std::string name;
    if (!normal_queue_name(pszName, name)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(queue_mutex);
    for (const auto& [handle, queue] : queues) {
        if (queue.name == name) {
            hq = handle;
            return true;
        }
    }
    return false;
}
