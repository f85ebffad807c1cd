#pragma once

#include "app/platform/CorvaneHTTPSession.h"
#include "platform/clock/Clock.h"

class QNetworkAccessManager;

namespace velmora {

// The course platform's requests over the application's network access manager.
//
// - A transfer that makes no progress (no byte sent or received) for `idleTime` is given up and
//   reported Offline; so are a host that is not found, a refused or dropped connection, a
//   time-out and a network failure.
// - A reply body over `maximumBody` bytes (16 MiB) is given up as InvalidResponse.
// - Redirects are followed, at most `maximumRedirects` hops, only to the same origin (scheme,
//   host and port); a 303, and a 301 or 302 after a POST, go on as a GET. A redirect
//   elsewhere, or one hop too many, is refused before anything goes there, as InvalidResponse.
// - A cancel request aborts the transfer: Cancelled.
// Every 4xx and 5xx reply is an answer with its status and body, never a failure.
class CorvaneNetworkSession final : public CorvaneHTTPSession {
public:
    static constexpr qsizetype maximumBody = 16 * 1024 * 1024;
    static constexpr int maximumRedirects = 10;

    CorvaneNetworkSession(QNetworkAccessManager& manager, Clock& clock, Clock::Duration idleTime = seconds(60));

    QCoro::Task<CorvaneOutcome<CorvaneHTTPResponse>> data(CorvaneHTTPRequest request, std::stop_token cancel) override;

private:
    // One request and its reply, redirects not followed.
    QCoro::Task<CorvaneOutcome<CorvaneHTTPResponse>> exchange(
        const CorvaneHTTPRequest& request, std::stop_token cancel);

    QNetworkAccessManager& m_manager;
    Clock& m_clock;
    Clock::Duration m_idleTime;
};

} // namespace velmora
