#pragma once

#include "platform/foundation/NamedCases.h"

namespace velmora {

// Where an export stands on the server; on the wire its raw value, matched exactly.
enum class CorvaneExportState { AwaitingUpload, Uploading, Verifying, Processing, Ready, Failed, Cancelled };

template<> struct CaseNames<CorvaneExportState> {
    static const NamedCases<CorvaneExportState, 7>& cases();
};

} // namespace velmora
