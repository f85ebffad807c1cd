#pragma once

#include <stop_token>

namespace velmora {

// One kind of work of an owner (a model's preview return, its recovery, its stability timer),
// where a newer task supersedes the older one. Each task takes a ticket when it begins and
// checks it after every co_await: the ticket stops being current when a newer task begins, when
// the owner cancels, and when the slot (with its owner) is destroyed, so a ticket also answers
// "does my owner still exist". Tickets are cheap copies and may be checked from any thread.
//
//     QCoro::Task<> Model::returnFromPreview()
//     {
//         const TaskSlot::Ticket ticket = m_previewReturn.begin();
//         co_await m_clock.sleep(seconds(0.45));
//         if (!ticket)
//             co_return;   // superseded, cancelled or the model is gone
//         ...
//     }
class TaskSlot {
public:
    class Ticket {
    public:
        Ticket() = default; // never current
        bool current() const { return m_token.stop_possible() && !m_token.stop_requested(); }
        explicit operator bool() const { return current(); }

    private:
        friend class TaskSlot;
        explicit Ticket(std::stop_token token)
            : m_token(std::move(token))
        {
        }
        std::stop_token m_token;
    };

    TaskSlot() = default;
    ~TaskSlot() { m_source.request_stop(); }
    TaskSlot(const TaskSlot&) = delete;
    TaskSlot& operator=(const TaskSlot&) = delete;

    // Supersedes the current task and returns the ticket of the new one.
    Ticket begin()
    {
        m_source.request_stop();
        m_source = std::stop_source();
        return Ticket(m_source.get_token());
    }
    // The ticket of the current task, without superseding it.
    Ticket current() const { return Ticket(m_source.get_token()); }
    // Supersedes the current task without beginning another.
    void cancel() { m_source.request_stop(); }

private:
    std::stop_source m_source = cancelled();

    static std::stop_source cancelled()
    {
        std::stop_source source;
        source.request_stop();
        return source;
    }
};

} // namespace velmora
