/*
 * Lists one test camera and one test microphone, the latter also being the default; the ids are
 * the header's constants, while the visible names go through Qt's translation.
 */
#include "platform/capture/SyntheticCaptureDevices.h"

#include <QCoreApplication>

namespace velmora {

QList<CaptureDevice> SyntheticCaptureDevices::cameras() const
{
    return { { QString::fromLatin1(cameraID), QCoreApplication::translate("Capture", "Testbild"), false } };
}

QList<CaptureDevice> SyntheticCaptureDevices::microphones() const
{
    return { { QString::fromLatin1(microphoneID), QCoreApplication::translate("Capture", "Testton"), false } };
}

std::optional<QString> SyntheticCaptureDevices::defaultMicrophoneID() const
{
    return QString::fromLatin1(microphoneID);
}

} // namespace velmora
