/*
 * Counts each buffer, then forwards it through its own shared pointer, which keeps the sink alive
 * even if setSink() replaces it during the call.
 */
#include "platform/audio/AudioFeed.h"

namespace velmora {

void AudioFeed::append(const QAudioBuffer& buffer)
{
    std::shared_ptr<AudioSink> sink;
    {
        QMutexLocker lock(&m_lock);
        ++m_appended;
        sink = m_sink;
    }
    if (sink)
        sink->append(buffer);
}

qint64 AudioFeed::appended() const
{
    QMutexLocker lock(&m_lock);
    return m_appended;
}

void AudioFeed::setSink(std::shared_ptr<AudioSink> sink)
{
    QMutexLocker lock(&m_lock);
    m_sink = std::move(sink);
}

} // namespace velmora
