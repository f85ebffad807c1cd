#pragma once

#include "platform/audio/AudioInput.h"

#include <QAudioDevice>

#include <memory>

class QThread;

namespace velmora {

// The default microphone through Qt Multimedia's QAudioSource, asked for 16 kHz mono (what the
// recognisers use) when the device takes it, otherwise in the device's preferred format. The
// source runs on a thread of its own, which is where buffers arrive.
//
// Qt reaches the microphone through the sound server (PulseAudio, or PipeWire in its place), so
// a device that is listed but cannot be opened is one the server refused.
class MicrophoneInput final : public AudioInput {
public:
    MicrophoneInput();
    ~MicrophoneInput() override;

    // Whether the sound system lists any audio input at all.
    static bool anyDeviceListed();

    QAudioFormat format() const override;
    StartResult start(BufferHandler handler) override;
    void stop() override;

private:
    class Sink;

    QAudioDevice m_device;
    QAudioFormat m_format;
    std::unique_ptr<QThread> m_thread;
    Sink* m_sink = nullptr; // lives on m_thread, owns the QAudioSource
};

} // namespace velmora
