#pragma once

#include "platform/foundation/NamedCases.h"

namespace velmora {

// The shape of a studio's takes. The portrait format records the landscape camera picture and is
// cropped afterwards.
enum class RecordingFormat { landscape, portrait };

template<> struct CaseNames<RecordingFormat> {
    static const NamedCases<RecordingFormat, 2>& cases();
};

} // namespace velmora
