/*
 * Encodes pictures and optional sound and interleaves them into one QuickTime file that takes the
 * output's name only at the end. create() sets up the temporary file, the encoders, their tracks
 * and the header; writeVideo() and writeAudio() then stamp frames from running counters and pass
 * them through encode() and drain() to the muxer. finish() flushes the encoders, writes the index
 * and renames, and comes last, since it closes the muxer's file. Both tracks share one packet,
 * which drain() refills for each encoded piece.
 */
#include "platform/media/MovieWriter.h"

#include "platform/media/FfmpegLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace velmora {

namespace {

// A `code` of 0 means that no FFmpeg call reported an error, so the log detail is `what` alone.
MediaFailure writeFailure(const QString& what, int code = 0)
{
    return mediaFailure(MediaError::WriteFailed, code ? what + QStringLiteral(": ") + ffmpegErrorText(code) : what);
}

} // namespace

// Each handle is stored in the writer as soon as it exists, so an early return destroys the writer
// and with it whatever was built so far, the temporary file included.
MediaResult<std::unique_ptr<MovieWriter>> MovieWriter::create(const QString& outputPath, const Format& format)
{
    FfmpegLog::install();
    const QFileInfo output(outputPath);
    if (!output.dir().exists())
        return writeFailure(QStringLiteral("no folder for %1").arg(outputPath));
    // yuv420p stores colour at half the width and height, so both sides must be even: 1920x1080
    // passes, 1921x1080 is refused.
    if (format.size.isEmpty() || format.size.width() % 2 || format.size.height() % 2 || format.framesPerSecond <= 0)
        return writeFailure(QStringLiteral("unusable picture format %1x%2 at %3 fps")
                                .arg(format.size.width())
                                .arg(format.size.height())
                                .arg(format.framesPerSecond));

    std::unique_ptr<MovieWriter> writer(new MovieWriter);
    writer->m_outputPath = output.absoluteFilePath();
    // Hidden, in the same folder (so the rename is atomic), created exclusively.
    writer->m_temporary = std::make_unique<QTemporaryFile>(
        output.dir().filePath(QStringLiteral(".") + output.completeBaseName() + QStringLiteral("-XXXXXX.tmp")));
    if (!writer->m_temporary->open())
        return writeFailure(QStringLiteral("cannot create a file in %1: %2")
                                .arg(output.absolutePath(), writer->m_temporary->errorString()));
    // Opening was needed only to reserve a unique name. The file stays on disk after the close,
    // and libavformat opens it again by path below.
    writer->m_temporary->close();
    const QByteArray temporary = QFile::encodeName(writer->m_temporary->fileName());

    const int allocated = avformat_alloc_output_context2(&writer->m_muxer, nullptr, "mov", temporary.constData());
    if (allocated < 0 || !writer->m_muxer)
        return writeFailure(QStringLiteral("no QuickTime muxer"), allocated);

    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264)
        return writeFailure(QStringLiteral("no libx264 encoder"));
    AVCodecContext* video = writer->m_video = avcodec_alloc_context3(x264);
    writer->m_packet = av_packet_alloc();
    if (!video || !writer->m_packet)
        return writeFailure(QStringLiteral("out of memory"));
    video->width = format.size.width();
    video->height = format.size.height();
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one picture, so a picture's index serves directly as its timestamp: at 30
    // pictures a second, index 45 is 1.5 seconds.
    video->time_base = AVRational { 1, format.framesPerSecond };
    video->framerate = AVRational { format.framesPerSecond, 1 };
    video->sample_aspect_ratio = AVRational { 1, 1 };
    video->thread_count = 0;
    // Must be set before the encoder opens: the codec headers then go into the context's
    // extradata, which the container stores once for the track, instead of into the stream.
    if (writer->m_muxer->oformat->flags & AVFMT_GLOBALHEADER)
        video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(video->priv_data, "preset", format.encoder.x264Preset.toUtf8().constData(), 0);
    av_opt_set_double(video->priv_data, "crf", format.encoder.x264Crf, 0);
    int opened = avcodec_open2(video, x264, nullptr);
    if (opened < 0)
        return writeFailure(QStringLiteral("libx264 with preset %1").arg(format.encoder.x264Preset), opened);
    writer->m_videoStream = avformat_new_stream(writer->m_muxer, nullptr);
    if (!writer->m_videoStream)
        return writeFailure(QStringLiteral("no picture track"));
    // Copied only after avcodec_open2, because opening fills in the extradata that the track
    // needs.
    avcodec_parameters_from_context(writer->m_videoStream->codecpar, video);
    writer->m_videoStream->time_base = video->time_base;

    if (format.audio) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac)
            return writeFailure(QStringLiteral("no AAC encoder"));
        AVCodecContext* audio = writer->m_audio = avcodec_alloc_context3(aac);
        writer->m_audioFrame = av_frame_alloc();
        if (!audio || !writer->m_audioFrame)
            return writeFailure(QStringLiteral("out of memory"));
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = 48000;
        audio->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        audio->bit_rate = format.encoder.audioBitRate;
        // One tick is one sample, so the running sample count is the timestamp.
        audio->time_base = AVRational { 1, 48000 };
        if (writer->m_muxer->oformat->flags & AVFMT_GLOBALHEADER)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        opened = avcodec_open2(audio, aac, nullptr);
        if (opened < 0)
            return writeFailure(QStringLiteral("AAC encoder"), opened);
        writer->m_audioStream = avformat_new_stream(writer->m_muxer, nullptr);
        if (!writer->m_audioStream)
            return writeFailure(QStringLiteral("no sound track"));
        avcodec_parameters_from_context(writer->m_audioStream->codecpar, audio);
        writer->m_audioStream->time_base = audio->time_base;
    }

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The "file:" prefix keeps a colon in the path from being read as a protocol name.
    opened = avio_open2(&writer->m_muxer->pb, "file:" + temporary, AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return writeFailure(writer->m_temporary->fileName(), opened);
    // Both tracks must exist by now. The muxer may replace their time bases here, which is why
    // drain() rescales every packet.
    const int header = avformat_write_header(writer->m_muxer, nullptr);
    if (header < 0)
        return writeFailure(QStringLiteral("QuickTime header"), header);
    writer->m_headerWritten = true;
    return writer;
}

// Also runs on a half-built writer: the FFmpeg free functions used here accept null handles. The
// output file is closed first because freeing the muxer does not close it; the tracks belong to
// the muxer and go with it.
MovieWriter::~MovieWriter()
{
    if (m_muxer) {
        if (m_muxer->pb)
            avio_closep(&m_muxer->pb);
        avformat_free_context(m_muxer);
    }
    av_frame_free(&m_audioFrame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_audio);
    avcodec_free_context(&m_video);
    // m_temporary removes the unfinished file unless finish() renamed it.
}

QString MovieWriter::temporaryPath() const
{
    return m_temporary ? m_temporary->fileName() : QString();
}

// Overwrites the frame's own timestamp with the running index, so pictures must arrive in display
// order, one for each output moment.
MediaResult<void> MovieWriter::writeVideo(AVFrame* frame)
{
    frame->pts = m_videoFrames++;
    return encode(m_video, m_videoStream, frame);
}

// Without a sound track this succeeds and leaves `fifo` untouched. `upTo` counts from the start of
// the track, not from this call. With 1024-sample frames and `upTo` 48000, 46 full frames reach
// 47104; the remaining 896 samples are written only with `flush`.
MediaResult<void> MovieWriter::writeAudio(AVAudioFifo* fifo, int64_t upTo, bool flush)
{
    if (!m_audio)
        return {};
    // An encoder that states no frame size gets 1024 samples at a time.
    const int frameSize = m_audio->frame_size > 0 ? m_audio->frame_size : 1024;
    while (true) {
        const int64_t room = upTo - m_audioSamples;
        // `room` is negative when the track is already past `upTo`; it is clamped to 0, which ends
        // the loop.
        const int available
            = int(std::min<int64_t>({ frameSize, av_audio_fifo_size(fifo), std::max<int64_t>(room, 0) }));
        if (available <= 0 || (available < frameSize && !flush))
            return {};
        // Drops the previous buffer, which the encoder may still hold by its own reference, and
        // resets the fields, so they are all set again below.
        av_frame_unref(m_audioFrame);
        m_audioFrame->nb_samples = frameSize;
        m_audioFrame->format = AV_SAMPLE_FMT_FLTP;
        m_audioFrame->sample_rate = 48000;
        av_channel_layout_copy(&m_audioFrame->ch_layout, &m_audio->ch_layout);
        if (av_frame_get_buffer(m_audioFrame, 0) < 0)
            return writeFailure(QStringLiteral("out of memory"));
        av_audio_fifo_read(fifo, reinterpret_cast<void**>(m_audioFrame->data), available);
        // A last short frame: only its real samples count.
        m_audioFrame->nb_samples = available;
        m_audioFrame->pts = m_audioSamples;
        m_audioSamples += available;
        const MediaResult<void> encoded = encode(m_audio, m_audioStream, m_audioFrame);
        if (!encoded)
            return encoded;
        // A short frame is the last one the encoder accepts, so nothing may follow it.
        if (available < frameSize)
            return {};
    }
}

// A null `frame` tells the encoder that its input has ended. Draining after every send keeps its
// output queue empty, so the next send is not refused for lack of room.
MediaResult<void> MovieWriter::encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame)
{
    const int sent = avcodec_send_frame(codec, frame);
    if (sent < 0)
        return writeFailure(QStringLiteral("encoding"), sent);
    return drain(codec, stream);
}

// One frame sent may yield no packet or several, as x264 holds pictures back to look ahead. EAGAIN
// means it wants more input, EOF that a flush is complete; both are normal ends.
MediaResult<void> MovieWriter::drain(AVCodecContext* codec, AVStream* stream)
{
    while (true) {
        const int received = avcodec_receive_packet(codec, m_packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return {};
        if (received < 0)
            return writeFailure(QStringLiteral("encoding"), received);
        // From encoder ticks to track ticks: with 1/30 and 1/15360, timestamp 30 becomes 15360,
        // still one second.
        av_packet_rescale_ts(m_packet, codec->time_base, stream->time_base);
        m_packet->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves it blank for the next round. It may
        // hold packets back to order the two tracks by time.
        const int written = av_interleaved_write_frame(m_muxer, m_packet);
        if (written < 0)
            return writeFailure(m_temporary->fileName(), written);
    }
}

MediaResult<void> MovieWriter::finish()
{
    // Both encoders are emptied before the trailer, since no packet can be added after it.
    for (const auto& [codec, stream] : { std::pair { m_video, m_videoStream }, std::pair { m_audio, m_audioStream } }) {
        if (!codec)
            continue;
        const MediaResult<void> flushed = encode(codec, stream, nullptr);
        if (!flushed)
            return flushed;
    }
    const int trailer = av_write_trailer(m_muxer);
    if (trailer < 0)
        return writeFailure(QStringLiteral("QuickTime index"), trailer);
    // Pushes out libavformat's buffered bytes, so the fsync below covers the whole film; it also
    // nulls the pointer, so the destructor does not close it again.
    const int closed = avio_closep(&m_muxer->pb);
    if (closed < 0)
        return writeFailure(m_temporary->fileName(), closed);

    // On disk before it takes the output's name, so a crash leaves the old film or the new one.
    QFile written(m_temporary->fileName());
    if (!written.open(QIODevice::ReadWrite) || ::fsync(written.handle()) != 0)
        return writeFailure(QStringLiteral("cannot flush %1").arg(written.fileName()));
    written.close();
    if (std::rename(QFile::encodeName(m_temporary->fileName()).constData(), QFile::encodeName(m_outputPath).constData())
        != 0)
        return writeFailure(QStringLiteral("cannot rename to %1").arg(m_outputPath));
    // Only after the rename succeeded; on every earlier return the temporary file is still
    // removed.
    m_temporary->setAutoRemove(false);
    m_finished = true;
    return {};
}

} // namespace velmora
