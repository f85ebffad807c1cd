/*
 * Decodes the first picture track of a film and hands out its pictures one by one, upright, scaled
 * and with their time in seconds. next() alternates between asking receive() for a decoded picture
 * and feeding the decoder packets from MediaInput; receive() passes each picture to convert(),
 * which scales it into a pooled frame and wraps or turns it as a QImage. Two flags carry the
 * ending: draining once no packets are left, ended once the decoder is empty too.
 */
#include "platform/media/VideoFrameReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>

namespace velmora {

namespace {

// The display matrix reduced to what cameras write: quarter turns and mirrorings of the stored
// picture, scale removed. Anything else (a skew, an odd angle) is shown as stored.
QTransform orthogonalPart(const QTransform& display)
{
    // Snapping to exactly -1, 0 or 1 lets later code compare without tolerance: 0.9999 becomes 1.
    // At 45 degrees all four values are about 0.7 in size and snap to 1 or -1, so neither shape
    // below matches and the picture stays as stored.
    auto unit = [](double value) { return value > 0.5 ? 1.0 : value < -0.5 ? -1.0 : 0.0; };
    const double m11 = unit(display.m11()), m12 = unit(display.m12());
    const double m21 = unit(display.m21()), m22 = unit(display.m22());
    const bool straight = m12 == 0 && m21 == 0 && m11 != 0 && m22 != 0;
    const bool quarter = m11 == 0 && m22 == 0 && m12 != 0 && m21 != 0;
    if (!straight && !quarter)
        return {};
    return QTransform(m11, m12, m21, m22, 0, 0);
}

// The QImage cleanup callback: runs when the last image sharing the pixels is gone, so the frame
// lives as long as any such copy.
void freeFrame(void* frame)
{
    AVFrame* owned = static_cast<AVFrame*>(frame);
    av_frame_free(&owned);
}

} // namespace

MediaResult<std::unique_ptr<VideoFrameReader>> VideoFrameReader::open(
    const QString& path, MediaContainer container, QSize uprightSize, std::stop_token stop, int scaleThreads)
{
    QString why;
    // No time limit, only the stop token, which later surfaces in next() as a cancelled read.
    std::unique_ptr<MediaInput> input = MediaInput::open(path, container, { {}, stop }, &why);
    if (!input)
        return mediaFailure(MediaError::Unreadable, path + QStringLiteral(": ") + why);
    AVStream* stream = input->firstVideoStream();
    if (!stream)
        return mediaFailure(MediaError::NoVideoTrack, path);
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0)
        return mediaFailure(MediaError::Corrupt, path + QStringLiteral(": the picture has no size"));
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder)
        return mediaFailure(MediaError::Corrupt, path + QStringLiteral(": no decoder for the picture"));

    std::unique_ptr<VideoFrameReader> reader(new VideoFrameReader);
    reader->m_path = path;
    reader->m_streamIndex = stream->index;
    reader->m_timeBase = av_q2d(stream->time_base);
    // At least one thread, whatever the caller passes.
    reader->m_scaleThreads = std::max(1, scaleThreads);
    reader->m_codec = avcodec_alloc_context3(decoder);
    reader->m_packet = av_packet_alloc();
    reader->m_frame = av_frame_alloc();
    if (!reader->m_codec || !reader->m_packet || !reader->m_frame)
        return mediaFailure(MediaError::Corrupt, path + QStringLiteral(": out of memory"));
    avcodec_parameters_to_context(reader->m_codec, parameters);
    // Zero lets the decoder choose its number of threads.
    reader->m_codec->thread_count = 0;
    reader->m_codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    const int opened = avcodec_open2(reader->m_codec, decoder, nullptr);
    if (opened < 0)
        return mediaFailure(MediaError::Corrupt, path + QStringLiteral(": ") + ffmpegErrorText(opened));

    reader->m_display = orthogonalPart(MediaInput::displayTransform(stream));
    // Only a quarter turn has a zero here; the identity, returned for unusable matrices, has 1.
    reader->m_quarterTurn = reader->m_display.m11() == 0;
    const QSize stored(parameters->width, parameters->height);
    reader->m_uprightSource = reader->m_quarterTurn ? stored.transposed() : stored;
    reader->m_output = uprightSize.isEmpty() ? reader->m_uprightSource : uprightSize;
    // Moved last, because `stream` and `parameters` point into the input, which must outlive their
    // use. The reader keeps it for the packets to come.
    reader->m_input = std::move(input);
    return reader;
}

VideoFrameReader::~VideoFrameReader()
{
    sws_freeContext(m_scale);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
}

// An empty optional means the film has ended, and further calls return it again. A picture is
// asked for before a packet is sent, so the decoder has room for that packet.
MediaResult<std::optional<VideoFrameReader::Frame>> VideoFrameReader::next()
{
    Frame frame;
    while (true) {
        MediaResult<bool> received = receive(frame);
        if (!received)
            return received.failure();
        if (received.value())
            return std::optional<Frame>(std::move(frame));
        if (m_ended)
            return std::optional<Frame>();

        // No packets remain, so only receive() can make progress, until it reports the end.
        if (m_draining)
            continue;
        const int read = av_read_frame(m_input->context(), m_packet);
        // Tested before the general failure below, which would make a stopped read look like the
        // end of the film.
        if (read == AVERROR_EXIT)
            return mediaFailure(MediaError::Cancelled, m_path);
        if (read < 0) {
            // The end of the file, or a file that ends early: what was decoded stands.
            m_draining = true;
            // A null packet makes the decoder release the pictures it still holds for reordering
            // or threading.
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (m_packet->stream_index == m_streamIndex) {
            // A damaged packet costs its pictures, not the film.
            avcodec_send_packet(m_codec, m_packet);
        }
        av_packet_unref(m_packet);
    }
}

// False means no picture this time: either more packets are needed or, with m_ended set, none will
// come. `out` is filled only when the result is true.
MediaResult<bool> VideoFrameReader::receive(Frame& out)
{
    const int received = avcodec_receive_frame(m_codec, m_frame);
    if (received == AVERROR(EAGAIN))
        return false;
    if (received == AVERROR_EOF) {
        m_ended = true;
        return false;
    }
    if (received < 0)
        return mediaFailure(MediaError::Corrupt, m_path + QStringLiteral(": ") + ffmpegErrorText(received));
    const MediaResult<void> converted = convert(m_frame, out);
    av_frame_unref(m_frame);
    if (!converted)
        return converted.failure();
    return true;
}

MediaResult<void> VideoFrameReader::convert(const AVFrame* decoded, Frame& out)
{
    const QSize from(decoded->width, decoded->height);
    // Size and pixel format can change within a film. The scaler is then rebuilt for the new
    // source, while the output size stays the same.
    if (!m_scale || from != m_scaleFrom || decoded->format != m_scaleFromFormat) {
        sws_freeContext(m_scale);
        // Scaled before the display matrix is applied: a quarter turn swaps the sides.
        const QSize to = m_quarterTurn ? m_output.transposed() : m_output;
        // For a 1920x1080 track with a quarter turn and a wanted size of 540x960, the target is
        // 960x540; the turn then makes it 540x960.
        m_scale = sws_alloc_context();
        if (!m_scale)
            return mediaFailure(MediaError::Corrupt, m_path + QStringLiteral(": out of memory"));
        av_opt_set_int(m_scale, "srcw", from.width(), 0);
        av_opt_set_int(m_scale, "srch", from.height(), 0);
        av_opt_set_int(m_scale, "src_format", decoded->format, 0);
        av_opt_set_int(m_scale, "dstw", to.width(), 0);
        av_opt_set_int(m_scale, "dsth", to.height(), 0);
        av_opt_set_int(m_scale, "dst_format", AV_PIX_FMT_BGRA, 0);
        av_opt_set_int(m_scale, "sws_flags", SWS_BICUBIC, 0);
        av_opt_set_int(m_scale, "threads", m_scaleThreads, 0);
        if (sws_init_context(m_scale, nullptr, nullptr) < 0) {
            sws_freeContext(m_scale);
            // Left null so that the next picture builds a new scaler instead of using a freed one.
            m_scale = nullptr;
            return mediaFailure(MediaError::Corrupt, m_path + QStringLiteral(": unsupported picture format"));
        }
        m_scaleFrom = from;
        m_scaleFromFormat = decoded->format;
        m_pictures = std::make_unique<FramePool>(AV_PIX_FMT_BGRA, to);
    }
    AVFrame* scaled = m_pictures->take();
    if (!scaled)
        return mediaFailure(MediaError::Corrupt, m_path + QStringLiteral(": out of memory"));
    const int done = sws_scale_frame(m_scale, scaled, decoded);
    if (done < 0) {
        // No image owns the frame yet, so it must be freed here.
        av_frame_free(&scaled);
        return mediaFailure(MediaError::Corrupt, m_path + QStringLiteral(": ") + ffmpegErrorText(done));
    }
    // BGRA with an opaque alpha is QImage's RGB32 in memory; the image owns the frame.
    QImage image(
        scaled->data[0], scaled->width, scaled->height, scaled->linesize[0], QImage::Format_RGB32, freeFrame, scaled);
    // An upright picture is passed on without copying its pixels. A turned one is a new image, and
    // the scaled frame is released when `image` goes out of scope.
    out.image = m_display.isIdentity() ? std::move(image) : image.transformed(m_display);

    const int64_t pts = decoded->best_effort_timestamp;
    // Ticks times seconds per tick: 1536 at 1/15360 is 0.1 seconds.
    out.seconds = pts == AV_NOPTS_VALUE ? 0.0 : double(pts) * m_timeBase;
    return {};
}

} // namespace velmora
