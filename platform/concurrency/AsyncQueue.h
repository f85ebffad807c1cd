#pragma once

#include <QMetaObject>
#include <QObject>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora {

// A bounded queue between two stages of a pipeline (recogniser results to the follow pump,
// captured frames to an encoder, decoded audio to a mixer). Items go in from any thread; one
// consumer takes them out, either by awaiting next() on a thread with an event loop (it resumes
// from that loop, never inside the producer's call) or by blocking in waitNext() on a worker
// thread. When the queue is full the producer waits (Overflow::Wait: never on the consumer's own
// thread), the oldest item is dropped (DropOldest: live frames and levels, where only the newest
// matters) or the new one is refused (DropNewest). finish() ends the queue: items already in it
// are still read, then next() gives nothing.
template<typename T> class AsyncQueue {
public:
    enum class Overflow { Wait, DropOldest, DropNewest };

    AsyncQueue(qsizetype capacity, Overflow overflow)
        : m_capacity(std::max<qsizetype>(1, capacity))
        , m_overflow(overflow)
    {
    }
    ~AsyncQueue() { finish(); }

    AsyncQueue(const AsyncQueue&) = delete;
    AsyncQueue& operator=(const AsyncQueue&) = delete;

    // Producing. False when the item was not taken: the queue has finished, or it was full
    // under DropNewest. Under Wait this blocks while the queue is full.
    bool push(T item)
    {
        std::unique_lock lock(m_mutex);
        if (m_overflow == Overflow::Wait)
            m_notFull.wait(lock, [this] { return m_finished || qsizetype(m_items.size()) < m_capacity; });
        if (m_finished)
            return false;
        if (qsizetype(m_items.size()) >= m_capacity) {
            ++m_dropped;
            if (m_overflow == Overflow::DropNewest)
                return false;
            m_items.pop_front();
        }
        m_items.push_back(std::move(item));
        wakeLocked();
        return true;
    }

    // Ends the queue; later pushes are refused. Waiting producers and consumers wake.
    void finish()
    {
        std::unique_lock lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        m_notFull.notify_all();
        wakeLocked();
    }

    // Consuming. The next item; nothing once the queue has finished and is empty. One awaiting
    // consumer at a time; keep the queue alive while waiting.
    QCoro::Task<std::optional<T>> next()
    {
        co_await Ready { this };
        co_return tryNext();
    }

    // The next item if one is there.
    std::optional<T> tryNext()
    {
        std::unique_lock lock(m_mutex);
        return takeLocked();
    }

    // Blocks the calling thread until an item is there or the queue has finished.
    std::optional<T> waitNext()
    {
        std::unique_lock lock(m_mutex);
        m_notEmpty.wait(lock, [this] { return m_finished || !m_items.empty(); });
        return takeLocked();
    }

    bool isFinished() const
    {
        std::unique_lock lock(m_mutex);
        return m_finished;
    }
    qsizetype size() const
    {
        std::unique_lock lock(m_mutex);
        return qsizetype(m_items.size());
    }
    qsizetype capacity() const { return m_capacity; }
    // Items dropped or refused because the queue was full.
    qint64 dropped() const
    {
        std::unique_lock lock(m_mutex);
        return m_dropped;
    }

private:
    // Suspends the awaiting consumer until there is something to read or the queue finished.
    struct Ready {
        AsyncQueue* queue;

        bool await_ready() const
        {
            std::unique_lock lock(queue->m_mutex);
            return queue->m_finished || !queue->m_items.empty();
        }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            std::unique_lock lock(queue->m_mutex);
            if (queue->m_finished || !queue->m_items.empty())
                return false;
            // The resumption is posted to an object of the consumer's thread.
            if (!queue->m_consumerContext)
                queue->m_consumerContext = std::make_unique<QObject>();
            queue->m_waiter = handle;
            return true;
        }
        void await_resume() const { }
    };

    std::optional<T> takeLocked()
    {
        if (m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        m_notFull.notify_one();
        return item;
    }

    void wakeLocked()
    {
        m_notEmpty.notify_one();
        if (!m_waiter)
            return;
        const std::coroutine_handle<> waiter = std::exchange(m_waiter, nullptr);
        QMetaObject::invokeMethod(
            m_consumerContext.get(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    const qsizetype m_capacity;
    const Overflow m_overflow;
    mutable std::mutex m_mutex;
    std::condition_variable m_notFull;
    std::condition_variable m_notEmpty;
    std::deque<T> m_items;
    bool m_finished = false;
    qint64 m_dropped = 0;
    std::coroutine_handle<> m_waiter;
    std::unique_ptr<QObject> m_consumerContext;
};

} // namespace velmora
