#pragma once

#include "platform/capture/CaptureBackEnd.h"
#include "platform/capture/CaptureDeviceProvider.h"
#include "platform/concurrency/SerialQueue.h"

#include <QThreadPool>

#include <map>
#include <memory>
#include <mutex>

namespace velmora {

// The capture back end on FFmpeg's libavdevice: cameras through V4L2, microphones through
// PulseAudio, the synthetic sources through lavfi. Inputs are opened, changed, started and stopped
// on one session thread, in the order asked; while the session runs each input has a thread of
// its own that reads and decodes, feeds the preview and the level meter, and hands frames to the
// take being written (see TakeWriter). The main thread never waits for a device or an encoder.
class FfmpegCaptureEngine final : public CaptureBackEnd {
    Q_OBJECT

public:
    struct Options {
        // What the presets ask of the camera.
        QSize highSize { 1920, 1080 };
        QSize ultraHDSize { 3840, 2160 };
        int framesPerSecond = 30;
        QString x264Preset = QStringLiteral("veryfast");
    };

    // What the last finished take achieved.
    struct TakeStatistics {
        long long droppedFrames = 0;
        long long encodedFrames = 0;
        double seconds = 0;
        // Seconds the picture encoder was busy.
        double encodingSeconds = 0;
    };

    explicit FfmpegCaptureEngine(
        std::unique_ptr<CaptureDeviceProvider> devices, Options options, QObject* parent = nullptr);
    // Ends a running take (its movie is completed) and stops the session; blocks until both are
    // done.
    ~FfmpegCaptureEngine() override;

    QCoro::Task<bool> requestAccess(Media media) override;
    QList<CaptureDevice> cameras() const override { return m_devices->cameras(); }
    QList<CaptureDevice> microphones() const override { return m_devices->microphones(); }
    std::optional<QString> defaultMicrophoneID() const override { return m_devices->defaultMicrophoneID(); }

    QCoro::Task<CaptureResult<void>> setCamera(std::optional<QString> uniqueID) override;
    QCoro::Task<CaptureResult<void>> setMicrophone(std::optional<QString> uniqueID) override;
    QCoro::Task<> setPreset(Preset preset) override;
    QCoro::Task<bool> setRunning(bool run) override;
    bool isRunning() const override;
    std::optional<QSize> cameraFrameSize() const override;

    QCoro::Task<CaptureResult<void>> startRecording(const QString& path) override;
    void stopRecording() override;
    double recordedSeconds() const override;

    // x11grab on the X server the environment's DISPLAY names.
    QCoro::Task<CaptureResult<void>> startScreenRecording(
        const QString& path, ScreenRecorder::Target target, ScreenRecorder::Masks masks) override;
    QCoro::Task<CaptureResult<void>> stopScreenRecording(const QString& path) override;

    void setFrameSink(FrameSink sink) override;
    void setAudioTap(AudioTap tap) override;

    TakeStatistics lastTakeStatistics() const;

    struct Session;

private:
    template<typename Work> auto onSession(Work work) -> QCoro::Task<std::invoke_result_t<Work>>;
    bool knows(const QList<CaptureDevice>& devices, const std::optional<QString>& id) const;

    const std::unique_ptr<CaptureDeviceProvider> m_devices;
    QThreadPool m_queue;
    std::shared_ptr<Session> m_session;

    // The screen recordings that run, by path; opened and finished on their own queue, so a
    // screen never waits for the camera's work or the other way round. Those still running when
    // the engine goes are finished with it.
    struct ScreenRecordings {
        std::mutex mutex;
        std::map<QString, std::unique_ptr<ScreenRecorder>> byPath;
    };
    const std::shared_ptr<ScreenRecordings> m_screenRecordings = std::make_shared<ScreenRecordings>();
    SerialQueue m_screenQueue;
};

} // namespace velmora
