#pragma once

#include "platform/foundation/Result.h"

#include <QString>

namespace velmora {

// Why a capture device or a recording failed.
enum class CaptureError {
    AccessRefused, // the device node or the sound server refused us
    DeviceUnavailable, // the device is gone, busy or cannot be opened
    StartFailed, // the session could not start running
    WriteFailed, // the take could not be encoded or written
};

using CaptureFailure = Failure<CaptureError>;
template<typename T> using CaptureResult = Result<T, CaptureError>;

// A failure of `kind` with its Swedish text and `detail` for the log.
CaptureFailure captureFailure(CaptureError kind, const QString& detail);

} // namespace velmora
