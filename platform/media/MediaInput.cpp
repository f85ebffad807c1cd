#include "platform/media/MediaInput.h"

#include "platform/media/FfmpegLog.h"
#include "platform/media/MediaError.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <cstdint>
#include <cstring>

namespace velmora {

namespace {

// Enough bytes and media time to find the tracks of any film a camera or a screen recorder
// writes; a file that needs more is not read further.
constexpr int64_t probeBytes = 5'000'000;
constexpr int64_t analysisMicroseconds = 5'000'000;

const AVStream* firstOf(const AVFormatContext* context, AVMediaType type)
{
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type == type && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return stream;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<MediaInput> MediaInput::open(const QString& path, MediaContainer container, Limits limits, QString* why)
{
    FfmpegLog::install();
    const char* demuxer = container == MediaContainer::QuickTime ? "mov" : "matroska";
    const AVInputFormat* format = av_find_input_format(demuxer);
    if (!format) {
        if (why)
            *why = QStringLiteral("no %1 demuxer").arg(QLatin1String(demuxer));
        return nullptr;
    }
    std::unique_ptr<MediaInput> input(new MediaInput);
    input->m_stop = limits.stop;
    if (limits.timeLimit.count() > 0) {
        input->m_hasDeadline = true;
        input->m_deadline = std::chrono::steady_clock::now() + limits.timeLimit;
    }
    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        return nullptr;
    context->interrupt_callback = { &MediaInput::interrupted, input.get() };
    context->probesize = probeBytes;
    context->max_analyze_duration = analysisMicroseconds;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", demuxer, 0);
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // On failure avformat_open_input frees the context.
    const int opened = avformat_open_input(&context, url.constData(), format, &options);
    av_dict_free(&options);
    if (opened < 0) {
        if (why)
            *why = ffmpegErrorText(opened);
        return nullptr;
    }
    input->m_context = context;
    // A track whose parameters stay unknown is left as it is; its users check what they need.
    avformat_find_stream_info(context, nullptr);
    return input;
}

MediaInput::~MediaInput()
{
    if (m_context)
        avformat_close_input(&m_context);
}

AVStream* MediaInput::firstVideoStream() const
{
    return const_cast<AVStream*>(firstOf(m_context, AVMEDIA_TYPE_VIDEO));
}

AVStream* MediaInput::firstAudioStream() const
{
    return const_cast<AVStream*>(firstOf(m_context, AVMEDIA_TYPE_AUDIO));
}

std::optional<double> MediaInput::durationSeconds() const
{
    if (m_context->duration != AV_NOPTS_VALUE && m_context->duration > 0)
        return double(m_context->duration) / AV_TIME_BASE;
    std::optional<double> longest;
    for (unsigned i = 0; i < m_context->nb_streams; ++i) {
        const AVStream* stream = m_context->streams[i];
        if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
            continue;
        const double seconds = double(stream->duration) * av_q2d(stream->time_base);
        if (!longest || seconds > *longest)
            longest = seconds;
    }
    return longest;
}

QTransform MediaInput::displayTransform(const AVStream* stream)
{
    // The display matrix: nine 32-bit numbers, row by row; a, b, c and d (the first two of the
    // first two rows) are 16.16 fixed point, and a point (x, y) is shown at
    // (a x + c y, b x + d y).
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t))
        return {};
    int32_t matrix[9];
    std::memcpy(matrix, data, sizeof matrix);
    return QTransform(matrix[0] / 65536.0, matrix[1] / 65536.0, matrix[3] / 65536.0, matrix[4] / 65536.0, 0, 0);
}

int MediaInput::interrupted(void* self)
{
    const auto* input = static_cast<const MediaInput*>(self);
    if (input->m_stop.stop_requested())
        return 1;
    return input->m_hasDeadline && std::chrono::steady_clock::now() > input->m_deadline ? 1 : 0;
}

} // namespace velmora
