/*
 * Ties the browser sign-in, the stored credentials and publishing to one observable state. The
 * constructor starts settleFirstState(), which yields through m_settled to a signIn() or signOut()
 * begun before the stored sign-in was read. signIn() holds a ticket of m_signIn and signOut()
 * cancels that slot, so the sign-in tests its ticket after a wait before it changes the state. The
 * account may be destroyed while a coroutine is suspended, so each one keeps a QPointer to it and
 * tests that before using a member again.
 */
#include "app/platform/CorvaneAccount.h"

#include "app/platform/CorvaneL10n.h"
#include "app/platform/CorvaneLanguage.h"
#include "platform/concurrency/Detach.h"
#include "platform/logging/Logging.h"

#include <QDesktopServices>
#include <QPointer>

#include <utility>

namespace velmora {

namespace {

// The validity every listing asks of its access token, in seconds.
constexpr double listingValidity = 90;

} // namespace

// The order of the members matters: the client is built from m_configuration, not from the
// parameter already moved away, the credentials take the client, and the publisher takes both.
// Destruction runs in reverse, so the publisher goes before the objects it was made over.
CorvaneAccount::CorvaneAccount(CorvaneConfiguration configuration, CorvaneHTTPSession& session,
    CorvaneTokenVault& vault, CorvaneTokenRefreshGate& gate, Clock& clock, const PublisherFactory& makePublisher,
    BrowserOpener openBrowser, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_clock(clock)
    , m_api(m_configuration, session, clock)
    , m_credentials(vault, m_api, gate, clock)
    , m_openBrowser(std::move(openBrowser))
    , m_publisher(makePublisher(m_api, m_credentials))
{
    detach(settleFirstState(), this);
}

CorvaneAccount::~CorvaneAccount()
{
    // Releasing m_oauth alone would not end the flow, because a suspended signIn() holds its own
    // shared pointer to the coordinator.
    if (m_oauth)
        m_oauth->abandon();
}

CorvaneAccount::BrowserOpener CorvaneAccount::desktopBrowser()
{
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QCoro::Task<> CorvaneAccount::settleFirstState()
{
    const QPointer<CorvaneAccount> self(this);
    // A record that decodes is a sign-in, whether or not its token has expired (the first request
    // renews it); nothing, an unreadable or an undecodable record is none.
    const bool connected = co_await m_credentials.isConnected();
    // A sign-in begun during the wait has already set SigningIn; writing the stored result now
    // would overwrite it.
    if (!self || m_settled)
        co_return;
    m_settled = true;
    setState(connected ? State::signedIn() : State::signedOut());
}

void CorvaneAccount::setState(const State& state)
{
    // Equal states emit nothing, so the same error text twice in a row notifies listeners once.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void CorvaneAccount::setLastNotice(const std::optional<QString>& notice)
{
    if (m_lastNotice == notice)
        return;
    m_lastNotice = notice;
    emit lastNoticeChanged();
}

QCoro::Task<> CorvaneAccount::signIn()
{
    if (m_state.kind() == State::Kind::SigningIn)
        co_return;
    const QPointer<CorvaneAccount> self(this);
    // Set before the first co_await, so a store that answers later cannot replace the state set
    // below.
    m_settled = true;
    setLastNotice(std::nullopt);
    setState(State::signingIn());
    const TaskSlot::Ticket ticket = m_signIn.begin();
    // The local pointer keeps the coordinator alive across the wait even when m_oauth is reset or
    // given to a later sign-in.
    const auto coordinator = std::make_shared<CorvaneOAuthCoordinator>(m_configuration, m_api, m_openBrowser, m_clock);
    m_oauth = coordinator;

    QCoro::Task<CorvaneSignInResult<CorvaneOAuthToken>> flow
        = m_configuration.redirectMode == CorvaneRedirectMode::Scheme ? coordinator->authorizeOverScheme()
                                                                      : coordinator->authorizeOverLoopback();
    const CorvaneSignInResult<CorvaneOAuthToken> token = co_await std::move(flow);
    // Comes before `finished` is used, since that lambda reaches m_oauth through `this`.
    if (!self)
        co_return;
    // After a sign-out a new signIn() may already have put its own coordinator into m_oauth; the
    // comparison keeps this late ending from clearing it.
    const auto finished = [this, &coordinator] {
        if (m_oauth == coordinator)
            m_oauth.reset();
    };
    if (!ticket) {
        // A sign-out took over: it settles the state, and the coordinator withdrew any token.
        finished();
        co_return;
    }
    // Reached only while the ticket holds, so a sign-out never shows as a failed sign-in. A
    // cancellation also ends in the Error state, with a text of its own.
    if (!token) {
        const CorvaneSignInError& error = token.failure().kind;
        setState(State::error(error.isCancelled()
                ? CorvaneL10n::t(QStringLiteral("corvane.connect.cancelled"), CorvaneLanguage::current())
                : error.description()));
        qCInfo(lcPlatform) << "sign-in ended without a token:" << token.failure().detail;
        finished();
        co_return;
    }

    // The state waits for the store: a token that was granted but could not be stored ends as
    // Error, not as signed in.
    const CorvaneOutcome<void> stored = co_await m_credentials.store(token.value());
    if (!self)
        co_return;
    if (!ticket) {
        // The sign-out began while the token was being stored: make sure it does not stay.
        finished();
        const auto removed = co_await m_credentials.disconnect();
        if (!removed)
            qCWarning(lcPlatform) << "a sign-in overtaken by the sign-out could not be removed:"
                                  << removed.failure().detail;
        co_return;
    }
    setState(stored ? State::signedIn() : State::error(stored.failure().kind.description()));
    finished();
}

QCoro::Task<> CorvaneAccount::signOut()
{
    const QPointer<CorvaneAccount> self(this);
    m_settled = true;
    // Cancelled before the first co_await, so a sign-in that resumes while this one waits already
    // finds its ticket void.
    m_signIn.cancel();
    if (m_oauth)
        m_oauth->abandon();
    // The publisher was made over m_credentials, so its upload is stopped before they are removed.
    co_await m_publisher->cancel();
    if (!self)
        co_return;
    setLastNotice(std::nullopt);
    const CorvaneOutcome<CorvaneDisconnectResult> result = co_await m_credentials.disconnect();
    if (!self)
        co_return;
    // Neither branch ends the sign-out: both leave a notice and go on to the signed-out state.
    // With LocalOnly the error may be absent, and the notice then gets an empty reason.
    if (!result) {
        setLastNotice(result.failure().kind.description());
    } else if (result->kind() == CorvaneDisconnectResult::Kind::LocalOnly) {
        const QString reason = result->error() ? result->error()->description() : QString();
        setLastNotice(
            CorvaneL10n::t(QStringLiteral("corvane.disconnect.local_only"), CorvaneLanguage::current(), reason));
    }
    setState(State::signedOut());
}

QCoro::Task<CorvaneOutcome<QList<CorvaneWorkspace>>> CorvaneAccount::workspaces()
{
    const QPointer<CorvaneAccount> self(this);
    const CorvaneOutcome<CorvaneWorkspaceList> list = co_await m_credentials.withAccessToken<CorvaneWorkspaceList>(
        listingValidity, [this](QString token) { return m_api.workspaces(token); });
    if (!self)
        co_return list.forward<QList<CorvaneWorkspace>>();
    if (!list) {
        // noteSessionLost() acts on two kinds of error only, so a busy server, for example, leaves
        // the state as it was.
        co_await m_credentials.clearIfUnauthorized(list.failure().kind);
        if (self)
            noteSessionLost(list.failure().kind);
        co_return list.forward<QList<CorvaneWorkspace>>();
    }
    co_return list->usable();
}

QCoro::Task<CorvaneOutcome<CorvaneDestinations>> CorvaneAccount::destinations(QUuid workspaceID)
{
    const QPointer<CorvaneAccount> self(this);
    const CorvaneOutcome<CorvaneDestinations> found = co_await m_credentials.withAccessToken<CorvaneDestinations>(
        listingValidity, [this, workspaceID](QString token) { return m_api.destinations(workspaceID, token); });
    // `found` lives in the coroutine's frame, so the result still reaches the caller when the
    // account is gone; only the follow-up on the credentials and the state is skipped.
    if (self && !found) {
        co_await m_credentials.clearIfUnauthorized(found.failure().kind);
        if (self)
            noteSessionLost(found.failure().kind);
    }
    co_return found;
}

// The caller owns the stream. With `this` as its context the connection ends with whichever of the
// two objects is destroyed first, so neither has to disconnect.
std::unique_ptr<CorvanePublishStream> CorvaneAccount::publish(const CorvanePublishRequest& request)
{
    std::unique_ptr<CorvanePublishStream> stream = m_publisher->publish(request);
    // Connected before the reader can connect, so the state has changed when the reader hears
    // of the end.
    connect(stream.get(), &CorvanePublishStream::finished, this, [this](const std::optional<CorvaneError>& error) {
        if (error)
            noteSessionLost(*error);
    });
    return stream;
}

void CorvaneAccount::noteSessionLost(const CorvaneError& error)
{
    // Error is not SigningIn, so signIn() can start again straight from this state.
    if (error.is(CorvaneClientError::Kind::Unauthorized) || error.is(CorvaneClientError::Kind::InvalidGrant))
        setState(State::error(error.description()));
}

} // namespace velmora
