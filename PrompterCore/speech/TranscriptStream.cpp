#include "PrompterCore/speech/TranscriptStream.h"

#include "platform/logging/Logging.h"

namespace velmora {

void TranscriptStream::yield(TranscriptUpdate update)
{
    const qint64 droppedBefore = m_updates.dropped();
    if (m_updates.push(std::move(update)) && m_updates.dropped() != droppedBefore)
        qCWarning(lcSpeech) << "the transcript's reader fell" << capacity << "updates behind; the oldest was dropped";
}

void TranscriptStream::finish(std::optional<SpeechFailure> failure)
{
    if (m_updates.isFinished())
        return;
    // Set before the queue ends: the reader looks at it once it has seen the end.
    m_failure = std::move(failure);
    m_updates.finish();
}

} // namespace velmora
