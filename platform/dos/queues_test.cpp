/*
 * Checks the queue calls within one process: order, names, purging, and waking by a write or a
 * close. Elements carry a single ULONG in allocated memory, so a test can tell which element it
 * received, and a test that reads one frees it as the new owner. The waiting tests use a second
 * thread and are arranged to pass whichever thread runs first.
 */
#include "platform/dos/queues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/dos/memory.h"

namespace {

// Lower case, so that creating a queue with it also relies on the folding of the prefix.
constexpr const char* queue_name = "\\queues\\talven.que";

// The memory comes from DosAllocMem because a purge or close passes it to DosFreeMem. Writing the
// element gives the pointer away.
void* element_holding(ULONG value) {
    void* data = nullptr;
    EXPECT_EQ(DosAllocMem(&data, sizeof value, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
    std::memcpy(data, &value, sizeof value);
    return data;
}

ULONG count_of(HQUEUE queue) {
    // Starts at a count no test reaches, so a call that stores nothing is not taken for an empty
    // queue.
    ULONG count = 99;
    EXPECT_EQ(DosQueryQueue(queue, &count), NO_ERROR);
    return count;
}

TEST(Queues, ElementsComeOutInTheOrderTheyWentIn) {
    HQUEUE queue = 0;
    ASSERT_EQ(DosCreateQueue(&queue, QUE_FIFO | QUE_CONVERT_ADDRESS, queue_name), NO_ERROR);
    ASSERT_EQ(DosWriteQueue(queue, 7, 4, element_holding(1), 0), NO_ERROR);
    ASSERT_EQ(DosWriteQueue(queue, 8, 4, element_holding(2), 0), NO_ERROR);
    EXPECT_EQ(count_of(queue), 2u);
    for (ULONG expected : {1u, 2u}) {
        REQUESTDATA request{};
        ULONG size = 0;
        void* data = nullptr;
        BYTE priority = 0;
        // DCWW_WAIT returns at once here, as both elements are already queued.
        ASSERT_EQ(DosReadQueue(queue, &request, &size, &data, 0, DCWW_WAIT, &priority, 0),
                  NO_ERROR);
        EXPECT_EQ(size, 4u);
        // Values 1 and 2 were written with requests 7 and 8, so the sum shows that each request
        // stayed with its own data.
        EXPECT_EQ(request.ulData, expected + 6);
        EXPECT_EQ(*static_cast<ULONG*>(data), expected);
        EXPECT_EQ(DosFreeMem(data), NO_ERROR);
    }
    REQUESTDATA request{};
    ULONG size = 0;
    void* data = nullptr;
    EXPECT_EQ(DosReadQueue(queue, &request, &size, &data, 0, DCWW_NOWAIT, nullptr, 0),
              ERROR_QUE_EMPTY);
    EXPECT_EQ(DosCloseQueue(queue), NO_ERROR);
    // size merely serves as a place for the count; the closed handle is what is tested.
    EXPECT_EQ(DosQueryQueue(queue, &size), ERROR_QUE_INVALID_HANDLE);
}

TEST(Queues, NamesAreUniqueWithoutRegardToCase) {
    HQUEUE queue = 0;
    ASSERT_EQ(DosCreateQueue(&queue, QUE_FIFO, queue_name), NO_ERROR);
    HQUEUE other = 0;
    EXPECT_EQ(DosCreateQueue(&other, QUE_FIFO, "\\QUEUES\\TALVEN.QUE"), ERROR_QUE_DUPLICATE);
    // One name lacks the prefix, and the next is the prefix with nothing after it.
    EXPECT_EQ(DosCreateQueue(&other, QUE_FIFO, "talven.que"), ERROR_QUE_INVALID_NAME);
    EXPECT_EQ(DosCreateQueue(&other, QUE_FIFO, "\\QUEUES\\"), ERROR_QUE_INVALID_NAME);
    HQUEUE found = 0;
    ASSERT_TRUE(find_queue("\\QUEUES\\Talven.que", found));
    EXPECT_EQ(found, queue);
    ASSERT_EQ(DosCloseQueue(queue), NO_ERROR);
    EXPECT_FALSE(find_queue(queue_name, found));
    EXPECT_EQ(DosCreateQueue(&other, QUE_FIFO, queue_name), NO_ERROR) << "the name is free again";
}

TEST(Queues, PurgeDropsWaitingElements) {
    HQUEUE queue = 0;
    ASSERT_EQ(DosCreateQueue(&queue, QUE_FIFO, queue_name), NO_ERROR);
    ASSERT_EQ(DosWriteQueue(queue, 0, 4, element_holding(1), 0), NO_ERROR);
    ASSERT_EQ(DosPurgeQueue(queue), NO_ERROR);
    EXPECT_EQ(count_of(queue), 0u);
    ASSERT_EQ(DosWriteQueue(queue, 0, 4, element_holding(5), 0), NO_ERROR);
    REQUESTDATA request{};
    ULONG size = 0;
    void* data = nullptr;
    ASSERT_EQ(DosReadQueue(queue, &request, &size, &data, 0, DCWW_NOWAIT, nullptr, 0), NO_ERROR);
    EXPECT_EQ(*static_cast<ULONG*>(data), 5u) << "the purged element does not come back";
    DosFreeMem(data);
}

TEST(Queues, AWaitingReaderWakesForAnElementOrTheClose) {
    HQUEUE queue = 0;
    ASSERT_EQ(DosCreateQueue(&queue, QUE_FIFO, queue_name), NO_ERROR);
    // The reader thread alone writes these three, and they are checked only after join(), so they
    // need no lock.
    APIRET first = 99;
    APIRET second = 99;
    ULONG value = 0;
    std::thread reader([&] {
        REQUESTDATA request{};
        ULONG size = 0;
        void* data = nullptr;
        first = DosReadQueue(queue, &request, &size, &data, 0, DCWW_WAIT, nullptr, 0);
        if (first == NO_ERROR) {
            value = *static_cast<ULONG*>(data);
            DosFreeMem(data);
        }
        second = DosReadQueue(queue, &request, &size, &data, 0, DCWW_WAIT, nullptr, 0);
    });
    // The reader may or may not be waiting yet. Either way its first read gets this element, since
    // the condition is tested before any wait.
    ASSERT_EQ(DosWriteQueue(queue, 0, 4, element_holding(42), 0), NO_ERROR);
    // A count of 0 shows that the first read has taken its element. Closing sooner could free the
    // 42 unread and make that read fail.
    while (count_of(queue) != 0) {
        std::this_thread::yield();
    }
    // The second read may be waiting already or may start after the close; both give the same
    // error.
    ASSERT_EQ(DosCloseQueue(queue), NO_ERROR);
    reader.join();
    EXPECT_EQ(first, NO_ERROR);
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(second, ERROR_QUE_INVALID_HANDLE);
}

TEST(Queues, AWaitForAnElementEndsWhenOneIsThere) {
    HQUEUE queue = 0;
    ASSERT_EQ(DosCreateQueue(&queue, QUE_FIFO, queue_name), NO_ERROR);
    // Nothing is queued, so the full millisecond passes and the wait reports false.
    EXPECT_FALSE(wait_for_queue_element(queue, 1));
    ASSERT_EQ(DosWriteQueue(queue, 0, 4, element_holding(1), 0), NO_ERROR);
    // A limit of 0 still succeeds, because an element already there needs no waiting.
    EXPECT_TRUE(wait_for_queue_element(queue, 0));
    ASSERT_EQ(DosPurgeQueue(queue), NO_ERROR);
    // A writer on another thread ends the wait long before its limit.
    std::thread writer(
        [&] { EXPECT_EQ(DosWriteQueue(queue, 0, 4, element_holding(2), 0), NO_ERROR); });
    EXPECT_TRUE(wait_for_queue_element(queue, 60000));
    writer.join();
    // The wait only looked: the writer's element is still queued, and the close below frees it.
    EXPECT_EQ(count_of(queue), 1u);
    ASSERT_EQ(DosCloseQueue(queue), NO_ERROR);
    // A closed handle ends the wait as well, but the result is false.
    EXPECT_FALSE(wait_for_queue_element(queue, 0));
}

}  // namespace
