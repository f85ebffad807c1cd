#pragma once

#include "platform/clock/Clock.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// Lets one editing tool run at a time. A tool call asks for the one slot and gives it back when
// the tool has finished; a call that finds the slot taken waits in line, first come first served,
// for at most its limit, and can be taken out of the line by the key of its JSON-RPC request.
// The queue never stops a tool that runs: it only decides when one may begin. Lives on the main
// thread; its limits run on the injected Clock.
class MCPQueue : public QObject {
    Q_OBJECT

public:
    // What acquire() answers.
    struct Outcome {
        enum class Kind { Acquired, Busy, Cancelled };
        Kind kind = Kind::Acquired;
        QString holder; // Busy: the tool that held the slot when the limit passed

        static Outcome acquired() { return { Kind::Acquired, {} }; }
        static Outcome busy(QString holder) { return { Kind::Busy, std::move(holder) }; }
        static Outcome cancelled() { return { Kind::Cancelled, {} }; }
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    explicit MCPQueue(Clock& clock, QObject* parent = nullptr);
    // Waiters still in line are answered Cancelled.
    ~MCPQueue() override;

    // Takes the slot for `tool` at once when it is free, else waits in line until a release hands
    // it over (Acquired), until `limit` passes (Busy, with the holder of that moment) or until
    // cancelWaiting() names `requestKey` (Cancelled). A negative limit counts as zero. A caller
    // answered Acquired must call release() once its tool has finished.
    QCoro::Task<Outcome> acquire(QString tool, std::optional<QString> requestKey, Clock::Duration limit);
    // Hands the slot to the first waiter, or frees it when nobody waits.
    void release();
    // Takes the first waiter with this request key out of the line (answered Cancelled); false
    // when no waiter has it. The holder is never touched.
    bool cancelWaiting(const QString& requestKey);

    std::optional<QString> holder() const { return m_holder; }
    int waitingCount() const { return int(m_waiters.size()); }

private:
    // One waiting call: its answer is set exactly once, then its coroutine resumes.
    struct Wait {
        std::optional<Outcome> outcome;
        std::coroutine_handle<> handle;

        void answer(Outcome o);
    };
    struct Waiter {
        QUuid id;
        QString tool;
        std::optional<QString> requestKey;
        std::shared_ptr<Wait> wait;
    };
    struct Answer;

    QCoro::Task<> expireAfter(QUuid id, Clock::Duration limit);
    void expire(const QUuid& id);

    Clock& m_clock;
    std::optional<QString> m_holder;
    std::vector<Waiter> m_waiters;
};

} // namespace velmora
