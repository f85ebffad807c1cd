#pragma once

#include <QUrl>

#include <QCoro/QCoroTask>

namespace velmora {

// What the application's start and its URL routing use of the AI assistant link.
class AssistantLink {
public:
    virtual ~AssistantLink() = default;

    // Starts the link's server when the user enabled it and none runs; otherwise nothing.
    // Failures go to the link's own error state.
    virtual void startIfEnabled() = 0;
    // Handles one connection request (a "velmora:" URL with the host "ai-connect"): checks it,
    // asks the user, and connects when allowed. Every failure is handled inside.
    virtual QCoro::Task<> handleConnectRequest(QUrl url) = 0;
};

} // namespace velmora
