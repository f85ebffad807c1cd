#pragma once

#include "app/platform/CorvaneAPIClient.h"
#include "app/platform/CorvaneConfiguration.h"
#include "app/platform/CorvaneOAuthAttempt.h"
#include "app/platform/CorvaneOAuthToken.h"
#include "app/platform/CorvaneSignInError.h"
#include "platform/clock/Clock.h"

#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace velmora {

class CorvaneLoopbackReceiver;
class CorvaneSchemeCallbackReceiver;

// Runs one browser sign-in: makes the attempt, opens the authorisation address in the browser,
// waits up to callbackTimeout for the answer on the loopback listener or on the application's URL
// scheme, and exchanges the code for the platform's token. Main thread only. Made with
// std::make_shared: a running flow keeps its coordinator alive.
//
// Every way out of a flow closes its listener (or ends its scheme wait). cancel() ends a flow
// still waiting for the browser; once the code exchange runs it lets the exchange finish.
// abandon() is the sign-out's: it cancels too, and a token that the exchange still brings is
// revoked (as far as the platform answers) and never handed over.
class CorvaneOAuthCoordinator : public std::enable_shared_from_this<CorvaneOAuthCoordinator> {
public:
    // Opens an address in the user's browser; false when that did not work.
    using BrowserOpener = std::function<bool(const QUrl&)>;

    static constexpr Clock::Duration callbackTimeout = std::chrono::seconds(900);

    CorvaneOAuthCoordinator(
        CorvaneConfiguration configuration, CorvaneAPIClient& api, BrowserOpener openBrowser, Clock& clock);
    ~CorvaneOAuthCoordinator();
    CorvaneOAuthCoordinator(const CorvaneOAuthCoordinator&) = delete;
    CorvaneOAuthCoordinator& operator=(const CorvaneOAuthCoordinator&) = delete;

    QCoro::Task<CorvaneSignInResult<CorvaneOAuthToken>> authorizeOverLoopback();
    QCoro::Task<CorvaneSignInResult<CorvaneOAuthToken>> authorizeOverScheme();

    void cancel();
    void abandon();
    bool isAbandoned() const { return m_abandoned; }

    // The coordinator whose scheme flow started last, while it runs.
    static std::shared_ptr<CorvaneOAuthCoordinator> waitingForScheme();
    // The shell's routing of an opened "velmora:" address: true when it was the answer the
    // waiting sign-in accepts (and it is taken); false for any other address, which the shell
    // then treats as its own. The waiting sign-in is not disturbed by an address it refuses.
    static bool deliverSchemeURL(const QUrl& url);

private:
    QCoro::Task<CorvaneSignInResult<CorvaneOAuthToken>> loopbackFlow(CorvaneLoopbackReceiver& receiver);
    QCoro::Task<CorvaneSignInResult<CorvaneOAuthToken>> schemeFlow(CorvaneSchemeCallbackReceiver& receiver);
    // The attempt when its address is open in the browser.
    CorvaneSignInResult<CorvaneOAuthAttempt> open(const Result<CorvaneOAuthAttempt, CorvaneOAuthError>& attempt);
    static std::function<bool(const QUrl&)> acceptingPredicate(const CorvaneOAuthAttempt& attempt);
    static std::function<bool(const QUrl&)> succeededPredicate(const CorvaneOAuthAttempt& attempt);
    QCoro::Task<CorvaneSignInResult<CorvaneOAuthToken>> exchange(QUrl callback, CorvaneOAuthAttempt attempt);

    CorvaneConfiguration m_configuration;
    CorvaneAPIClient& m_api;
    BrowserOpener m_openBrowser;
    Clock& m_clock;
    std::shared_ptr<CorvaneLoopbackReceiver> m_receiver;
    std::shared_ptr<CorvaneSchemeCallbackReceiver> m_schemeReceiver;
    bool m_cancelled = false;
    bool m_abandoned = false;
};

} // namespace velmora
