#pragma once

#include "app/platform/CorvaneSubtitleLanguage.h"

#include <QString>

namespace velmora {

// WebVTT subtitles sent with a film. The request carries the two fields as "subtitles_vtt" and
// "subtitles_language"; the value itself is never encoded.
struct CorvaneSubtitles {
    // The complete WebVTT text.
    QString vtt;
    CorvaneSubtitleLanguage language = CorvaneSubtitleLanguage::Sv;

    // SHA-256 of the UTF-8 bytes of `vtt` exactly as held (no trimming, no change of line
    // endings), in the CorvaneHex form. Never sent: it is compared with the server's summary.
    QString sha256() const;
};

} // namespace velmora
