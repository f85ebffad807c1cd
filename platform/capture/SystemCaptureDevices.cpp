/*
 * Keeps a list of cameras and microphones and announces how it changes. The constructor fills the
 * list, then connects the watcher on /dev and Qt's audio input signal to refresh(), which scans
 * both kinds again, compares them with the stored lists, replaces those and then emits. Cameras
 * are found by opening each node and querying its driver, microphones by asking Qt.
 */
#include "platform/capture/SystemCaptureDevices.h"

#include "platform/capture/SyntheticCaptureDevices.h"

#include <QAudioDevice>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace velmora {

namespace {

// The ids of `before` that `after` no longer lists.
QStringList gone(const QList<CaptureDevice>& before, const QList<CaptureDevice>& after)
{
    QStringList ids;
    for (const CaptureDevice& device : before) {
        // Devices are matched by id alone, so one whose name changed does not count as gone.
        if (std::none_of(after.cbegin(), after.cend(),
                [&](const CaptureDevice& other) { return other.uniqueID == device.uniqueID; }))
            ids << device.uniqueID;
    }
    return ids;
}

} // namespace

SystemCaptureDevices::SystemCaptureDevices(bool withSyntheticSources, QObject* parent)
    : CaptureDeviceProvider(parent)
    , m_synthetic(withSyntheticSources)
{
    m_cameras = findCameras();
    m_microphones = findMicrophones();
    m_watcher.addPath(QStringLiteral("/dev"));
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &SystemCaptureDevices::refresh);
    connect(&m_media, &QMediaDevices::audioInputsChanged, this, &SystemCaptureDevices::refresh);
}

std::optional<QString> SystemCaptureDevices::defaultMicrophoneID() const
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (!device.isNull())
        return QString::fromUtf8(device.id());
    if (m_synthetic)
        return QString::fromLatin1(SyntheticCaptureDevices::microphoneID);
    return std::nullopt;
}

QList<CaptureDevice> SystemCaptureDevices::scanCameras(const QString& folder)
{
    QList<CaptureDevice> cameras;
    const QDir dir(folder);
    // QDir::System is what makes device nodes appear, as they are not regular files. The order is
    // that of text: video10 comes before video2.
    for (const QString& name : dir.entryList({ QStringLiteral("video*") }, QDir::System | QDir::Files, QDir::Name)) {
        const QString node = dir.filePath(name);
        const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // A node this user may not open is still a camera: the studio says access is refused.
            if (errno == EACCES || errno == EPERM)
                cameras.append({ node, name, false });
            continue;
        }
        v4l2_capability capability {};
        const bool queried = ::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
        ::close(fd);
        if (!queried)
            continue;
        // The driver's capabilities cover the whole device; device_caps, when the flag says it is
        // filled, describes this node alone, which is what tells a capture node from its metadata
        // sibling.
        const __u32 caps
            = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
        // Metadata nodes of the same camera have no video capture.
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE))
            continue;
        cameras.append({ node, QString::fromUtf8(reinterpret_cast<const char*>(capability.card)), false });
    }
    return cameras;
}

QList<CaptureDevice> SystemCaptureDevices::findCameras() const
{
    QList<CaptureDevice> cameras = scanCameras();
    if (m_synthetic)
        cameras += SyntheticCaptureDevices().cameras();
    return cameras;
}

QList<CaptureDevice> SystemCaptureDevices::findMicrophones() const
{
    QList<CaptureDevice> microphones;
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        const QString id = QString::fromUtf8(device.id());
        // An id is listed once, with the first description Qt gives for it, because ids are what
        // devices are told apart by.
        if (std::none_of(microphones.cbegin(), microphones.cend(),
                [&](const CaptureDevice& listed) { return listed.uniqueID == id; }))
            microphones.append({ id, device.description(), false });
    }
    if (m_synthetic)
        microphones += SyntheticCaptureDevices().microphones();
    return microphones;
}

void SystemCaptureDevices::refresh()
{
    const QList<CaptureDevice> cameras = findCameras();
    const QList<CaptureDevice> microphones = findMicrophones();
    // Anything created or removed directly in /dev leads here, so a scan that finds the same
    // devices must stay silent.
    if (cameras == m_cameras && microphones == m_microphones)
        return;
    // Both differences need the old lists, so they are taken before the lists are replaced. The
    // signals follow the replacement, so a slot that calls cameras() sees the new state.
    const QStringList went = gone(m_cameras, cameras) + gone(m_microphones, microphones);
    const bool arrived = !gone(cameras, m_cameras).isEmpty() || !gone(microphones, m_microphones).isEmpty();
    m_cameras = cameras;
    m_microphones = microphones;
    for (const QString& id : went)
        emit devicesChanged(id);
    // Swapping one camera for another emits the id that went, then nullopt for the arrival. With
    // nothing gone or arrived, only a name or the order changed, and nullopt announces that too.
    if (arrived || went.isEmpty())
        emit devicesChanged(std::nullopt);
}

} // namespace velmora
