/*
 * Translates failure kinds into JSON-RPC error numbers; the switch has no default, so a compiler
 * can warn when a new kind lacks a case.
 */
#include "app/ai/MCPFailure.h"

namespace velmora {

int jsonRpcCode(MCPFailure kind)
{
    switch (kind) {
    case MCPFailure::ParseError:
        return -32700;
    case MCPFailure::InvalidRequest:
        return -32600;
    case MCPFailure::MethodNotFound:
        return -32601;
    case MCPFailure::InvalidParams:
        return -32602;
    case MCPFailure::InternalError:
        return -32603;
    case MCPFailure::ServerError:
        break;
    }
    return -32000;
}

} // namespace velmora
