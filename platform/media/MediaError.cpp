#include "platform/media/MediaError.h"

#include <QCoreApplication>

namespace velmora {

MediaFailure mediaFailure(MediaError kind, const QString& detail)
{
    const char* text = "";
    switch (kind) {
    case MediaError::Unreadable:
        text = QT_TRANSLATE_NOOP("MediaError", "Filmen kunde inte läsas.");
        break;
    case MediaError::NoVideoTrack:
        text = QT_TRANSLATE_NOOP("MediaError", "Filmen saknar bild.");
        break;
    case MediaError::Corrupt:
        text = QT_TRANSLATE_NOOP("MediaError", "Filmen är skadad.");
        break;
    case MediaError::WriteFailed:
        text = QT_TRANSLATE_NOOP("MediaError", "Filmen kunde inte sparas.");
        break;
    case MediaError::Cancelled:
        text = QT_TRANSLATE_NOOP("MediaError", "Avbrutet.");
        break;
    }
    return { kind, QCoreApplication::translate("MediaError", text), detail };
}

} // namespace velmora
