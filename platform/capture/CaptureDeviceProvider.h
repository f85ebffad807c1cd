#pragma once

#include "platform/capture/CaptureDevice.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace velmora {

// Where the capture engine finds its cameras and microphones and learns that they came or went.
// Lives on the main thread.
class CaptureDeviceProvider : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~CaptureDeviceProvider() override = default;

    virtual QList<CaptureDevice> cameras() const = 0;
    virtual QList<CaptureDevice> microphones() const = 0;
    virtual std::optional<QString> defaultMicrophoneID() const = 0;

signals:
    // Devices came or went; `disconnectedID` names the device that went, none for an arrival.
    void devicesChanged(std::optional<QString> disconnectedID);
};

} // namespace velmora
