#pragma once

#include "platform/foundation/NamedCases.h"

namespace velmora {

// The step an export is at on the server; on the wire its raw value, matched exactly.
enum class CorvaneExportStage { Upload, Verify, PendingFinalizer, Finalize, Transcode, Complete };

template<> struct CaseNames<CorvaneExportStage> {
    static const NamedCases<CorvaneExportStage, 6>& cases();
};

} // namespace velmora
