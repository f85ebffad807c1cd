#pragma once

#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureError.h"
#include "platform/capture/ScreenRecorder.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <span>

namespace velmora {

// What the capture of one studio needs from the devices: discovery, the camera and microphone
// inputs of one session, running it, recording takes, and the live frames and sound for the
// preview and the level meter. One back end per studio.
//
// The session's work runs on the back end's own thread, one call at a time in the order the calls
// were made, so a configuration, a camera change and a start reach the devices in that order
// whatever the caller awaits. The tasks complete and the signals arrive on the thread that owns
// the back end (the main thread). Nothing here blocks the caller.
class CaptureBackEnd : public QObject {
    Q_OBJECT

public:
    enum class Media { Video, Audio };
    // The size class the session captures at: the best the camera offers up to full HD, or
    // 3840 × 2160 where the camera has it (the portrait crop keeps more of it).
    enum class Preset { High, UltraHD };

    using QObject::QObject;
    ~CaptureBackEnd() override = default;

    // Whether this user may open the devices of `media`: false when a device node or the sound
    // server refuses us.
    virtual QCoro::Task<bool> requestAccess(Media media) = 0;

    // The devices found now, in the system's order; fast enough for the main thread.
    virtual QList<CaptureDevice> cameras() const = 0;
    virtual QList<CaptureDevice> microphones() const = 0;
    // The system's default sound input, when it names one.
    virtual std::optional<QString> defaultMicrophoneID() const = 0;

    // Replaces the session's camera input by the camera `uniqueID` (none removes it). On failure
    // the previous input is put back when it can be, else the session has no camera.
    virtual QCoro::Task<CaptureResult<void>> setCamera(std::optional<QString> uniqueID) = 0;
    // The same for the microphone; on failure the previous microphone stays attached.
    virtual QCoro::Task<CaptureResult<void>> setMicrophone(std::optional<QString> uniqueID) = 0;
    // The size class of the capture; a camera without it keeps the best it has.
    virtual QCoro::Task<> setPreset(Preset preset) = 0;
    // Starts or stops the session; completes with whether it runs afterwards.
    virtual QCoro::Task<bool> setRunning(bool run) = 0;
    virtual bool isRunning() const = 0;
    // The camera input's picture size; none without a camera input.
    virtual std::optional<QSize> cameraFrameSize() const = 0;

    // Records the camera and microphone into a new movie at `path` until stopRecording().
    // Completes once the file is being written, or with the reason it cannot be.
    virtual QCoro::Task<CaptureResult<void>> startRecording(const QString& path) = 0;
    // Ends the running take; recordingFinished() follows once the file is complete.
    virtual void stopRecording() = 0;
    // Seconds written into the running take; 0 when none runs.
    virtual double recordedSeconds() const = 0;

    // Records the screen `target` into a new silent movie at `path` beside a take, until
    // stopScreenRecording(path); `masks` are painted black in every picture. Several recordings
    // may run, each known by its path. Completes once the movie is being written, or with the
    // reason it cannot be. Screen recording and camera recording are called in the order made.
    virtual QCoro::Task<CaptureResult<void>> startScreenRecording(
        const QString& path, ScreenRecorder::Target target, ScreenRecorder::Masks masks)
    {
        Q_UNUSED(target);
        Q_UNUSED(masks);
        co_return captureFailure(CaptureError::DeviceUnavailable, QStringLiteral("no screen recording: ") + path);
    }
    // Completes the screen movie at `path`; nothing when none is recorded there.
    virtual QCoro::Task<CaptureResult<void>> stopScreenRecording(const QString& path)
    {
        Q_UNUSED(path);
        co_return CaptureResult<void> {};
    }

    // Hot paths, called on the capture threads: every camera picture for the preview, and every
    // block of microphone samples (interleaved float, `channels` per frame) for the level meter.
    // Set them before the session runs; an empty function switches the feed off.
    using FrameSink = std::function<void(const QImage& frame)>;
    using AudioTap = std::function<void(std::span<const float> samples, int channels)>;
    virtual void setFrameSink(FrameSink sink) = 0;
    virtual void setAudioTap(AudioTap tap) = 0;

signals:
    // Devices came or went; `disconnectedID` names the device that went, none for an arrival.
    void devicesChanged(std::optional<QString> disconnectedID);
    // The running session failed; the description when the devices gave one.
    void runtimeError(std::optional<QString> description);
    // A take's movie is complete at `path`, or failed for `failure` (what was written stays).
    void recordingFinished(const QString& path, std::optional<velmora::CaptureFailure> failure);
    // The screen recording at `path` stopped by itself (its window closed); the movie is complete
    // up to then.
    void screenRecordingEnded(const QString& path, velmora::CaptureFailure failure);
};

} // namespace velmora
