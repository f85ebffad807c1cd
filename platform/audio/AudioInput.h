#pragma once

#include "platform/foundation/Result.h"

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QString>

#include <functional>

namespace velmora {

// Why a live audio input could not start.
enum class AudioInputFailure {
    NoDevice, // there is no input device to open
    Refused, // the sound server would not open the device for us
};

// A live audio source, such as the default microphone. Its buffers arrive on a thread of its own.
class AudioInput {
public:
    using BufferHandler = std::function<void(const QAudioBuffer&)>;
    // A failure's detail says what the sound system answered, for the log.
    using StartResult = Result<void, AudioInputFailure>;

    virtual ~AudioInput() = default;

    // The format buffers arrive in; a sample rate of 0 or no channels when there is no usable
    // input.
    virtual QAudioFormat format() const = 0;
    // Starts delivering buffers to `handler` (on the input's own thread).
    virtual StartResult start(BufferHandler handler) = 0;
    // Stops delivering; no call of the handler runs or follows once it returns.
    virtual void stop() = 0;
};

} // namespace velmora
