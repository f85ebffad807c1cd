/*
 * Lets one coroutine at a time wait for a callback address. An accepted offer, a cancel, the
 * timeout or destruction ends the wait through finish(), and the first of them decides the answer.
 */
#include "app/platform/CorvaneSchemeCallbackReceiver.h"

#include "platform/concurrency/Detach.h"

namespace velmora {

CorvaneSchemeCallbackReceiver::CorvaneSchemeCallbackReceiver(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{
}

CorvaneSchemeCallbackReceiver::~CorvaneSchemeCallbackReceiver()
{
    // Answers a pending wait, so its coroutine is not left suspended.
    finish(CorvaneSignInError::cancelled().failure());
}

QCoro::Task<CorvaneSignInResult<QUrl>> CorvaneSchemeCallbackReceiver::waitForCallback(
    Clock::Duration timeout, Predicate accepting)
{
    if (isWaiting())
        co_return CorvaneSignInError(CorvaneOAuthError(CorvaneOAuthError::Kind::ListenerFailed))
            .failure(QStringLiteral("another wait is pending"));
    // The member copy is the one finish() answers, while this coroutine awaits the local one.
    Handoff<CorvaneSignInResult<QUrl>> answer;
    m_wait = answer;
    m_validator = std::move(accepting);
    detach(timeOutAfter(timeout, m_timeout.begin()), this);
    co_return co_await answer;
}

bool CorvaneSchemeCallbackReceiver::offer(const QUrl& url)
{
    if (!isWaiting() || !m_validator || !m_validator(url))
        return false;
    finish(url);
    return true;
}

void CorvaneSchemeCallbackReceiver::cancel()
{
    // Leaves no trace when nothing is waiting: a wait started afterwards runs normally.
    finish(CorvaneSignInError::cancelled().failure());
}

bool CorvaneSchemeCallbackReceiver::isWaiting() const
{
    return m_wait && !m_wait->given();
}

void CorvaneSchemeCallbackReceiver::finish(const CorvaneSignInResult<QUrl>& result)
{
    // The timer and predicate are cleared before the answer is given, so a waiter that resumes at
    // once and waits again keeps its new ones.
    m_timeout.cancel();
    m_validator = {};
    if (isWaiting())
        m_wait->give(result);
}

QCoro::Task<> CorvaneSchemeCallbackReceiver::timeOutAfter(Clock::Duration timeout, TaskSlot::Ticket ticket)
{
    co_await m_clock.sleep(timeout);
    // Ending a wait cancels its ticket, so an old timer cannot time out a later wait.
    if (!ticket)
        co_return;
    finish(CorvaneSignInError(CorvaneOAuthError(CorvaneOAuthError::Kind::CallbackTimedOut)).failure());
}

} // namespace velmora
