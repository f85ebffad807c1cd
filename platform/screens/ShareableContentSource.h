#pragma once

#include "platform/foundation/Result.h"
#include "platform/screens/ShareableContent.h"

#include <QObject>

#include <QCoro/QCoroTask>

namespace velmora {

// Why the desktop's displays and windows could not be listed.
enum class ScreenContentError {
    Unavailable, // this desktop offers no screen recording (a Wayland session without X11)
    Failed, // the display server did not answer as asked
};

using ScreenContentFailure = Failure<ScreenContentError>;
using ScreenContentResult = Result<ShareableContent, ScreenContentError>;

// The displays and windows that can be recorded. The application reads the X server
// (X11ShareableContent); tests give a list of their own.
class ShareableContentSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ShareableContentSource() override = default;

    // The displays and the windows on screen now, desktop windows left out. Never blocks the
    // caller; completes on the caller's thread.
    virtual QCoro::Task<ScreenContentResult> shareableContent() = 0;
};

} // namespace velmora
