#pragma once

#include <QCoro/QCoroTask>

namespace velmora {

// Asks the creator whether an AI assistant on this computer may connect. The application asks
// in a modal alert (ConnectionApprovalBox); tests answer themselves.
class ConnectionApprover {
public:
    virtual ~ConnectionApprover() = default;

    // True when the creator allowed it.
    virtual QCoro::Task<bool> askToConnect() = 0;
};

} // namespace velmora
