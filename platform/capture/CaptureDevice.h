#pragma once

#include <QString>

namespace velmora {

// A camera or microphone that a capture back end can open. Selections keep `uniqueID`, never
// the device value, so a selection survives a discovery that finds the same device again.
struct CaptureDevice {
    // Stable for as long as the device is plugged in: the camera's device node, the microphone's
    // sound-server source name, or a synthetic source's name.
    QString uniqueID;
    // What the device pickers show.
    QString localizedName;
    // A camera that the studio chooses at set-up over the others (the first preferred one wins).
    bool preferred = false;

    friend bool operator==(const CaptureDevice&, const CaptureDevice&) = default;
};

} // namespace velmora
