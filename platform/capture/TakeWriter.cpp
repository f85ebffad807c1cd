/*
 * Encodes queued pictures as H.264 and, if asked, sound as AAC, and muxes them into one fragmented
 * QuickTime movie. create() prepares encoders, streams, file and header before it starts a thread
 * for each track. The push methods queue references to frames, which the threads convert and pass
 * to encode(); that runs under m_mutex, since the tracks share the muxer and the recorded failure.
 * finish() ends the queues, waits for the threads to drain their encoders and then writes the
 * trailer.
 */
#include "platform/capture/TakeWriter.h"

#include "platform/media/MediaError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cmath>

namespace velmora {

namespace {

constexpr int sampleRate = 48000;
// The picture track's clock: 90 kHz, fine enough for capture times.
constexpr AVRational videoTimeBase { 1, 90000 };

// A code of 0 means there is no FFmpeg error to add, and `what` stands alone.
CaptureFailure writeFailure(const QString& what, int code = 0)
{
    return captureFailure(CaptureError::WriteFailed, code ? what + QStringLiteral(": ") + ffmpegErrorText(code) : what);
}

} // namespace

void TakeWriter::FrameFree::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

CaptureResult<std::unique_ptr<TakeWriter>> TakeWriter::create(const QString& path, const Format& format)
{
    if (format.size.isEmpty() || format.framesPerSecond <= 0)
        return writeFailure(QStringLiteral("unusable picture format"));
    // Never over an existing file: made exclusively here, then written by the muxer.
    QFile file(path);
    // Fails when the file exists, and returns before cleanUp is defined, so an existing file is
    // not removed. From here on the file is this take's own and may be deleted on failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return writeFailure(QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
    file.close();

    std::unique_ptr<TakeWriter> writer(new TakeWriter);
    writer->m_path = QFileInfo(path).absoluteFilePath();
    writer->m_format = format;
    const QByteArray encoded = QFile::encodeName(writer->m_path);
    // The order matters: m_finished keeps the destructor from calling finish(), which would write
    // a trailer to a movie that has no header yet; the reset closes the file before it is removed.
    const auto cleanUp = [&](CaptureFailure failure) -> CaptureResult<std::unique_ptr<TakeWriter>> {
        writer->m_finished = true;
        writer.reset();
        QFile::remove(path);
        return failure;
    };

    int result = avformat_alloc_output_context2(&writer->m_muxer, nullptr, "mov", encoded.constData());
    if (result < 0 || !writer->m_muxer)
        return cleanUp(writeFailure(QStringLiteral("no QuickTime muxer"), result));

    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264)
        return cleanUp(writeFailure(QStringLiteral("no libx264 encoder")));
    AVCodecContext* video = writer->m_video = avcodec_alloc_context3(x264);
    // H.264 in 4:2:0 needs even sides.
    video->width = format.size.width() & ~1;
    // Clearing the lowest bit rounds down: 1365x767 becomes 1364x766. encodeVideo() scales the
    // whole picture to that size and crops nothing.
    video->height = format.size.height() & ~1;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->time_base = videoTimeBase;
    video->framerate = AVRational { format.framesPerSecond, 1 };
    video->sample_aspect_ratio = AVRational { 1, 1 };
    // A key frame every second starts a fragment every second.
    video->gop_size = format.framesPerSecond;
    // The interval counts pictures, not time: at 30 per second a key frame is due after 30
    // pictures, so fragments last longer when pictures arrive more slowly.
    video->keyint_min = format.framesPerSecond;
    // Without B-frames, packets leave the encoder in the order in which they are shown.
    video->max_b_frames = 0;
    video->thread_count = 0;
    if (writer->m_muxer->oformat->flags & AVFMT_GLOBALHEADER)
        video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Encoder options take effect only when set before avcodec_open2(). With crf the quality is
    // held and the bit rate follows the content.
    av_opt_set(video->priv_data, "preset", format.x264Preset.toUtf8().constData(), 0);
    av_opt_set(video->priv_data, "tune", "zerolatency", 0);
    av_opt_set_double(video->priv_data, "crf", 20, 0);
    result = avcodec_open2(video, x264, nullptr);
    if (result < 0)
        return cleanUp(writeFailure(QStringLiteral("libx264"), result));
    // The stream's parameters are copied after the encoder is opened, because the global header
    // data exists only then.
    writer->m_videoStream = avformat_new_stream(writer->m_muxer, nullptr);
    avcodec_parameters_from_context(writer->m_videoStream->codecpar, video);
    writer->m_videoStream->time_base = video->time_base;
    writer->m_picture = av_frame_alloc();
    writer->m_picture->format = AV_PIX_FMT_YUV420P;
    writer->m_picture->width = video->width;
    writer->m_picture->height = video->height;
    if (av_frame_get_buffer(writer->m_picture, 0) < 0)
        return cleanUp(writeFailure(QStringLiteral("out of memory")));

    if (format.audio) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac)
            return cleanUp(writeFailure(QStringLiteral("no AAC encoder")));
        AVCodecContext* audio = writer->m_audio = avcodec_alloc_context3(aac);
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = sampleRate;
        audio->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        audio->bit_rate = 160'000;
        audio->time_base = AVRational { 1, sampleRate };
        if (writer->m_muxer->oformat->flags & AVFMT_GLOBALHEADER)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        result = avcodec_open2(audio, aac, nullptr);
        if (result < 0)
            return cleanUp(writeFailure(QStringLiteral("AAC encoder"), result));
        writer->m_audioStream = avformat_new_stream(writer->m_muxer, nullptr);
        avcodec_parameters_from_context(writer->m_audioStream->codecpar, audio);
        writer->m_audioStream->time_base = audio->time_base;
        // Room for one second to begin with; av_audio_fifo_write() enlarges it when needed.
        writer->m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, sampleRate);
        writer->m_sound = av_frame_alloc();
    }

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The "file:" prefix keeps a path with a colon in it from being read as the name of a
    // protocol.
    result = avio_open2(&writer->m_muxer->pb, "file:" + encoded, AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (result < 0)
        return cleanUp(writeFailure(path, result));
    AVDictionary* muxing = nullptr;
    // The header is written without samples and a fragment starts at each key frame, so what has
    // reached the disk can be played even if the trailer is never written.
    av_dict_set(&muxing, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    result = avformat_write_header(writer->m_muxer, &muxing);
    av_dict_free(&muxing);
    if (result < 0)
        return cleanUp(writeFailure(QStringLiteral("QuickTime header"), result));

    // The threads start last, as they use everything prepared above. The object stays at its heap
    // address when the unique_ptr moves, and its destructor joins them, so the raw pointer holds.
    TakeWriter* raw = writer.get();
    writer->m_videoThread = std::thread([raw] { raw->encodeVideo(); });
    if (format.audio)
        writer->m_audioThread = std::thread([raw] { raw->encodeAudio(); });
    return writer;
}

TakeWriter::~TakeWriter()
{
    // Joins the threads before the contexts they use are freed.
    if (!m_finished)
        finish();
    sws_freeContext(m_scale);
    swr_free(&m_resample);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
    av_frame_free(&m_picture);
    av_frame_free(&m_sound);
    avcodec_free_context(&m_video);
    avcodec_free_context(&m_audio);
    if (m_muxer) {
        if (m_muxer->pb)
            avio_closep(&m_muxer->pb);
        avformat_free_context(m_muxer);
    }
}

void TakeWriter::pushVideo(const AVFrame* frame, double seconds)
{
    // The clone refers to the caller's picture buffers where they are reference counted, instead
    // of copying the pixels. A picture the queue refuses counts as dropped.
    if (!m_videoQueue.push(TimedFrame { FrameHandle(av_frame_clone(frame)), seconds }))
        ++m_dropped;
}

void TakeWriter::pushAudio(const AVFrame* frame)
{
    // Sound for a take without a sound track is ignored. The time is 0 because sound is timed by
    // counting samples.
    if (m_audio)
        m_audioQueue.push(TimedFrame { FrameHandle(av_frame_clone(frame)), 0 });
}

// Keeps the first failure, which is the one finish() returns.
void TakeWriter::fail(const QString& detail)
{
    // Under m_mutex.
    if (!m_failure)
        m_failure = writeFailure(detail);
}

// Sends one frame and writes whatever packets come out, which may be none. A null frame drains the
// encoder at the end of a track.
bool TakeWriter::encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame)
{
    // Under m_mutex: the encoders are per thread, the muxer is shared.
    int result = avcodec_send_frame(codec, frame);
    if (result < 0 && result != AVERROR_EOF) {
        fail(QStringLiteral("encoding: ") + ffmpegErrorText(result));
        return false;
    }
    AVPacket* packet = av_packet_alloc();
    while ((result = avcodec_receive_packet(codec, packet)) == 0) {
        // The muxer may have chosen another time base when the header was written. For example,
        // 24000 in 1/48000 becomes 45000 in 1/90000, both half a second.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The call takes over the packet's data and leaves it blank, so the same packet can be
        // received into again.
        const int written = av_interleaved_write_frame(m_muxer, packet);
        if (written < 0) {
            fail(m_path + QStringLiteral(": ") + ffmpegErrorText(written));
            av_packet_free(&packet);
            return false;
        }
    }
    av_packet_free(&packet);
    // EAGAIN means the encoder wants more input and EOF that it is drained; both are the normal
    // end of this loop.
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
}

void TakeWriter::encodeVideo()
{
    while (std::optional<TimedFrame> item = m_videoQueue.waitNext()) {
        const AVFrame* frame = item->frame.get();
        const auto began = std::chrono::steady_clock::now();
        // The scaler is reused until the incoming size or format changes and is then rebuilt,
        // while the movie keeps its own size.
        m_scale = sws_getCachedContext(m_scale, frame->width, frame->height, AVPixelFormat(frame->format),
            m_picture->width, m_picture->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        // The encoder may still hold the last picture's buffer; this gives m_picture a new one in
        // that case, so that scaling does not overwrite it.
        if (!m_scale || av_frame_make_writable(m_picture) < 0)
            continue;
        sws_scale(m_scale, frame->data, frame->linesize, 0, frame->height, m_picture->data, m_picture->linesize);
        // Capture times, kept strictly rising.
        long long pts = std::llround(item->seconds * videoTimeBase.den);
        // A picture at 0.5 s gets 45000; if the next has the same time, it gets 45001, as
        // timestamps must rise.
        if (pts <= m_lastVideoPts)
            pts = m_lastVideoPts + 1;
        m_lastVideoPts = pts;
        m_picture->pts = pts;
        // Taken only after scaling, so the sound thread is not held up by the conversion.
        std::lock_guard lock(m_mutex);
        if (encode(m_video, m_videoStream, m_picture)) {
            ++m_encoded;
            m_recordedSeconds = double(pts) / videoTimeBase.den;
        }
        m_encodingNanoseconds
            += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count();
    }
    std::lock_guard lock(m_mutex);
    encode(m_video, m_videoStream, nullptr);
}

void TakeWriter::encodeAudio()
{
    while (std::optional<TimedFrame> item = m_audioQueue.waitNext()) {
        const AVFrame* frame = item->frame.get();
        // Built from the first frame, which tells the input's rate, layout and sample format. It
        // is not rebuilt, so later frames have to keep them.
        if (!m_resample) {
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            AVChannelLayout input {};
            av_channel_layout_copy(&input, &frame->ch_layout);
            const int made = swr_alloc_set_opts2(&m_resample, &stereo, AV_SAMPLE_FMT_FLTP, sampleRate, &input,
                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&input);
            if (made < 0 || swr_init(m_resample) < 0) {
                std::lock_guard lock(m_mutex);
                fail(QStringLiteral("sound conversion"));
                break;
            }
        }
        // An upper bound that includes samples still held in the resampler; swr_convert() returns
        // the real number, and only that many are stored.
        const int room = swr_get_out_samples(m_resample, frame->nb_samples);
        AVFrame* converted = av_frame_alloc();
        converted->format = AV_SAMPLE_FMT_FLTP;
        converted->sample_rate = sampleRate;
        converted->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        converted->nb_samples = room;
        if (room > 0 && av_frame_get_buffer(converted, 0) == 0) {
            const int made = swr_convert(m_resample, converted->data, room,
                const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            if (made > 0)
                av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(converted->data), made);
        }
        av_frame_free(&converted);
        std::lock_guard lock(m_mutex);
        if (!writeAudioFrames(false))
            break;
    }
    std::lock_guard lock(m_mutex);
    // Writes the last, shorter block before the null frame, since the encoder accepts no sound
    // after that.
    writeAudioFrames(true);
    encode(m_audio, m_audioStream, nullptr);
}

bool TakeWriter::writeAudioFrames(bool flush)
{
    // The encoder takes blocks of fixed size. With 1024, 2500 waiting samples give two blocks and
    // leave 452 for the next call, or for a short last block when flushing.
    const int frameSize = m_audio->frame_size > 0 ? m_audio->frame_size : 1024;
    while (av_audio_fifo_size(m_fifo) >= frameSize || (flush && av_audio_fifo_size(m_fifo) > 0)) {
        const int count = std::min(frameSize, av_audio_fifo_size(m_fifo));
        // Drops the previous buffer, which the encoder may still be using, and resets the fields,
        // so they are all set again below.
        av_frame_unref(m_sound);
        m_sound->nb_samples = count;
        m_sound->format = AV_SAMPLE_FMT_FLTP;
        m_sound->sample_rate = sampleRate;
        m_sound->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        if (av_frame_get_buffer(m_sound, 0) < 0)
            return false;
        av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_sound->data), count);
        // The time base is 1/48000, so the sample count is the timestamp: 48000 samples are one
        // second.
        m_sound->pts = m_audioSamples;
        m_audioSamples += count;
        if (!encode(m_audio, m_audioStream, m_sound))
            return false;
    }
    return true;
}

CaptureResult<void> TakeWriter::finish()
{
    if (m_finished)
        return m_failure ? CaptureResult<void>(*m_failure) : CaptureResult<void>();
    m_finished = true;
    // Ends the waiting in both threads, which would otherwise never return from their loops to be
    // joined.
    m_videoQueue.finish();
    m_audioQueue.finish();
    if (m_videoThread.joinable())
        m_videoThread.join();
    if (m_audioThread.joinable())
        m_audioThread.join();
    // Needs both threads gone: their last packets must come before the trailer, and m_mutex is not
    // held here.
    const int trailer = av_write_trailer(m_muxer);
    if (trailer < 0 && !m_failure)
        m_failure = writeFailure(QStringLiteral("QuickTime index"), trailer);
    // Closing writes out what is still buffered, so a write error may first show here. It also
    // clears pb, which keeps the destructor from closing it again.
    const int closed = avio_closep(&m_muxer->pb);
    if (closed < 0 && !m_failure)
        m_failure = writeFailure(m_path, closed);
    return m_failure ? CaptureResult<void>(*m_failure) : CaptureResult<void>();
}

} // namespace velmora
