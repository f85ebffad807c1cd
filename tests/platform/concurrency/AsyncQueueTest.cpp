// ctest-labels: core
#include "platform/concurrency/AsyncQueue.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace velmora;

namespace {

// Exercises a bounded queue with a consumer coroutine, with each policy for a full queue, and with
// a producer on another thread. The coroutine reads until next() yields no item, which happens
// once the queue is finished and empty. It holds a reference to the queue and pointers to the
// test's locals, so these must outlive it.
QCoro::Task<> readAll(AsyncQueue<int>& queue, std::vector<int>* read, bool* ended)
{
    for (;;) {
        QCoro::Task<std::optional<int>> next = queue.next();
        const std::optional<int> item = co_await next;
        if (!item)
            break;
        read->push_back(*item);
    }
    *ended = true;
}

// Delivers posted events without waiting for new ones, so a consumer that never resumes fails the
// checks instead of hanging the test.
void drainEvents()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::sendPostedEvents();
}

} // namespace

TEST(AsyncQueueTest, AnAwaitingConsumerResumesFromTheEventLoopAndReadsToTheEnd)
{
    AsyncQueue<int> queue(8, AsyncQueue<int>::Overflow::Wait);
    std::vector<int> read;
    bool ended = false;
    QCoro::Task<> reading = readAll(queue, &read, &ended);

    queue.push(1);
    queue.push(2);
    // Not inside the producer's call: nothing is read until the loop runs.
    EXPECT_TRUE(read.empty());
    drainEvents();
    EXPECT_EQ(read, (std::vector<int> { 1, 2 }));

    queue.push(3);
    queue.finish();
    // After finish() a push is refused, yet the 3 queued before it is still read.
    EXPECT_FALSE(queue.push(4));
    drainEvents();
    EXPECT_EQ(read, (std::vector<int> { 1, 2, 3 }));
    EXPECT_TRUE(ended);
}

TEST(AsyncQueueTest, AFullQueueDropsByItsPolicy)
{
    struct Case {
        AsyncQueue<int>::Overflow overflow;
        std::vector<int> kept;
    };
    for (const Case& c : { Case { AsyncQueue<int>::Overflow::DropOldest, { 3, 4, 5 } },
             Case { AsyncQueue<int>::Overflow::DropNewest, { 1, 2, 3 } } }) {
        // Of 1 to 5 in three places, DropOldest loses 1 and 2, DropNewest 4 and 5: two dropped
        // either way.
        AsyncQueue<int> queue(3, c.overflow);
        for (int i = 1; i <= 5; ++i)
            queue.push(i);
        std::vector<int> kept;
        while (const std::optional<int> item = queue.tryNext())
            kept.push_back(*item);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(queue.dropped(), 2);
    }
}

TEST(AsyncQueueTest, AWaitingProducerOnAnotherThreadNeverExceedsTheCapacityAndLosesNothing)
{
    AsyncQueue<int> queue(4, AsyncQueue<int>::Overflow::Wait);
    constexpr int count = 2000;
    std::thread producer([&queue] {
        for (int i = 0; i < count; ++i)
            queue.push(i);
        queue.finish();
    });
    std::vector<int> read;
    qsizetype largest = 0;
    while (const std::optional<int> item = queue.waitNext()) {
        // Sampled after each take, while the producer may already be refilling the queue.
        largest = std::max(largest, queue.size());
        read.push_back(*item);
    }
    producer.join();
    ASSERT_EQ(int(read.size()), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(read[size_t(i)], i);
    EXPECT_LE(largest, queue.capacity());
    EXPECT_EQ(queue.dropped(), 0);
}
