#include "PrompterCore/speech/TranscriptStream.h"

#include <QCoro/QCoroSignal>

namespace velmora {

TranscriptStream::TranscriptStream(QObject* parent)
    : QObject(parent)
{
}

QCoro::Task<std::optional<TranscriptUpdate>> TranscriptStream::next()
{
    while (m_updates.empty() && !m_finished)
        co_await qCoro(this, &TranscriptStream::changed);
    co_return tryNext();
}

std::optional<TranscriptUpdate> TranscriptStream::tryNext()
{
    if (m_updates.empty())
        return std::nullopt;
    TranscriptUpdate update = std::move(m_updates.front());
    m_updates.pop_front();
    return update;
}

void TranscriptStream::yield(TranscriptUpdate update)
{
    if (m_finished)
        return;
    m_updates.push_back(std::move(update));
    notify();
}

void TranscriptStream::finish(std::optional<SpeechFailure> failure)
{
    if (m_finished)
        return;
    m_finished = true;
    m_failure = std::move(failure);
    notify();
}

void TranscriptStream::notify()
{
    // At most one notification on its way. A reader waiting in next() is woken by a queued call
    // that QCoro's signal awaiter cannot take twice: a second emission queued behind the first
    // would reach an awaiter that is gone. Coalesced, each emission's wake-up runs before the
    // next emission can happen.
    if (m_notifyPending)
        return;
    m_notifyPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_notifyPending = false;
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

} // namespace velmora
