#pragma once

#include "platform/foundation/NamedCases.h"

namespace velmora {

// The two kinds of processing job: the hand-over into the course ("finalize") and the conversion
// of the video ("transcode"). No other text is accepted.
enum class CorvaneProcessingStage { Finalize, Transcode };

template<> struct CaseNames<CorvaneProcessingStage> {
    static const NamedCases<CorvaneProcessingStage, 2>& cases();
};

} // namespace velmora
