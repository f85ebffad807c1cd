#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <type_traits>
#include <utility>

namespace velmora {

// Runs work one call at a time, in the order it was submitted, on a thread of its own. An object
// that must serialise its work (a store, a network client, a recogniser) owns one and awaits its
// calls from the main thread: the result comes back to the awaiting coroutine's thread.
//
// GCC 12 destroys a capturing lambda twice when the lambda is a temporary inside a co_await
// expression. Name the work first, or return the task without awaiting it:
//     auto work = [items] { ... };
//     co_return co_await queue.run(std::move(work));
class SerialQueue {
public:
    SerialQueue()
    {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
    }
    ~SerialQueue() { m_pool.waitForDone(); }

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues `work` and returns its future.
    template<typename F> auto submit(F&& work) -> QFuture<std::invoke_result_t<std::decay_t<F>>>
    {
        return QtConcurrent::run(&m_pool, std::forward<F>(work));
    }

    // Queues `work` and completes with its result.
    template<typename F> auto run(F&& work) -> QCoro::Task<std::invoke_result_t<std::decay_t<F>>>
    {
        using R = std::invoke_result_t<std::decay_t<F>>;
        auto future = submit(std::forward<F>(work));
        if constexpr (std::is_void_v<R>)
            co_await future;
        else
            co_return co_await future;
    }

    // Blocks until everything queued so far has run.
    void waitForIdle() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
};

} // namespace velmora
