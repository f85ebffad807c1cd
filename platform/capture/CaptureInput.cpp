/*
 * Opens a camera, microphone, screen or synthetic source through libavdevice and hands out its
 * decoded frames one at a time. open() and openScreen() choose the demuxer and its options, then
 * prepare() sets up the decoder; a failure on the way destroys the half-built input. After that
 * one thread loops on next(), which pulls packets until the decoder yields a frame and holds back
 * frames of synthetic sources until they are due. The atomic interrupt flag links the threads:
 * libavformat's callback, the decode loop and the pacing wait all check it.
 */
#include "platform/capture/CaptureInput.h"

#include "platform/media/MediaError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <QFile>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace velmora {

namespace {

long long steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A device that refuses this user (its node's permissions, the sound server's access rules) is a
// refusal; anything else makes the device unusable.
CaptureFailure openFailure(const QString& id, int code)
{
    // AVERROR() negates the errno value, which is the form FFmpeg returns; comparing with plain
    // EACCES would never match.
    const bool refused = code == AVERROR(EACCES) || code == AVERROR(EPERM) || code == AVERROR(ECONNREFUSED);
    return captureFailure(refused ? CaptureError::AccessRefused : CaptureError::DeviceUnavailable,
        QStringLiteral("%1: %2").arg(id, ffmpegErrorText(code)));
}

} // namespace

CaptureResult<std::unique_ptr<CaptureInput>> CaptureInput::open(
    const QString& uniqueID, Kind kind, QSize size, int framesPerSecond)
{
    static std::once_flag registered;
    std::call_once(registered, [] { avdevice_register_all(); });

    std::unique_ptr<CaptureInput> input(new CaptureInput);
    input->m_id = uniqueID;
    const char* formatName = nullptr;
    QByteArray url;
    AVDictionary* options = nullptr;
    const QString sizeText = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    if (uniqueID.startsWith(QLatin1String("lavfi:"))) {
        // Only the two sources of our own; an id naming any other graph opens nothing.
        formatName = "lavfi";
        input->m_paced = true;
        // The id must fit the kind as well: "lavfi:sine" asked for as a camera ends in the failure
        // below. For 1280 × 720 at 30 the graph reads testsrc2=size=1280x720:rate=30. `options` is
        // still null here, so the early return has nothing to free.
        if (uniqueID == QLatin1String("lavfi:testsrc2") && kind == Kind::Video)
            url = QStringLiteral("testsrc2=size=%1:rate=%2").arg(sizeText).arg(framesPerSecond).toLatin1();
        else if (uniqueID == QLatin1String("lavfi:sine") && kind == Kind::Audio)
            url = "sine=frequency=440:sample_rate=48000:samples_per_frame=1024,aformat=channel_layouts=stereo";
        else
            return captureFailure(CaptureError::DeviceUnavailable, QStringLiteral("unknown source %1").arg(uniqueID));
    } else if (kind == Kind::Video) {
        formatName = "v4l2";
        url = QFile::encodeName(uniqueID);
        av_dict_set(&options, "video_size", sizeText.toLatin1().constData(), 0);
        av_dict_set(&options, "framerate", QByteArray::number(framesPerSecond).constData(), 0);
        av_dict_set(&options, "input_format", "mjpeg", 0);
    } else {
        formatName = "pulse";
        url = uniqueID.toUtf8();
        av_dict_set(&options, "sample_rate", "48000", 0);
        av_dict_set(&options, "channels", "2", 0);
        // Counted in bytes: with 16-bit stereo samples 4096 bytes are 1024 samples per channel,
        // about 21 ms at 48 kHz, so sound arrives in short blocks.
        av_dict_set(&options, "fragment_size", "4096", 0);
    }

    const AVInputFormat* format = av_find_input_format(formatName);
    if (!format) {
        av_dict_free(&options);
        return captureFailure(CaptureError::DeviceUnavailable, QStringLiteral("no %1 input").arg(formatName));
    }
    input->m_format = avformat_alloc_context();
    // libavformat calls this back while it blocks, which lets interrupt() end a waiting read. The
    // raw pointer holds because the object stays at its heap address while the unique_ptr moves.
    input->m_format->interrupt_callback = { &CaptureInput::interruptCallback, input.get() };
    int opened = avformat_open_input(&input->m_format, url.constData(), format, &options);
    if (opened < 0 && kind == Kind::Video && formatName == QByteArrayLiteral("v4l2")) {
        // A camera without MJPEG: whatever raw format it offers.
        av_dict_free(&options);
        // The first attempt consumed the entries it knew, so the dictionary is filled again from
        // empty.
        av_dict_set(&options, "video_size", sizeText.toLatin1().constData(), 0);
        av_dict_set(&options, "framerate", QByteArray::number(framesPerSecond).constData(), 0);
        // A failed avformat_open_input() frees the context it was given and nulls the pointer, so
        // the retry needs a new one with its callback set again.
        input->m_format = avformat_alloc_context();
        input->m_format->interrupt_callback = { &CaptureInput::interruptCallback, input.get() };
        opened = avformat_open_input(&input->m_format, url.constData(), format, &options);
    }
    av_dict_free(&options);
    if (opened < 0)
        return openFailure(uniqueID, opened);

    return prepare(std::move(input), kind == Kind::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO);
}

CaptureResult<std::unique_ptr<CaptureInput>> CaptureInput::openScreen(
    const QByteArray& display, std::optional<std::uint32_t> windowID, QRect area, int framesPerSecond)
{
    static std::once_flag registered;
    std::call_once(registered, [] { avdevice_register_all(); });

    const QString id = QStringLiteral("x11grab:%1").arg(QString::fromLocal8Bit(display));
    const AVInputFormat* format = av_find_input_format("x11grab");
    if (!format)
        return captureFailure(CaptureError::DeviceUnavailable, QStringLiteral("no x11grab input"));
    // Without a window the area sets the picture size, so an empty one is refused; with a window
    // `area` is not looked at.
    if (display.isEmpty() || (!windowID && area.isEmpty()))
        return captureFailure(CaptureError::AccessRefused, QStringLiteral("%1: no X display to record").arg(id));

    std::unique_ptr<CaptureInput> input(new CaptureInput);
    input->m_id = id;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "framerate", QByteArray::number(framesPerSecond).constData(), 0);
    av_dict_set(&options, "draw_mouse", "1", 0);
    QByteArray url = display;
    if (windowID) {
        av_dict_set(&options, "window_id", QByteArray::number(*windowID).constData(), 0);
    } else {
        const QByteArray size = QByteArray::number(area.width()) + 'x' + QByteArray::number(area.height());
        av_dict_set(&options, "video_size", size.constData(), 0);
        // x11grab takes the offset as part of the display name: an area of 800 × 600 at (100, 50)
        // on ":1" gives ":1+100,50" with video_size 800x600.
        url += '+' + QByteArray::number(area.x()) + ',' + QByteArray::number(area.y());
    }
    input->m_format = avformat_alloc_context();
    input->m_format->interrupt_callback = { &CaptureInput::interruptCallback, input.get() };
    const int opened = avformat_open_input(&input->m_format, url.constData(), format, &options);
    av_dict_free(&options);
    if (opened < 0)
        return openFailure(id, opened);
    return prepare(std::move(input), AVMEDIA_TYPE_VIDEO);
}

CaptureResult<std::unique_ptr<CaptureInput>> CaptureInput::prepare(
    std::unique_ptr<CaptureInput> input, int wantedMediaType)
{
    const QString& uniqueID = input->m_id;
    const auto wanted = AVMediaType(wantedMediaType);
    const AVCodec* codec = nullptr;
    input->m_stream = av_find_best_stream(input->m_format, wanted, -1, -1, &codec, 0);
    if (input->m_stream < 0 || !codec)
        return captureFailure(CaptureError::DeviceUnavailable, QStringLiteral("%1: no usable stream").arg(uniqueID));
    input->m_decoder = avcodec_alloc_context3(codec);
    input->m_packet = av_packet_alloc();
    input->m_frame = av_frame_alloc();
    if (!input->m_decoder || !input->m_packet || !input->m_frame)
        return captureFailure(CaptureError::DeviceUnavailable, QStringLiteral("out of memory"));
    avcodec_parameters_to_context(input->m_decoder, input->m_format->streams[input->m_stream]->codecpar);
    input->m_decoder->pkt_timebase = input->m_format->streams[input->m_stream]->time_base;
    const int decoderOpened = avcodec_open2(input->m_decoder, codec, nullptr);
    if (decoderOpened < 0)
        return openFailure(uniqueID, decoderOpened);
    return input;
}

CaptureInput::~CaptureInput()
{
    // Each of these accepts null, so an input whose opening stopped half-way is freed by the same
    // path.
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_decoder);
    avformat_close_input(&m_format);
}

QSize CaptureInput::frameSize() const
{
    if (!m_decoder || m_decoder->codec_type != AVMEDIA_TYPE_VIDEO)
        return {};
    return QSize(m_decoder->width, m_decoder->height);
}

int CaptureInput::interruptCallback(void* opaque)
{
    return static_cast<CaptureInput*>(opaque)->m_interrupted ? 1 : 0;
}

AVFrame* CaptureInput::next()
{
    if (m_interrupted || !decodeNext())
        return nullptr;
    if (m_paced)
        pace(m_frame);
    // Asked again because pace() returns early on an interrupt: a frame whose time has not come is
    // not handed out.
    return m_interrupted ? nullptr : m_frame;
}

bool CaptureInput::decodeNext()
{
    while (!m_interrupted) {
        const int received = avcodec_receive_frame(m_decoder, m_frame);
        if (received == 0)
            return true;
        // EAGAIN only means that the decoder wants another packet; the end of the stream and real
        // errors both stop the reading.
        if (received != AVERROR(EAGAIN))
            return false;
        const int read = av_read_frame(m_format, m_packet);
        if (read == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (read < 0)
            return false;
        if (m_packet->stream_index == m_stream)
            avcodec_send_packet(m_decoder, m_packet);
        av_packet_unref(m_packet);
    }
    return false;
}

// A filter source gives its frames as fast as they are read; a device gives them as time passes.
// Each frame waits here until its time has come, in short steps so an interrupt ends the wait.
void CaptureInput::pace(AVFrame* frame)
{
    const AVRational base = m_format->streams[m_stream]->time_base;
    const double at = frame->pts == AV_NOPTS_VALUE ? 0 : double(frame->pts) * av_q2d(base);
    // The first frame after opening or resume() sets the origin and passes at once, so a pause is
    // not made up for by a burst of late frames.
    if (m_paceStart < 0) {
        m_paceStart = steadyNanoseconds();
        m_paceOrigin = at;
        return;
    }
    // Measured from the origin and not from the previous frame, so delays do not add up: in a 1/30
    // s time base, pts 60 is due 2 s after a first frame with pts 0. A frame already late passes
    // without waiting.
    const long long due = m_paceStart + (long long)((at - m_paceOrigin) * 1e9);
    while (!m_interrupted) {
        const long long left = due - steadyNanoseconds();
        if (left <= 0)
            return;
        // At most 20 ms per step, which bounds how long an interrupt goes unnoticed.
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(left, 20'000'000LL)));
    }
}

} // namespace velmora
