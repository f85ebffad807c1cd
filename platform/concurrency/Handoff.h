#pragma once

#include <QTimer>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace velmora {

// One value handed to at most one awaiting task, once: a pending answer (a callback that has not
// come, a listener that is not ready) that whoever knows it gives later. Copies share the same
// answer, so the task that awaits keeps it alive even when the object that gave out the handoff
// is gone. The awaiting task resumes from the event loop of its thread, never inside give(), so
// the giver may go on with its own work (or be destroyed) first. Main thread only.
//
//     Handoff<Result<QUrl>> answer;
//     m_pending = answer;          // the giver keeps a copy
//     co_return co_await answer;   // ... and later: m_pending->give(url);
template<typename T> class Handoff {
    struct Shared {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

public:
    Handoff()
        : m_shared(std::make_shared<Shared>())
    {
    }

    // Whether the value has been given.
    bool given() const { return m_shared->value.has_value(); }

    // Gives the value; only the first call counts (false for the others).
    bool give(T value)
    {
        if (m_shared->value)
            return false;
        m_shared->value.emplace(std::move(value));
        if (std::coroutine_handle<> waiter = std::exchange(m_shared->waiter, {}))
            QTimer::singleShot(0, [waiter] { waiter.resume(); });
        return true;
    }

    struct Awaiter {
        std::shared_ptr<Shared> shared;
        bool await_ready() const noexcept { return shared->value.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { shared->waiter = waiter; }
        T await_resume() { return std::move(*shared->value); }
    };
    Awaiter operator co_await() const { return Awaiter { m_shared }; }

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace velmora
