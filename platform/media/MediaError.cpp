/*
 * Builds failures from a kind, its translated sentence and a detail passed on unchanged;
 * ffmpegErrorText() turns an FFmpeg code into text for such details.
 */
#include "platform/media/MediaError.h"

#include <QCoreApplication>

extern "C" {
#include <libavutil/error.h>
}

namespace velmora {

MediaFailure mediaFailure(MediaError kind, const QString& detail)
{
    const char* text = "";
    switch (kind) {
    case MediaError::Unreadable:
        // The macro only marks the text for the translation tools; the lookup is the translate()
        // call below, whose context must be the same "MediaError".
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

QString ffmpegErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // An unknown code still gives a generic text.
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace velmora
