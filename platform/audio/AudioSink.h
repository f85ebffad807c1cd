#pragma once

#include <QAudioBuffer>

namespace velmora {

// Something that takes audio buffers, such as the request of a running recognition.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Callable from any thread; must not block for long (it may run on the audio thread).
    virtual void append(const QAudioBuffer& buffer) = 0;
};

} // namespace velmora
