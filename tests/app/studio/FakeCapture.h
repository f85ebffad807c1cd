#pragma once

#include "platform/capture/CaptureBackEnd.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <QCoro/QCoroSignal>

#include <memory>

namespace velmora::test {

// A capture back end that the test sets up: which access is granted, which devices exist, which
// devices fail to attach and whether the session can run. Every call completes at once, except
// the access question while `accessGate` is set (it waits until the test opens the gate by
// naming it).
// `calls` logs what reached the session, in order ("camera cam-1", "microphone mic-1",
// "preset High", "run 1").
class FakeCapture final : public CaptureBackEnd {
public:
    bool cameraAccess = true;
    bool microphoneAccess = true;
    QList<CaptureDevice> cameraList { { QStringLiteral("cam-1"), QStringLiteral("Kamera 1"), false } };
    QList<CaptureDevice> microphoneList { { QStringLiteral("mic-1"), QStringLiteral("Mikrofon 1"), false } };
    std::optional<QString> systemMicrophone;
    // Devices whose input cannot be made, and those this user may not open.
    QSet<QString> broken;
    QSet<QString> refused;
    // A failed camera change cannot put the previous camera back either.
    bool restoreFails = false;
    std::optional<QString> attachedCamera;
    bool canRun = true;
    bool running = false;
    double recorded = 0;
    QStringList calls;
    int accessQuestions = 0;
    FrameSink sink;
    AudioTap tap;
    std::unique_ptr<QObject> accessGate;

    QCoro::Task<bool> requestAccess(Media media) override
    {
        ++accessQuestions;
        if (accessGate)
            co_await qCoro(accessGate.get(), &QObject::objectNameChanged);
        co_return media == Media::Video ? cameraAccess : microphoneAccess;
    }
    QList<CaptureDevice> cameras() const override { return cameraList; }
    QList<CaptureDevice> microphones() const override { return microphoneList; }
    std::optional<QString> defaultMicrophoneID() const override { return systemMicrophone; }

    QCoro::Task<CaptureResult<void>> setCamera(std::optional<QString> id) override
    {
        calls << QStringLiteral("camera %1").arg(id.value_or(QStringLiteral("-")));
        CaptureResult<void> result = attach(id);
        if (result)
            attachedCamera = id;
        else if (restoreFails)
            attachedCamera.reset();
        co_return result;
    }
    QCoro::Task<CaptureResult<void>> setMicrophone(std::optional<QString> id) override
    {
        calls << QStringLiteral("microphone %1").arg(id.value_or(QStringLiteral("-")));
        co_return attach(id);
    }
    QCoro::Task<> setPreset(Preset preset) override
    {
        calls << (preset == Preset::High ? QStringLiteral("preset High") : QStringLiteral("preset UltraHD"));
        co_return;
    }
    QCoro::Task<bool> setRunning(bool run) override
    {
        calls << QStringLiteral("run %1").arg(int(run));
        running = run && canRun;
        co_return running;
    }
    bool isRunning() const override { return running; }
    std::optional<QSize> cameraFrameSize() const override
    {
        return attachedCamera ? std::optional(QSize(1920, 1080)) : std::nullopt;
    }

    QCoro::Task<CaptureResult<void>> startRecording(const QString& path) override
    {
        calls << QStringLiteral("record");
        Q_UNUSED(path);
        co_return CaptureResult<void>();
    }
    void stopRecording() override { calls << QStringLiteral("stop recording"); }
    double recordedSeconds() const override { return recorded; }
    void setFrameSink(FrameSink next) override { sink = std::move(next); }
    void setAudioTap(AudioTap next) override { tap = std::move(next); }

    // Only the calls that reached the session since the last look.
    QStringList takeCalls() { return std::exchange(calls, {}); }

private:
    CaptureResult<void> attach(const std::optional<QString>& id) const
    {
        if (id && broken.contains(*id))
            return captureFailure(CaptureError::DeviceUnavailable, *id);
        if (id && refused.contains(*id))
            return captureFailure(CaptureError::AccessRefused, *id);
        return {};
    }
};

} // namespace velmora::test
