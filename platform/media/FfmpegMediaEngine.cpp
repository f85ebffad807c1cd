/*
 * Renders a film by moving pictures from one queue per input (m_decoded) through compose() into
 * m_composed, and from there into the writer in encode(). Pipeline::run() opens the inputs,
 * creates the writer, starts the stages and joins them before it decides the result. A stage that
 * fails calls fail(), which keeps the first failure and finishes every queue so that no stage goes
 * on waiting for another. An outside stop request takes the same route through m_link. The
 * writer's finish() is reached only when outcome() reports nothing.
 */
#include "platform/media/FfmpegMediaEngine.h"

#include "platform/concurrency/AsyncQueue.h"
#include "platform/media/AudioSampleReader.h"
#include "platform/media/FramePool.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/VideoFrameReader.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora {

namespace {

// Pictures in flight between the stages: enough to ride out uneven stages, few enough that a
// 1080p render holds well under 100 MB of them.
constexpr qsizetype decodedDepth = 6;
constexpr qsizetype composedDepth = 4;

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePointer = std::unique_ptr<AVFrame, FrameDeleter>;

struct FifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

struct ScaleDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// Divides the cores by `share` and keeps the result within 1 to 4. With 8 cores and two inputs,
// run() passes 4 and each reader gets 2 threads, while compose() passes 2 and gets 4.
// hardware_concurrency() may return 0, which counts as one core.
int scaleThreadsFor(int share)
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(cores / share, 1, 4);
}

// Free callback for the canvas buffer: the QImage owns that memory, so nothing is released here.
void keepBuffer(void*, uint8_t*)
{
}

// One render: the stages, their queues and the first failure, which stops everything.
class Pipeline {
public:
    Pipeline(const RenderJob& job, std::stop_token outside)
        : m_job(job)
        , m_outside(outside)
        , m_composed(composedDepth, AsyncQueue<FramePointer>::Overflow::Wait)
        , m_link(outside, [this] { stopAll(); })
    {
    }

    MediaResult<void> run();

private:
    // The lock must be released before stopAll(), since finishDecoded() takes the same
    // non-recursive mutex.
    void fail(MediaFailure failure)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_failure)
                m_failure = std::move(failure);
        }
        stopAll();
    }
    // May run on any stage's thread or on the one that requests the outside stop. The stop flag is
    // set before the queues finish, so a stage that finds its queue ended can tell a stop from the
    // real end of the pictures.
    void stopAll()
    {
        m_stop.request_stop();
        finishDecoded();
        m_composed.finish();
    }
    void finishDecoded()
    {
        std::lock_guard lock(m_mutex);
        for (auto& queue : m_decoded)
            queue->finish();
    }
    // The outside stop is checked first, so a cancelled render reports Cancelled even if a stage
    // recorded another failure on the way out.
    std::optional<MediaFailure> outcome()
    {
        if (m_outside.stop_requested())
            return mediaFailure(MediaError::Cancelled, m_job.outputPath);
        std::lock_guard lock(m_mutex);
        return m_failure;
    }

    void decode(VideoFrameReader& reader, AsyncQueue<VideoFrameReader::Frame>& queue);
    void compose(qint64 frames);
    MediaResult<void> encode(MovieWriter& writer, AudioSampleReader* audio, qint64 frames);

    // Held by reference: the job must outlive the pipeline.
    const RenderJob& m_job;
    std::stop_token m_outside;
    std::stop_source m_stop;
    std::mutex m_mutex;
    std::optional<MediaFailure> m_failure;
    std::vector<std::unique_ptr<AsyncQueue<VideoFrameReader::Frame>>> m_decoded;
    AsyncQueue<FramePointer> m_composed;
    // Last: a stop already requested outside runs stopAll() while this is constructed.
    std::stop_callback<std::function<void()>> m_link;
};

MediaResult<void> Pipeline::run()
{
    const RenderJob& job = m_job;
    // A NaN length fails the first comparison; infinity passes it and is caught by isfinite().
    if (job.videos.empty() || !job.compose || !(job.durationSeconds > 0) || !std::isfinite(job.durationSeconds))
        return mediaFailure(MediaError::Corrupt, QStringLiteral("nothing to render into %1").arg(job.outputPath));
    // At least one picture: 0.01 s at 30 per second gives 0.3, which rounds to 0 and is lifted to
    // 1, while 2.5 s gives 75.
    const qint64 frames = std::max<qint64>(1, std::llround(job.durationSeconds * job.framesPerSecond));

    // Every input opens before anything is written.
    std::vector<std::unique_ptr<VideoFrameReader>> readers;
    for (const RenderJob::VideoInput& input : job.videos) {
        auto reader = VideoFrameReader::open(
            input.path, input.container, input.size, m_stop.get_token(), scaleThreadsFor(2 * int(job.videos.size())));
        if (!reader)
            return reader.failure();
        readers.push_back(std::move(reader).value());
        std::lock_guard lock(m_mutex);
        m_decoded.push_back(std::make_unique<AsyncQueue<VideoFrameReader::Frame>>(
            decodedDepth, AsyncQueue<VideoFrameReader::Frame>::Overflow::Wait));
    }
    std::unique_ptr<AudioSampleReader> audio;
    if (job.audioFrom) {
        auto opened = AudioSampleReader::open(*job.audioFrom, job.audioContainer, m_stop.get_token());
        if (!opened)
            return opened.failure();
        audio = std::move(opened).value();
    }
    // A stop during opening may have come before the later queues existed, and those were then
    // never finished. Leaving here keeps the stages from starting on them.
    if (m_outside.stop_requested())
        return mediaFailure(MediaError::Cancelled, job.outputPath);

    // The sound flag follows the opened reader, not job.audioFrom: a source without a sound track
    // gives a null reader, and the output then has no sound either.
    auto writer
        = MovieWriter::create(job.outputPath, { job.renderSize, job.framesPerSecond, audio != nullptr, job.encoder });
    if (!writer)
        return writer.failure();

    // The threads use `readers` and this object by reference, so every path from here on must
    // reach the joins.
    std::vector<std::thread> stages;
    for (size_t i = 0; i < readers.size(); ++i)
        stages.emplace_back([this, &readers, i] { decode(*readers[i], *m_decoded[i]); });
    stages.emplace_back([this, frames] { compose(frames); });
    const MediaResult<void> encoded = encode(*writer.value(), audio.get(), frames);
    // Must come before the joins: a stage waiting to push into a full queue would otherwise never
    // end.
    if (!encoded)
        fail(encoded.failure());
    for (std::thread& stage : stages)
        stage.join();

    // encode() also returns success when it was cut short, so the recorded outcome decides whether
    // the film may be finished.
    if (std::optional<MediaFailure> failure = outcome())
        return *failure;
    return writer.value()->finish();
}

void Pipeline::decode(VideoFrameReader& reader, AsyncQueue<VideoFrameReader::Frame>& queue)
{
    while (!m_stop.stop_requested()) {
        auto next = reader.next();
        if (!next) {
            fail(next.failure());
            break;
        }
        // An empty value is the end of the film. A refused push means the queue was finished from
        // the other side, because of a stop or because compose() needs no more pictures.
        if (!next.value() || !queue.push(std::move(*next.value())))
            break;
    }
    queue.finish();
}

void Pipeline::compose(qint64 frames)
{
    const RenderJob& job = m_job;
    const QSize size = job.renderSize;
    // Format_RGB32 holds 0xffRRGGBB in a 32-bit word, which a little-endian machine stores as B,
    // G, R, A; hence BGRA as the source format below.
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(Qt::black);

    // Set up through options because the thread count has to be known before sws_init_context()
    // and sws_getContext() has no argument for it.
    std::unique_ptr<SwsContext, ScaleDeleter> toYuv(sws_alloc_context());
    av_opt_set_int(toYuv.get(), "srcw", size.width(), 0);
    av_opt_set_int(toYuv.get(), "srch", size.height(), 0);
    av_opt_set_int(toYuv.get(), "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(toYuv.get(), "dstw", size.width(), 0);
    av_opt_set_int(toYuv.get(), "dsth", size.height(), 0);
    av_opt_set_int(toYuv.get(), "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(toYuv.get(), "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(toYuv.get(), "threads", scaleThreadsFor(2), 0);
    if (sws_init_context(toYuv.get(), nullptr, nullptr) < 0) {
        fail(mediaFailure(MediaError::WriteFailed, QStringLiteral("no colour conversion to yuv420p")));
        m_composed.finish();
        return;
    }
    // The canvas as a frame libswscale reads without copying it.
    FramePointer source(av_frame_alloc());
    source->format = AV_PIX_FMT_BGRA;
    source->width = size.width();
    source->height = size.height();
    source->data[0] = canvas.bits();
    source->linesize[0] = int(canvas.bytesPerLine());
    // Without a buffer reference, libswscale's own reference to the frame would copy the pixels
    // for every picture.
    source->buf[0] = av_buffer_create(canvas.bits(), int(canvas.sizeInBytes()), keepBuffer, nullptr, 0);

    FramePool yuvPictures(AV_PIX_FMT_YUV420P, size);
    const size_t count = m_decoded.size();
    std::vector<std::optional<VideoFrameReader::Frame>> current(count), pending(count);
    std::vector<bool> ended(count, false);
    std::vector<QImage> pictures(count);
    // Half an output picture's duration, so an input picture counts as due at the nearest output
    // moment. At 25 per second it is 0.02 s: for n = 1 (0.04 s) the limit is 0.06 s, so an input
    // picture at 0.033 s is shown and one at 0.067 s stays pending.
    const double half = 0.5 / job.framesPerSecond;
    // Keeps one picture of look-ahead per input. No value means the queue is finished; `ended`
    // then stops further waits, and the input's last picture goes on being shown.
    auto pull = [&](size_t i) {
        pending[i] = m_decoded[i]->waitNext();
        ended[i] = !pending[i];
    };

    for (qint64 n = 0; n < frames && !m_stop.stop_requested(); ++n) {
        const double seconds = double(n) / job.framesPerSecond;
        for (size_t i = 0; i < count; ++i) {
            if (!pending[i] && !ended[i])
                pull(i);
            // The newest picture due by this moment; the first one until then.
            while (pending[i] && (!current[i] || pending[i]->seconds <= seconds + half)) {
                current[i] = std::move(pending[i]);
                pending[i].reset();
                pull(i);
            }
            // A stop also ends the queues, so it is ruled out before a missing picture is blamed
            // on the input. The break leaves only the inner loop; the same test below leaves the
            // outer one.
            if (m_stop.stop_requested())
                break;
            if (!current[i]) {
                fail(mediaFailure(MediaError::Corrupt, job.videos[i].path + QStringLiteral(": no picture decoded")));
                break;
            }
            pictures[i] = current[i]->image;
        }
        if (m_stop.stop_requested())
            break;
        // The canvas still holds the previous output picture, so the callback must paint over what
        // should go. It must also draw in place: `source` points at these pixels and would not
        // follow a canvas given new memory.
        job.compose(canvas, pictures, seconds);

        // Each output picture needs a frame of its own, since earlier ones may still wait in
        // m_composed.
        FramePointer yuv(yuvPictures.take());
        if (!yuv || sws_scale_frame(toYuv.get(), yuv.get(), source.get()) < 0) {
            fail(mediaFailure(MediaError::WriteFailed, QStringLiteral("colour conversion to yuv420p")));
            break;
        }
        if (!m_composed.push(std::move(yuv)))
            break;
    }
    // Inputs longer than the film stop decoding.
    finishDecoded();
    m_composed.finish();
}

MediaResult<void> Pipeline::encode(MovieWriter& writer, AudioSampleReader* audio, qint64 frames)
{
    const RenderJob& job = m_job;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo(
        audio ? av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, AudioSampleReader::sampleRate) : nullptr);
    const int64_t totalSamples = std::llround(job.durationSeconds * AudioSampleReader::sampleRate);
    bool audioLeft = audio != nullptr;
    // Samples the writer has taken out of the FIFO so far, counted from the start of the film.
    int64_t samplesTaken = 0;
    // Sound up to `upTo` samples into the film, cut at the film's length.
    auto carryAudio = [&](int64_t upTo, bool last) -> MediaResult<void> {
        if (!fifo)
            return {};
        upTo = std::min(upTo, totalSamples);
        if (audioLeft) {
            auto filled = audio->fill(fifo.get(), int(std::max<int64_t>(0, upTo - samplesTaken)));
            if (!filled)
                return filled.failure();
            audioLeft = filled.value();
        }
        const int before = av_audio_fifo_size(fifo.get());
        const MediaResult<void> written = writer.writeAudio(fifo.get(), upTo, last);
        samplesTaken += before - av_audio_fifo_size(fifo.get());
        return written;
    };

    qint64 written = 0;
    while (std::optional<FramePointer> frame = m_composed.waitNext()) {
        if (m_stop.stop_requested())
            break;
        const MediaResult<void> video = writer.writeVideo(frame->get());
        if (!video)
            return video;
        // Counted before the sound is carried, so the sound reaches the end of the picture just
        // written. The position is worked out from the count each time, which keeps rounding
        // errors from adding up.
        ++written;
        const MediaResult<void> sound
            = carryAudio(std::llround(double(written) / job.framesPerSecond * AudioSampleReader::sampleRate), false);
        if (!sound)
            return sound;
        if (job.progress)
            job.progress(double(written) / double(frames));
    }
    // Not a failure of this stage: run() finds the reason in outcome().
    if (m_stop.stop_requested() || written < frames)
        return {};
    // The pictures' total is rounded, so the sound may have further to go: 1.01 s at 30 per second
    // is 30 pictures, or 48000 samples, while the film's length is 48480.
    return carryAudio(totalSamples, true);
}

} // namespace

MediaProbe::Info FfmpegMediaEngine::probe(const QString& path, MediaContainer container)
{
    return MediaProbe::probe(path, container);
}

MediaResult<void> FfmpegMediaEngine::render(const RenderJob& job, std::stop_token stop)
{
    Pipeline pipeline(job, stop);
    return pipeline.run();
}

} // namespace velmora
