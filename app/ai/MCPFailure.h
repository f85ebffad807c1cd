#pragma once

#include "platform/foundation/Result.h"

namespace velmora {

// The failures of the AI link that a peer reads: each answers as a JSON-RPC error whose code
// jsonRpcCode() gives and whose message is the failure's detail (English, for the AI).
enum class MCPFailure {
    ParseError,
    InvalidRequest,
    MethodNotFound,
    InvalidParams,
    InternalError,
    ServerError, // the link itself: no port, no socket
};

// The one mapping from a failure kind to its JSON-RPC error code.
int jsonRpcCode(MCPFailure kind);

} // namespace velmora
