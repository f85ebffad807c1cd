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
// a device that is listed but cannot be opened is one the server refused. Qt waits for the
// server's answer without a limit, and waits for ever when the server fails the stream; start()
// waits at most `openSeconds` and then reports the refusal, leaving the opening to finish (and
// close at once) on its own thread should the server ever answer.
class MicrophoneInput final : public AudioInput {
public:
    MicrophoneInput();
    ~MicrophoneInput() override;

    // Whether the sound system lists any audio input at all.
    static bool anyDeviceListed();
    // Openings given up on whose thread still waits for the sound server.
    static int openingsLeftBehind();

    QAudioFormat format() const override;
    StartResult start(BufferHandler handler) override;
    void stop() override;

    static constexpr int openSeconds = 3;

private:
    class Sink;
    struct Opening;

    QAudioDevice m_device;
    QAudioFormat m_format;
    std::unique_ptr<QThread> m_thread;
    Sink* m_sink = nullptr; // lives on m_thread, owns the QAudioSource
};

} // namespace velmora
