#pragma once

#include "platform/capture/CaptureError.h"
#include "platform/concurrency/AsyncQueue.h"

#include <QSize>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
struct SwsContext;

namespace velmora {

// Writes one take as it is captured: pictures encoded with libx264 and sound with AAC into a
// fragmented QuickTime movie at its final path, one fragment a second, so a take cut short by a
// crash or a power loss still plays up to its last whole fragment. The capture threads hand
// frames in; one thread encodes the pictures and one the sound, each fed by a bounded queue: when
// the picture encoder falls behind, new pictures are dropped (and counted) rather than stalling
// the camera; sound is never dropped.
class TakeWriter {
public:
    struct Format {
        QSize size;
        int framesPerSecond = 30;
        bool audio = true;
        // veryfast or faster keeps up with live pictures.
        QString x264Preset = QStringLiteral("veryfast");
    };

    // A new movie at `path`, which must not exist yet.
    static CaptureResult<std::unique_ptr<TakeWriter>> create(const QString& path, const Format& format);
    // Finishes the movie when finish() was not called.
    ~TakeWriter();
    TakeWriter(const TakeWriter&) = delete;
    TakeWriter& operator=(const TakeWriter&) = delete;

    const QString& path() const { return m_path; }

    // From the capture threads: a picture captured `seconds` after the take began, and a block
    // of sound (in the order captured). The writer takes its own reference to the frame.
    void pushVideo(const AVFrame* frame, double seconds);
    void pushAudio(const AVFrame* frame);

    // Ends the take: encodes what is queued, flushes the encoders and completes the movie.
    // Blocking; the first failure of the take, if any.
    CaptureResult<void> finish();

    // Seconds of pictures written so far.
    double recordedSeconds() const { return m_recordedSeconds.load(); }
    // Pictures dropped because the encoder was behind, and pictures encoded.
    long long droppedFrames() const { return m_dropped.load(); }
    long long encodedFrames() const { return m_encoded.load(); }
    // Seconds the picture encoder was busy (conversion and encoding), for its speed.
    double encodingSeconds() const { return double(m_encodingNanoseconds.load()) / 1e9; }

private:
    struct FrameFree {
        void operator()(AVFrame* frame) const;
    };
    using FrameHandle = std::unique_ptr<AVFrame, FrameFree>;
    struct TimedFrame {
        FrameHandle frame;
        double seconds = 0;
    };

    TakeWriter() = default;
    void encodeVideo();
    void encodeAudio();
    bool writeAudioFrames(bool flush);
    bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
    void fail(const QString& detail);

    QString m_path;
    Format m_format;
    AVFormatContext* m_muxer = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    SwsContext* m_scale = nullptr;
    SwrContext* m_resample = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    AVFrame* m_picture = nullptr;
    AVFrame* m_sound = nullptr;
    long long m_lastVideoPts = -1;
    long long m_audioSamples = 0;

    AsyncQueue<TimedFrame> m_videoQueue { 8, AsyncQueue<TimedFrame>::Overflow::DropNewest };
    AsyncQueue<TimedFrame> m_audioQueue { 256, AsyncQueue<TimedFrame>::Overflow::Wait };
    std::thread m_videoThread;
    std::thread m_audioThread;
    // The muxer and the failure are shared by both encoding threads.
    std::mutex m_mutex;
    std::optional<CaptureFailure> m_failure;
    bool m_finished = false;
    std::atomic<double> m_recordedSeconds { 0 };
    std::atomic<long long> m_dropped { 0 };
    std::atomic<long long> m_encoded { 0 };
    std::atomic<long long> m_encodingNanoseconds { 0 };
};

} // namespace velmora
