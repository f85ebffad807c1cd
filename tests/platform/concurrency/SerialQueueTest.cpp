// ctest-labels: core
#include "platform/concurrency/SerialQueue.h"

#include <QCoreApplication>
#include <QThread>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace velmora;

namespace {

// Submits twenty jobs to a serial queue and checks that they run singly, in order and on another
// thread. A job that finds `running` above zero counts an overlap, and its short sleep gives one
// time to show. The run() queued last answers after all jobs, so `order` is complete when
// returned.
QCoro::Task<std::vector<int>> runInOrder(SerialQueue& queue, std::atomic<int>& overlap)
{
    std::vector<int> order;
    std::atomic<int> running { 0 };
    std::vector<QFuture<void>> futures;
    for (int i = 0; i < 20; ++i) {
        futures.push_back(queue.submit([&, i] {
            if (running.fetch_add(1) != 0)
                overlap.fetch_add(1);
            QThread::usleep(200);
            order.push_back(i);
            running.fetch_sub(1);
        }));
    }
    const QThread* worker = co_await queue.run([] { return QThread::currentThread(); });
    EXPECT_NE(worker, QThread::currentThread());
    co_return order;
}

} // namespace

TEST(SerialQueueTest, RunsOneCallAtATimeInOrderOffTheCallingThread)
{
    SerialQueue queue;
    std::atomic<int> overlap { 0 };
    auto task = runInOrder(queue, overlap);
    // Events are processed while waiting, so that a coroutine resumed through this thread's event
    // loop can finish.
    while (!task.isReady())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i)
        expected[size_t(i)] = i;
    EXPECT_EQ(QCoro::waitFor(task), expected);
    EXPECT_EQ(overlap.load(), 0);
}
