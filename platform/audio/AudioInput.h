#pragma once

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

// A live audio source, such as the default microphone. Its buffers arrive on a thread of its own.
class AudioInput {
public:
    using BufferHandler = std::function<void(const QAudioBuffer&)>;

    virtual ~AudioInput() = default;

    // The format buffers arrive in; a sample rate of 0 or no channels when there is no usable
    // input.
    virtual QAudioFormat format() const = 0;
    // Starts delivering buffers to `handler` (on the input's own thread); the reason when it
    // cannot start.
    virtual std::optional<QString> start(BufferHandler handler) = 0;
    // Stops delivering; no call of the handler runs or follows once it returns.
    virtual void stop() = 0;
};

} // namespace velmora
