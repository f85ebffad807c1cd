#pragma once

#include "app/platform/CorvaneSignInError.h"
#include "platform/clock/Clock.h"
#include "platform/concurrency/Handoff.h"
#include "platform/concurrency/TaskSlot.h"

#include <QObject>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velmora {

// Waits on the main thread for the sign-in's answer on the application's own URL scheme: the
// shell offers it every "velmora:" address it is handed, and only an address the waiting sign-in
// accepts ends the wait; any other is left alone and the wait goes on until the right one, its
// time-out or a cancellation.
class CorvaneSchemeCallbackReceiver : public QObject {
    Q_OBJECT

public:
    using Predicate = std::function<bool(const QUrl&)>;

    explicit CorvaneSchemeCallbackReceiver(Clock& clock, QObject* parent = nullptr);
    ~CorvaneSchemeCallbackReceiver() override;

    // The first offered address that `accepting` takes, within `timeout`. Fails ListenerFailed
    // while another wait is pending (that one goes on), CallbackTimedOut, or cancelled.
    QCoro::Task<CorvaneSignInResult<QUrl>> waitForCallback(Clock::Duration timeout, Predicate accepting);
    // Hands `url` to the pending wait when it accepts it; false (and nothing changes) otherwise.
    bool offer(const QUrl& url);
    // Ends a pending wait as cancelled.
    void cancel();
    bool isWaiting() const;

private:
    // Ends the pending wait, if any, with `result`; the time-out and the validator go in any case.
    void finish(const CorvaneSignInResult<QUrl>& result);
    QCoro::Task<> timeOutAfter(Clock::Duration timeout, TaskSlot::Ticket ticket);

    Clock& m_clock;
    std::optional<Handoff<CorvaneSignInResult<QUrl>>> m_wait;
    Predicate m_validator;
    TaskSlot m_timeout;
};

} // namespace velmora
