#pragma once

#include "platform/capture/CaptureError.h"

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace velmora {

// One opened camera or microphone, read with libavdevice and decoded: a V4L2 camera (by its
// device node), a PulseAudio source (by its name) or a filter source ("lavfi:" and the source's
// name), which is paced to real time like a device. Blocking; one reading thread; interrupt()
// may be called from any thread.
class CaptureInput {
public:
    enum class Kind { Video, Audio };

    // Opens `uniqueID` as a camera asking for `size` at `framesPerSecond` (the device may give
    // the nearest it has), or as a microphone at 48 kHz stereo.
    static CaptureResult<std::unique_ptr<CaptureInput>> open(
        const QString& uniqueID, Kind kind, QSize size, int framesPerSecond);
    // Opens the screen of the X server `display` (":1") with x11grab: the window `windowID` when
    // given, else the part `area` of the desktop; the pointer is drawn in.
    static CaptureResult<std::unique_ptr<CaptureInput>> openScreen(
        const QByteArray& display, std::optional<std::uint32_t> windowID, QRect area, int framesPerSecond);
    ~CaptureInput();
    CaptureInput(const CaptureInput&) = delete;
    CaptureInput& operator=(const CaptureInput&) = delete;

    const QString& uniqueID() const { return m_id; }
    // The camera's picture size; empty for a microphone.
    QSize frameSize() const;

    // The next decoded picture or block of sound, owned by the input until the next call; none
    // when the device ended, failed or was interrupted.
    AVFrame* next();
    // Makes a waiting next() give up, and every later one.
    void interrupt() { m_interrupted = true; }
    // Lets next() read again after an interrupt().
    void resume()
    {
        m_interrupted = false;
        m_paceStart = -1;
    }

private:
    CaptureInput() = default;
    // Finds the decoder of the opened input's best stream of `wanted`.
    static CaptureResult<std::unique_ptr<CaptureInput>> prepare(
        std::unique_ptr<CaptureInput> input, int wantedMediaType);
    bool decodeNext();
    void pace(AVFrame* frame);
    static int interruptCallback(void* opaque);

    QString m_id;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_decoder = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_stream = -1;
    bool m_paced = false;
    // Steady nanoseconds at the first paced frame, and that frame's time.
    long long m_paceStart = -1;
    double m_paceOrigin = 0;
    std::atomic<bool> m_interrupted { false };
};

} // namespace velmora
