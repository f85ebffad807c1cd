/*
 * Pairs each kind of capture failure with a translatable Swedish message and passes the caller's
 * detail on beside it.
 */
#include "platform/capture/CaptureError.h"

#include <QCoreApplication>

namespace velmora {

CaptureFailure captureFailure(CaptureError kind, const QString& detail)
{
    switch (kind) {
    case CaptureError::AccessRefused:
        return { kind, QCoreApplication::translate("Capture", "Åtkomst nekades."), detail };
    case CaptureError::DeviceUnavailable:
        return { kind, QCoreApplication::translate("Capture", "Enheten kunde inte användas."), detail };
    case CaptureError::StartFailed:
        return { kind, QCoreApplication::translate("Capture", "Inspelningen kunde inte startas."), detail };
    case CaptureError::WriteFailed:
        return { kind, QCoreApplication::translate("Capture", "Tagningen kunde inte sparas."), detail };
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // about a kind without a text.
    return { kind, QString(), detail };
}

} // namespace velmora
