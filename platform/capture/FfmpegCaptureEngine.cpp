/*
 * Runs one capture session: FFmpeg inputs are read on a video and an audio thread, and each frame
 * goes to the running take's writer and to the preview or level meter. The public calls queue
 * lambdas on a one-thread pool, which swaps inputs, starts and stops the capture threads and
 * begins or ends a take. The capture threads pick up sink, tap and writer under one mutex for each
 * frame. Results come back through awaited tasks, device failures through queued signals. Screen
 * recordings run beside this on a queue of their own, kept by path.
 */
#include "platform/capture/FfmpegCaptureEngine.h"

#include "platform/capture/CaptureInput.h"
#include "platform/capture/TakeWriter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora {

namespace {

// The preview never needs more than this many pixels across.
constexpr int previewWidthLimit = 1280;

// A picture for the preview, converted and scaled down on the capture thread.
QImage previewImage(const AVFrame* frame, SwsContext*& scale)
{
    int width = frame->width;
    int height = frame->height;
    if (width > previewWidthLimit) {
        // Keeps the proportions in whole numbers: 3840 × 2160 becomes 2160 * 1280 / 3840 = 720
        // lines. The lower bound of 2 keeps a very flat picture from ending at height 0.
        height = std::max(2, height * previewWidthLimit / width);
        width = previewWidthLimit;
    }
    scale = sws_getCachedContext(scale, frame->width, frame->height, AVPixelFormat(frame->format), width, height,
        AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scale)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    uint8_t* planes[4] = { image.bits(), nullptr, nullptr, nullptr };
    int strides[4] = { int(image.bytesPerLine()), 0, 0, 0 };
    sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
    return image;
}

} // namespace

// Everything the session thread owns, and what the capture threads share with it.
struct FfmpegCaptureEngine::Session {
    Options options;
    Preset preset = Preset::High;
    std::unique_ptr<CaptureInput> camera;
    std::unique_ptr<CaptureInput> microphone;
    std::thread videoThread;
    std::thread audioThread;
    // Atomic because isRunning() reads it on the caller's thread. replace() leaves it alone, so it
    // stays true while an input is swapped.
    std::atomic<bool> running { false };
    // Tells a reading loop that ended by stopThreads() from one whose device failed; only the
    // second is reported.
    std::atomic<bool> stopping { false };
    // Reports a device that failed while running, on the main thread.
    std::function<void(const QString&)> reportFailure;

    // Guards the members below it. Those above are not locked: the inputs are replaced only after
    // both capture threads have been joined.
    mutable std::mutex shared;
    FrameSink sink;
    AudioTap tap;
    // Shared, so that a capture thread in the middle of a push keeps the writer alive after
    // stopRecording() has taken it out.
    std::shared_ptr<TakeWriter> writer;
    std::chrono::steady_clock::time_point takeStart;
    std::optional<QSize> cameraSize;
    TakeStatistics lastTake;

    QSize presetSize() const { return preset == Preset::UltraHD ? options.ultraHDSize : options.highSize; }

    void stopThreads()
    {
        // Has to be set before the interrupts, or a loop that ends at once would report its device
        // as failed. The flag is cleared only after both joins.
        stopping = true;
        if (camera)
            camera->interrupt();
        if (microphone)
            microphone->interrupt();
        if (videoThread.joinable())
            videoThread.join();
        if (audioThread.joinable())
            audioThread.join();
        if (camera)
            camera->resume();
        if (microphone)
            microphone->resume();
        stopping = false;
    }

    void startThreads()
    {
        // Assigning to a joinable std::thread terminates the program, so a thread that runs, or
        // has ended but is not yet joined, is left as it is.
        if (camera && !videoThread.joinable())
            videoThread = std::thread([this] { readVideo(); });
        if (microphone && !audioThread.joinable())
            audioThread = std::thread([this] { readAudio(); });
    }

    void readVideo()
    {
        SwsContext* scale = nullptr;
        while (AVFrame* frame = camera->next()) {
            FrameSink frameSink;
            std::shared_ptr<TakeWriter> take;
            std::chrono::steady_clock::time_point start;
            {
                // The lock covers only the copies; encoding, scaling and the sink run without it,
                // so a slow picture does not block callers that set a sink or ask for the recorded
                // time.
                std::lock_guard lock(shared);
                frameSink = sink;
                take = writer;
                start = takeStart;
            }
            // Pictures are timed by their arrival, not by the device's timestamps: one that comes
            // 2.5 s after the take began is pushed with 2.5.
            if (take)
                take->pushVideo(frame, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (frameSink) {
                const QImage image = previewImage(frame, scale);
                if (!image.isNull())
                    frameSink(image);
            }
        }
        sws_freeContext(scale);
        if (!stopping && reportFailure)
            reportFailure(camera->uniqueID());
    }

    void readAudio()
    {
        SwrContext* convert = nullptr;
        std::vector<float> samples;
        while (AVFrame* frame = microphone->next()) {
            AudioTap audioTap;
            std::shared_ptr<TakeWriter> take;
            {
                std::lock_guard lock(shared);
                audioTap = tap;
                take = writer;
            }
            if (take)
                take->pushAudio(frame);
            if (!audioTap)
                continue;
            const int channels = frame->ch_layout.nb_channels;
            // Built from the first block and kept: layout and rate stay the same, only the sample
            // format changes to interleaved float.
            if (!convert) {
                AVChannelLayout layout {};
                av_channel_layout_copy(&layout, &frame->ch_layout);
                const int made = swr_alloc_set_opts2(&convert, &layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &layout,
                    AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
                av_channel_layout_uninit(&layout);
                if (made < 0 || swr_init(convert) < 0) {
                    swr_free(&convert);
                    continue;
                }
            }
            // A stereo block of 1024 samples per channel needs 2048 floats; swr_convert() counts
            // per channel, hence the same multiplication for the span below.
            samples.resize(size_t(frame->nb_samples) * size_t(channels));
            uint8_t* out[1] = { reinterpret_cast<uint8_t*>(samples.data()) };
            const int made = swr_convert(
                convert, out, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            if (made > 0)
                audioTap(std::span<const float>(samples.data(), size_t(made) * size_t(channels)), channels);
        }
        swr_free(&convert);
        if (!stopping && reportFailure)
            reportFailure(microphone->uniqueID());
    }

    // Replaces `slot`'s input by `id`; on failure the previous input is opened again, and when
    // that fails too the slot stays empty.
    CaptureResult<void> replace(
        std::unique_ptr<CaptureInput>& slot, const std::optional<QString>& id, CaptureInput::Kind kind)
    {
        const bool wasRunning = running;
        // Both capture threads stop, whichever slot changes, so no thread holds an input while it
        // is destroyed.
        stopThreads();
        const std::optional<QString> previous = slot ? std::optional(slot->uniqueID()) : std::nullopt;
        // A camera node opens once: the old input is closed before the new one is opened.
        slot.reset();
        CaptureResult<void> outcome;
        if (id) {
            auto opened = CaptureInput::open(*id, kind, presetSize(), options.framesPerSecond);
            if (opened) {
                slot = std::move(opened).value();
            } else {
                outcome = opened.failure();
                if (previous) {
                    auto again = CaptureInput::open(*previous, kind, presetSize(), options.framesPerSecond);
                    if (again)
                        slot = std::move(again).value();
                }
            }
        }
        // Refreshed after a failure too, so a failed change shows the reopened camera's size, or
        // none when the slot stayed empty.
        if (kind == CaptureInput::Kind::Video) {
            std::lock_guard lock(shared);
            cameraSize = camera ? std::optional(camera->frameSize()) : std::nullopt;
        }
        if (wasRunning)
            startThreads();
        return outcome;
    }

    CaptureResult<void> startRecording(const QString& path)
    {
        if (!camera)
            return captureFailure(CaptureError::DeviceUnavailable, QStringLiteral("no camera input"));
        {
            // Releasing the lock between this check and the assignment below is enough, as takes
            // begin only on the session's single thread; TakeWriter::create() then runs without
            // holding up the capture threads.
            std::lock_guard lock(shared);
            if (writer)
                return captureFailure(CaptureError::WriteFailed, QStringLiteral("a take is already written"));
        }
        TakeWriter::Format format;
        format.size = camera->frameSize();
        format.framesPerSecond = options.framesPerSecond;
        format.audio = microphone != nullptr;
        format.x264Preset = options.x264Preset;
        auto created = TakeWriter::create(path, format);
        if (!created)
            return created.failure();
        // Writer and start time change under one lock, so readVideo() never pairs a new take with
        // an old start.
        std::lock_guard lock(shared);
        writer = std::move(created).value();
        takeStart = std::chrono::steady_clock::now();
        return {};
    }

    // The path of the take and how its writing ended; none when no take ran.
    std::optional<std::pair<QString, CaptureResult<void>>> stopRecording()
    {
        std::shared_ptr<TakeWriter> take;
        {
            std::lock_guard lock(shared);
            take = std::exchange(writer, nullptr);
        }
        if (!take)
            return std::nullopt;
        CaptureResult<void> finished = take->finish();
        std::lock_guard lock(shared);
        lastTake = { take->droppedFrames(), take->encodedFrames(), take->recordedSeconds(), take->encodingSeconds() };
        return std::pair { take->path(), std::move(finished) };
    }
};

template<typename Work> auto FfmpegCaptureEngine::onSession(Work work) -> QCoro::Task<std::invoke_result_t<Work>>
{
    // QCoro tasks start running when they are called, so the work is queued at the call itself,
    // before anyone awaits; the order of calls is the order of work.
    co_return co_await QtConcurrent::run(&m_queue, std::move(work));
}

FfmpegCaptureEngine::FfmpegCaptureEngine(
    std::unique_ptr<CaptureDeviceProvider> devices, Options options, QObject* parent)
    : CaptureBackEnd(parent)
    , m_devices(std::move(devices))
    , m_session(std::make_shared<Session>())
{
    Q_ASSERT(m_devices);
    // One thread that never expires: queued work runs strictly in turn, which lets Session swap
    // its inputs without a lock.
    m_queue.setMaxThreadCount(1);
    m_queue.setExpiryTimeout(-1);
    m_session->options = std::move(options);
    const QPointer<FfmpegCaptureEngine> self(this);
    // Runs on a capture thread; the queued call carries the device id to the engine's thread,
    // where the signal is emitted.
    m_session->reportFailure = [self](const QString& device) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, device] {
                if (self)
                    emit self->runtimeError(device);
            },
            Qt::QueuedConnection);
    };
    connect(m_devices.get(), &CaptureDeviceProvider::devicesChanged, this, &CaptureBackEnd::devicesChanged);
}

FfmpegCaptureEngine::~FfmpegCaptureEngine()
{
    // Queued work finishes first, so none of it touches the session during the teardown. This
    // blocks for as long as that work takes.
    m_queue.waitForDone();
    m_session->reportFailure = nullptr;
    // A take still running is completed here, but recordingFinished() is not emitted for it.
    m_session->stopRecording();
    m_session->stopThreads();
}

bool FfmpegCaptureEngine::knows(const QList<CaptureDevice>& devices, const std::optional<QString>& id) const
{
    return !id
        || std::any_of(devices.cbegin(), devices.cend(), [&](const CaptureDevice& d) { return d.uniqueID == *id; });
}

QCoro::Task<bool> FfmpegCaptureEngine::requestAccess(Media media)
{
    // Sound has no node to test here; a refusing sound server shows up as AccessRefused when the
    // microphone is opened.
    if (media == Media::Audio)
        co_return true;
    // A user refused every camera node (no video group) is refused; no camera at all is not.
    QStringList nodes;
    for (const CaptureDevice& camera : m_devices->cameras()) {
        if (camera.uniqueID.startsWith(QLatin1String("/dev/")))
            nodes << camera.uniqueID;
    }
    auto work = [nodes] {
        if (nodes.isEmpty())
            return true;
        // One usable node is enough: with two cameras, one of them refused, the answer is true.
        return std::any_of(nodes.cbegin(), nodes.cend(),
            [](const QString& node) { return ::access(QFile::encodeName(node).constData(), R_OK | W_OK) == 0; });
    };
    co_return co_await onSession(std::move(work));
}

QCoro::Task<CaptureResult<void>> FfmpegCaptureEngine::setCamera(std::optional<QString> uniqueID)
{
    // Only devices that discovery lists are ever opened.
    if (!knows(m_devices->cameras(), uniqueID))
        co_return captureFailure(CaptureError::DeviceUnavailable, QStringLiteral("unknown camera"));
    auto work = [session = m_session, uniqueID] {
        return session->replace(session->camera, uniqueID, CaptureInput::Kind::Video);
    };
    co_return co_await onSession(std::move(work));
}

QCoro::Task<CaptureResult<void>> FfmpegCaptureEngine::setMicrophone(std::optional<QString> uniqueID)
{
    if (!knows(m_devices->microphones(), uniqueID))
        co_return captureFailure(CaptureError::DeviceUnavailable, QStringLiteral("unknown microphone"));
    auto work = [session = m_session, uniqueID] {
        return session->replace(session->microphone, uniqueID, CaptureInput::Kind::Audio);
    };
    co_return co_await onSession(std::move(work));
}

QCoro::Task<> FfmpegCaptureEngine::setPreset(Preset preset)
{
    auto work = [session = m_session, preset] {
        if (session->preset == preset)
            return;
        // Stored before replace(), which reads the new size through presetSize(); without a camera
        // it applies to the next one opened.
        session->preset = preset;
        // The camera is opened again at the new size; one that cannot keeps its input.
        if (session->camera) {
            const QString id = session->camera->uniqueID();
            session->replace(session->camera, id, CaptureInput::Kind::Video);
        }
    };
    co_await onSession(std::move(work));
}

QCoro::Task<bool> FfmpegCaptureEngine::setRunning(bool run)
{
    auto work = [session = m_session, run] {
        if (run) {
            session->startThreads();
            // Set even when no input is attached: a camera or microphone added later then starts
            // reading within replace().
            session->running = true;
        } else {
            session->stopThreads();
            session->running = false;
        }
        return session->running.load();
    };
    co_return co_await onSession(std::move(work));
}

bool FfmpegCaptureEngine::isRunning() const
{
    return m_session->running;
}

std::optional<QSize> FfmpegCaptureEngine::cameraFrameSize() const
{
    std::lock_guard lock(m_session->shared);
    return m_session->cameraSize;
}

QCoro::Task<CaptureResult<void>> FfmpegCaptureEngine::startRecording(const QString& path)
{
    auto work = [session = m_session, path] { return session->startRecording(path); };
    co_return co_await onSession(std::move(work));
}

void FfmpegCaptureEngine::stopRecording()
{
    // Returns at once; the handler runs later with `this` as its context. Without a running take
    // no signal follows.
    QCoro::connect(onSession([session = m_session] { return session->stopRecording(); }), this,
        [this](const std::optional<std::pair<QString, CaptureResult<void>>>& ended) {
            if (!ended)
                return;
            std::optional<CaptureFailure> failure;
            if (!ended->second)
                failure = ended->second.failure();
            emit recordingFinished(ended->first, failure);
        });
}

double FfmpegCaptureEngine::recordedSeconds() const
{
    std::lock_guard lock(m_session->shared);
    return m_session->writer ? m_session->writer->recordedSeconds() : 0;
}

void FfmpegCaptureEngine::setFrameSink(FrameSink sink)
{
    std::lock_guard lock(m_session->shared);
    // Takes effect with the next picture; one already being handled still goes to the previous
    // sink.
    m_session->sink = std::move(sink);
}

void FfmpegCaptureEngine::setAudioTap(AudioTap tap)
{
    std::lock_guard lock(m_session->shared);
    m_session->tap = std::move(tap);
}

QCoro::Task<CaptureResult<void>> FfmpegCaptureEngine::startScreenRecording(
    const QString& path, ScreenRecorder::Target target, ScreenRecorder::Masks masks)
{
    if (target.display.isEmpty())
        target.display = qgetenv("DISPLAY");
    const QPointer<FfmpegCaptureEngine> self(this);
    auto ended = [self, path](const CaptureFailure& failure) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, path, failure] {
                if (self)
                    emit self->screenRecordingEnded(path, failure);
            },
            Qt::QueuedConnection);
    };
    auto work = [recordings = m_screenRecordings, path, target, masks = std::move(masks),
                    preset = m_session->options.x264Preset, ended = std::move(ended)]() -> CaptureResult<void> {
        {
            std::lock_guard lock(recordings->mutex);
            if (recordings->byPath.count(path))
                return captureFailure(CaptureError::WriteFailed, QStringLiteral("already recording ") + path);
        }
        // Started without the lock; the entry is added only on success, so a failed start leaves
        // the path free.
        CaptureResult<std::unique_ptr<ScreenRecorder>> recorder
            = ScreenRecorder::start(path, target, masks, preset, ended);
        if (!recorder)
            return recorder.failure();
        std::lock_guard lock(recordings->mutex);
        recordings->byPath.emplace(path, std::move(recorder).value());
        return {};
    };
    // Goes to m_screenQueue and not to onSession(), so screen work does not wait behind camera
    // changes or takes.
    co_return co_await m_screenQueue.run(std::move(work));
}

QCoro::Task<CaptureResult<void>> FfmpegCaptureEngine::stopScreenRecording(const QString& path)
{
    auto work = [recordings = m_screenRecordings, path]() -> CaptureResult<void> {
        std::unique_ptr<ScreenRecorder> recorder;
        {
            std::lock_guard lock(recordings->mutex);
            const auto found = recordings->byPath.find(path);
            if (found == recordings->byPath.end())
                return {};
            // Taken out under the lock and finished outside it. A recording that ended by itself
            // also keeps its entry until this call, and its path counts as in use till then.
            recorder = std::move(found->second);
            recordings->byPath.erase(found);
        }
        return recorder->finish();
    };
    co_return co_await m_screenQueue.run(std::move(work));
}

FfmpegCaptureEngine::TakeStatistics FfmpegCaptureEngine::lastTakeStatistics() const
{
    // Holds the last take that was finished; a running take does not show here until
    // stopRecording() has ended it.
    std::lock_guard lock(m_session->shared);
    return m_session->lastTake;
}

} // namespace velmora
