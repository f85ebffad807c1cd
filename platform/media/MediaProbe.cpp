#include "platform/media/MediaProbe.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <cstring>
#include <memory>

namespace velmora {

namespace {

struct ContextCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using Context = std::unique_ptr<AVFormatContext, ContextCloser>;

// Opens the file with the one demuxer and the local-file protocol alone: a film's bytes cannot
// make the probe fetch another address or read a playlist of other files.
Context open(const QString& path, MediaProbe::Container container)
{
    const char* demuxer = container == MediaProbe::Container::QuickTime ? "mov" : "matroska";
    const AVInputFormat* format = av_find_input_format(demuxer);
    if (!format)
        return nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", demuxer, 0);
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    AVFormatContext* context = nullptr;
    const int opened = avformat_open_input(&context, url.constData(), format, &options);
    av_dict_free(&options);
    if (opened < 0)
        return nullptr;
    return Context(context);
}

const AVStream* firstVideoStream(const AVFormatContext* context)
{
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return stream;
    }
    return nullptr;
}

} // namespace

MediaProbe::Info MediaProbe::probe(const QString& path, Container container)
{
    Info info;
    const Context context = open(path, container);
    if (!context)
        return info;
    // The durations that the stream information completes are the ones ffprobe reports.
    avformat_find_stream_info(context.get(), nullptr);
    if (context->duration != AV_NOPTS_VALUE)
        info.durationSeconds = double(context->duration) / AV_TIME_BASE;

    const AVStream* stream = firstVideoStream(context.get());
    if (!stream)
        return info;
    const double width = stream->codecpar->width;
    const double height = stream->codecpar->height;
    // The display matrix: nine 32-bit numbers, row by row; a, b, c and d (the first two of the
    // first two rows) are 16.16 fixed point, and a point (x, y) is shown at
    // (a x + c y, b x + d y).
    double a = 1, b = 0, c = 0, d = 1;
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (data && size >= 9 * sizeof(int32_t)) {
        int32_t matrix[9];
        std::memcpy(matrix, data, sizeof matrix);
        a = matrix[0] / 65536.0;
        b = matrix[1] / 65536.0;
        c = matrix[3] / 65536.0;
        d = matrix[4] / 65536.0;
    }
    info.displayWidth = a * width + c * height;
    info.displayHeight = b * width + d * height;
    return info;
}

} // namespace velmora
