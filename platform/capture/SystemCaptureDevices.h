#pragma once

#include "platform/capture/CaptureDeviceProvider.h"

#include <QFileSystemWatcher>
#include <QMediaDevices>

namespace velmora {

// The computer's own devices: the V4L2 cameras under /dev (video capture nodes, named by their
// driver's card name) and the PulseAudio sources that Qt Multimedia lists (their ids are the
// sources' names), with the synthetic sources after them when asked for. A camera node that
// appears or goes and a change of the sound server's sources are announced, naming the device
// that went.
class SystemCaptureDevices final : public CaptureDeviceProvider {
    Q_OBJECT

public:
    explicit SystemCaptureDevices(bool withSyntheticSources, QObject* parent = nullptr);

    QList<CaptureDevice> cameras() const override { return m_cameras; }
    QList<CaptureDevice> microphones() const override { return m_microphones; }
    std::optional<QString> defaultMicrophoneID() const override;

    // The V4L2 capture nodes of `folder`, in name order.
    static QList<CaptureDevice> scanCameras(const QString& folder = QStringLiteral("/dev"));

private:
    void refresh();
    QList<CaptureDevice> findCameras() const;
    QList<CaptureDevice> findMicrophones() const;

    const bool m_synthetic;
    QMediaDevices m_media;
    QFileSystemWatcher m_watcher;
    QList<CaptureDevice> m_cameras;
    QList<CaptureDevice> m_microphones;
};

} // namespace velmora
