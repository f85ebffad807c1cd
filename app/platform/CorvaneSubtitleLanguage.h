#pragma once

#include "platform/foundation/NamedCases.h"

namespace velmora {

// The language of subtitles sent with a film; on the wire its bare raw value, "sv" or "en".
// Any other text does not decode.
enum class CorvaneSubtitleLanguage { Sv, En };

template<> struct CaseNames<CorvaneSubtitleLanguage> {
    static const NamedCases<CorvaneSubtitleLanguage, 2>& cases();
};

} // namespace velmora
