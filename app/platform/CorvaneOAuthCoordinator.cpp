/*
 * Drives a browser sign-in as a chain of coroutines: an authorize call installs a fresh receiver,
 * the inner flow opens the browser and waits for the callback, and exchange() turns that callback
 * into a token. The outer calls do the set-up and clean-up, so the inner flows can return early on
 * a failure. cancel() and abandon() reach a running flow through the member receivers and two
 * flags, which the flows test between their steps. The flags are never reset, so a cancelled
 * coordinator refuses later flows too.
 */
#include "app/platform/CorvaneOAuthCoordinator.h"

#include "app/platform/CorvaneLoopbackReceiver.h"
#include "app/platform/CorvaneSchemeCallbackReceiver.h"
#include "platform/logging/Logging.h"

#include <utility>

namespace velmora {

namespace {

// Read and written on the main thread only; it never keeps a coordinator alive.
std::weak_ptr<CorvaneOAuthCoordinator>& schemeWaiter()
{
    // One slot for the whole process: a later scheme flow overwrites it and receives the callbacks
    // from then on.
    static std::weak_ptr<CorvaneOAuthCoordinator> waiter;
    return waiter;
}

} // namespace

CorvaneOAuthCoordinator::CorvaneOAuthCoordinator(
    CorvaneConfiguration configuration, CorvaneAPIClient& api, BrowserOpener openBrowser, Clock& clock)
    : m_configuration(std::move(configuration))
    , m_api(api)
    , m_openBrowser(std::move(openBrowser))
    , m_clock(clock)
{
}

CorvaneOAuthCoordinator::~CorvaneOAuthCoordinator() = default;

std::shared_ptr<CorvaneOAuthCoordinator> CorvaneOAuthCoordinator::waitingForScheme()
{
    return schemeWaiter().lock();
}

bool CorvaneOAuthCoordinator::deliverSchemeURL(const QUrl& url)
{
    // QUrl keeps schemes in lower case, so "VELMORA:" matches as well.
    if (url.scheme() != QLatin1String("velmora"))
        return false;
    // The local pointer holds the coordinator until offer() returns, even if its flow ends
    // meanwhile.
    const std::shared_ptr<CorvaneOAuthCoordinator> coordinator = waitingForScheme();
    if (!coordinator || !coordinator->m_schemeReceiver)
        return false;
    return coordinator->m_schemeReceiver->offer(url);
}

void CorvaneOAuthCoordinator::cancel()
{
    // Set before the receivers are cancelled, so a flow that resumes, or has not begun to wait,
    // finds it at its next check.
    m_cancelled = true;
    if (m_receiver)
        m_receiver->cancel();
    if (m_schemeReceiver)
        m_schemeReceiver->cancel();
}

void CorvaneOAuthCoordinator::abandon()
{
    // exchange() tests this flag and not m_cancelled, which is how a plain cancel() lets the
    // exchange finish.
    m_abandoned = true;
    cancel();
}

QCoro::Task<CorvaneSignInResult<CorvaneOAuthToken>> CorvaneOAuthCoordinator::authorizeOverLoopback()
{
    // Lives in the coroutine frame: without it, a caller dropping its pointer during a wait would
    // leave the flow with a dangling `this`.
    const std::shared_ptr<CorvaneOAuthCoordinator> self = shared_from_this();
    // The local pointer keeps the reference given to loopbackFlow() valid even if another call
    // replaces m_receiver.
    const auto receiver = std::make_shared<CorvaneLoopbackReceiver>(m_clock);
    m_receiver = receiver;
    CorvaneSignInResult<CorvaneOAuthToken> result = co_await loopbackFlow(*receiver);
    // Whatever happened, the listener closes with the flow.
    receiver->cancel();
    // A later call may have installed its own receiver, which must stay reachable for cancel().
    if (m_receiver == receiver)
        m_receiver.reset();
    co_return result;
}

QCoro::Task<CorvaneSignInResult<CorvaneOAuthToken>> CorvaneOAuthCoordinator::loopbackFlow(
    CorvaneLoopbackReceiver& receiver)
{
    if (m_cancelled)
        co_return CorvaneSignInError::cancelled().failure();
    // The listener starts before the browser opens, because the attempt is made from the port it
    // obtained.
    const CorvaneSignInResult<quint16> port = co_await receiver.start();
    if (!port)
        co_return port.forward<CorvaneOAuthToken>();
    // cancel() may have come while the listener was starting; the browser must not open then.
    if (m_cancelled)
        co_return CorvaneSignInError::cancelled().failure();
    const CorvaneSignInResult<CorvaneOAuthAttempt> attempt = open(CorvaneOAuthAttempt::make(port.value()));
    if (!attempt)
        co_return attempt.forward<CorvaneOAuthToken>();
    const CorvaneLoopbackReceiver::Predicate accepting = acceptingPredicate(attempt.value());
    // An address can end the wait and still fail this test, as a denial does.
    const CorvaneLoopbackReceiver::Predicate succeeded = succeededPredicate(attempt.value());
    const CorvaneSignInResult<QUrl> callback = co_await receiver.waitForCallback(callbackTimeout, accepting, succeeded);
    if (!callback)
        co_return callback.forward<CorvaneOAuthToken>();
    co_return co_await exchange(callback.value(), attempt.value());
}

QCoro::Task<CorvaneSignInResult<CorvaneOAuthToken>> CorvaneOAuthCoordinator::authorizeOverScheme()
{
    const std::shared_ptr<CorvaneOAuthCoordinator> self = shared_from_this();
    const auto receiver = std::make_shared<CorvaneSchemeCallbackReceiver>(m_clock);
    m_schemeReceiver = receiver;
    // Registered before schemeFlow() opens the browser, so that deliverSchemeURL() can find this
    // coordinator when the answer comes.
    schemeWaiter() = self;
    CorvaneSignInResult<CorvaneOAuthToken> result = co_await schemeFlow(*receiver);
    receiver->cancel();
    if (m_schemeReceiver == receiver)
        m_schemeReceiver.reset();
    // Another coordinator may have taken the slot during the wait, and its registration has to
    // survive.
    if (schemeWaiter().lock() == self)
        schemeWaiter().reset();
    co_return result;
}

QCoro::Task<CorvaneSignInResult<CorvaneOAuthToken>> CorvaneOAuthCoordinator::schemeFlow(
    CorvaneSchemeCallbackReceiver& receiver)
{
    if (m_cancelled)
        co_return CorvaneSignInError::cancelled().failure();
    // No co_await stands between opening the browser and starting the wait.
    const CorvaneSignInResult<CorvaneOAuthAttempt> attempt
        = open(CorvaneOAuthAttempt::make(m_configuration.schemeCallbackURI));
    if (!attempt)
        co_return attempt.forward<CorvaneOAuthToken>();
    const CorvaneSchemeCallbackReceiver::Predicate accepting = acceptingPredicate(attempt.value());
    const CorvaneSignInResult<QUrl> callback = co_await receiver.waitForCallback(callbackTimeout, accepting);
    if (!callback)
        co_return callback.forward<CorvaneOAuthToken>();
    co_return co_await exchange(callback.value(), attempt.value());
}

// Takes the attempt still wrapped, so a failed make() is turned into a sign-in error here and the
// browser stays closed.
CorvaneSignInResult<CorvaneOAuthAttempt> CorvaneOAuthCoordinator::open(
    const Result<CorvaneOAuthAttempt, CorvaneOAuthError>& attempt)
{
    if (!attempt)
        return CorvaneSignInError(attempt.failure().kind).failure(attempt.failure().detail);
    const auto address = attempt->authorizeURL(m_configuration);
    if (!address)
        return CorvaneSignInError(address.failure().kind).failure(address.failure().detail);
    if (!m_openBrowser(address.value()))
        return CorvaneSignInError(CorvaneOAuthError(CorvaneOAuthError::Kind::BrowserOpenFailed)).failure();
    return attempt.value();
}

std::function<bool(const QUrl&)> CorvaneOAuthCoordinator::acceptingPredicate(const CorvaneOAuthAttempt& attempt)
{
    // The attempt is captured by copy, so the predicate does not depend on the lifetime of the
    // caller's object.
    return [attempt](const QUrl& url) { return attempt.accepts(url); };
}

std::function<bool(const QUrl&)> CorvaneOAuthCoordinator::succeededPredicate(const CorvaneOAuthAttempt& attempt)
{
    return [attempt](const QUrl& url) { return attempt.validatedCode(url).ok(); };
}

// Both parameters are values, so they stay in the coroutine frame while the requests are awaited.
QCoro::Task<CorvaneSignInResult<CorvaneOAuthToken>> CorvaneOAuthCoordinator::exchange(
    QUrl callback, CorvaneOAuthAttempt attempt)
{
    // A denial or a missing code ends here (the loopback browser has been shown the failure page).
    const Result<QString, CorvaneOAuthError> code = attempt.validatedCode(callback);
    if (!code)
        co_return CorvaneSignInError(code.failure().kind).failure(code.failure().detail);
    // Nothing has been issued to this flow yet, so there is no token to revoke.
    if (m_abandoned)
        co_return CorvaneSignInError::cancelled().failure();
    const CorvaneOutcome<CorvaneOAuthToken> token
        = co_await m_api.exchangeCode(code.value(), attempt.redirectURI, attempt.verifier);
    // Tested again because abandon() may have come during the request.
    if (m_abandoned) {
        // The sign-out came first: the token that arrives now is withdrawn, not kept.
        if (token) {
            // The refresh token goes first because it could renew the access; a grant without one
            // is withdrawn by its access token.
            const QString withdrawn = token->refreshToken.value_or(token->accessToken);
            const CorvaneOutcome<CorvaneRevocationResponse> revoked = co_await m_api.revoke(withdrawn);
            if (!revoked)
                qCWarning(lcPlatform) << "a sign-in that ended with the sign-out could not be revoked:"
                                      << revoked.failure().detail;
        }
        co_return CorvaneSignInError::cancelled().failure(QStringLiteral("the sign-out came first"));
    }
    if (!token)
        co_return CorvaneSignInError(token.failure().kind).failure(token.failure().detail);
    co_return token.value();
}

} // namespace velmora
