#pragma once

#include "platform/media/FramePool.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaInput.h"

#include <QImage>
#include <QSize>
#include <QTransform>

#include <memory>
#include <optional>
#include <stop_token>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace velmora {

// Decodes the first video track of a film into upright pictures: the track's display matrix is
// applied, so a camera film stored a quarter-turn rotated comes out as it is shown. Pictures are
// scaled by libswscale to the size asked for (of the upright picture) and handed out as opaque
// QImages (Format_RGB32) that share nothing with the reader. Blocking; one
// thread at a time.
class VideoFrameReader {
public:
    struct Frame {
        QImage image;
        // Presentation time in seconds on the film's own time line.
        double seconds = 0;
    };

    // `uprightSize`: the size of the pictures handed out; empty: the upright size of the track.
    static MediaResult<std::unique_ptr<VideoFrameReader>> open(const QString& path, MediaContainer container,
        QSize uprightSize, std::stop_token stop = {}, int scaleThreads = 1);
    ~VideoFrameReader();

    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    // The upright size of the stored pictures (before scaling).
    QSize uprightSourceSize() const { return m_uprightSource; }
    QSize outputSize() const { return m_output; }

    // The next picture; nothing at the end. A read or decoding error fails as Corrupt, a
    // requested stop as Cancelled.
    MediaResult<std::optional<Frame>> next();

private:
    VideoFrameReader() = default;
    MediaResult<bool> receive(Frame& out);
    MediaResult<void> convert(const AVFrame* decoded, Frame& out);

    std::unique_ptr<MediaInput> m_input;
    int m_streamIndex = -1;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_scale = nullptr;
    std::unique_ptr<FramePool> m_pictures;
    int m_scaleThreads = 1;
    int m_scaleFromFormat = -1;
    QSize m_scaleFrom;
    QTransform m_display;
    bool m_quarterTurn = false;
    QSize m_uprightSource;
    QSize m_output;
    double m_timeBase = 0;
    bool m_draining = false;
    bool m_ended = false;
    QString m_path;
};

} // namespace velmora
