#pragma once

#include "platform/capture/CaptureDeviceProvider.h"

namespace velmora {

// A camera showing a moving test picture and a microphone playing a steady tone, made by FFmpeg's
// filter sources and delivered in real time: the studio on a machine without devices, and the
// tests. Nothing is ever plugged in or out.
class SyntheticCaptureDevices final : public CaptureDeviceProvider {
    Q_OBJECT

public:
    static constexpr const char* cameraID = "lavfi:testsrc2";
    static constexpr const char* microphoneID = "lavfi:sine";

    using CaptureDeviceProvider::CaptureDeviceProvider;

    QList<CaptureDevice> cameras() const override;
    QList<CaptureDevice> microphones() const override;
    std::optional<QString> defaultMicrophoneID() const override;
};

} // namespace velmora
