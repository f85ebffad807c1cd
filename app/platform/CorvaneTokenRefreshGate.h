#pragma once

#include <QObject>

#include <coroutine>
#include <deque>
#include <utility>

namespace velmora {

// The one gate of the process through which every choice between reusing and renewing the
// course platform's token passes: an asynchronous mutex served strictly first in, first out.
// It lives on the main thread for the whole run (the composition root makes it; every
// credential manager shares it). A waiter is resumed from the event loop, never from inside
// the releaser.
//
//     co_await gate.acquire();
//     ... choose or renew ...
//     gate.release();          // on every path; or hold a Lock
class CorvaneTokenRefreshGate {
public:
    struct Acquire {
        CorvaneTokenRefreshGate& gate;
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiter) { gate.m_waiters.push_back(waiter); }
        void await_resume() const noexcept { }
    };

    // Releases its gate when it goes, unless released before.
    class Lock {
    public:
        explicit Lock(CorvaneTokenRefreshGate& gate)
            : m_gate(&gate)
        {
        }
        Lock(Lock&& other) noexcept
            : m_gate(std::exchange(other.m_gate, nullptr))
        {
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        Lock& operator=(Lock&&) = delete;
        ~Lock() { release(); }
        void release()
        {
            if (m_gate)
                std::exchange(m_gate, nullptr)->release();
        }

    private:
        CorvaneTokenRefreshGate* m_gate;
    };

    CorvaneTokenRefreshGate() = default;
    CorvaneTokenRefreshGate(const CorvaneTokenRefreshGate&) = delete;
    CorvaneTokenRefreshGate& operator=(const CorvaneTokenRefreshGate&) = delete;

    // Completes when the caller owns the gate.
    Acquire acquire() { return Acquire { *this }; }
    // Hands the gate to the first waiter, or frees it.
    void release();

    bool busy() const { return m_busy; }
    int waiting() const { return int(m_waiters.size()); }

private:
    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiters;
    QObject m_context;
};

} // namespace velmora
