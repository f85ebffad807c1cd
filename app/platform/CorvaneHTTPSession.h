#pragma once

#include "app/platform/CorvaneError.h"
#include "app/platform/CorvaneHTTPRequest.h"
#include "app/platform/CorvaneHTTPResponse.h"

#include <QCoro/QCoroTask>

#include <stop_token>

namespace velmora {

// The seam through which the course platform client's requests leave the process. An
// implementation answers with the reply (any status) or a transport failure already classified:
// Cancelled when `cancel` was requested, Offline when the platform cannot be reached or the
// transfer stalls or breaks off, InvalidResponse when the reply is not a usable HTTP reply,
// anything else as a Transport error.
class CorvaneHTTPSession {
public:
    virtual ~CorvaneHTTPSession() = default;
    virtual QCoro::Task<CorvaneOutcome<CorvaneHTTPResponse>> data(CorvaneHTTPRequest request, std::stop_token cancel)
        = 0;
};

} // namespace velmora
