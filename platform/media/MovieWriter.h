#pragma once

#include "platform/media/MediaError.h"
#include "platform/media/RenderJob.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
class QTemporaryFile;

namespace velmora {

// Encodes pictures (yuv420p frames) with libx264 and sound (48 kHz stereo float planar) with AAC
// into a QuickTime movie. The movie is written to a hidden temporary file in the output's folder
// and renamed over the output by finish(); a writer destroyed before that removes its temporary
// file, so a failed or cancelled film never replaces or damages a good one. Blocking; one thread.
class MovieWriter {
public:
    struct Format {
        QSize size;
        int framesPerSecond = 30;
        bool audio = false;
        EncoderSettings encoder;
    };

    static MediaResult<std::unique_ptr<MovieWriter>> create(const QString& outputPath, const Format& format);
    ~MovieWriter();

    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // The next picture (yuv420p, the format's size); its time is its index / frames per second.
    MediaResult<void> writeVideo(AVFrame* frame);
    // Encodes whole AAC frames from `fifo` while the track stays within `upTo` samples; with
    // `flush`, also a last short frame up to `upTo`. Samples beyond `upTo` are left in `fifo`.
    MediaResult<void> writeAudio(AVAudioFifo* fifo, int64_t upTo, bool flush);
    // Ends both tracks, completes the movie and renames it over the output path.
    MediaResult<void> finish();

    QString temporaryPath() const;

private:
    MovieWriter() = default;
    MediaResult<void> drain(AVCodecContext* codec, AVStream* stream);
    MediaResult<void> encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame);

    QString m_outputPath;
    std::unique_ptr<QTemporaryFile> m_temporary;
    AVFormatContext* m_muxer = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_audioFrame = nullptr;
    int64_t m_videoFrames = 0;
    int64_t m_audioSamples = 0;
    bool m_headerWritten = false;
    bool m_finished = false;
};

} // namespace velmora
