#pragma once

#include "platform/audio/AudioSink.h"

#include <QMutex>

#include <memory>

namespace velmora {

// Audio that the owner brings from elsewhere (a file, a capture of its own, a test) into a
// recognition run: every buffer handed in is counted and passed to the current sink, the
// request of the running recognition segment. Buffers handed in while no segment runs are
// counted and dropped. Shared between the owner and the recogniser back end; usable from any
// thread. No lock is held while the sink takes a buffer.
class AudioFeed final : public AudioSink {
public:
    void append(const QAudioBuffer& buffer) override;

    // Number of buffers handed in so far.
    qint64 appended() const;

    // The sink of the running segment; nothing between segments.
    void setSink(std::shared_ptr<AudioSink> sink);

private:
    mutable QMutex m_lock;
    std::shared_ptr<AudioSink> m_sink;
    qint64 m_appended = 0;
};

} // namespace velmora
