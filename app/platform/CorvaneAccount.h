#pragma once

#include "app/platform/CorvaneAPIClient.h"
#include "app/platform/CorvaneAccountState.h"
#include "app/platform/CorvaneConfiguration.h"
#include "app/platform/CorvaneCredentialManager.h"
#include "app/platform/CorvaneDestinations.h"
#include "app/platform/CorvaneError.h"
#include "app/platform/CorvaneHTTPSession.h"
#include "app/platform/CorvaneOAuthCoordinator.h"
#include "app/platform/CorvanePublishRequest.h"
#include "app/platform/CorvanePublishStream.h"
#include "app/platform/CorvanePublisherLink.h"
#include "app/platform/CorvaneTokenRefreshGate.h"
#include "app/platform/CorvaneTokenVault.h"
#include "app/platform/CorvaneWorkspace.h"
#include "platform/clock/Clock.h"
#include "platform/concurrency/TaskSlot.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// The application's one way to the course platform: the sign-in state and a one-line notice for
// the user, the browser sign-in and the sign-out, the creator's workspaces and the destinations of
// one, and the relay of a publication's end. Lives on the main thread for the whole run; it makes
// the platform client and the credential manager over the services it is given.
//
// It starts signed out and settles its first state from the stored sign-in as soon as the secret
// store answers (the main thread never waits for it); a sign-in or sign-out begun before then
// wins. A sign-out wins over a sign-in still running: that sign-in stores nothing and its token,
// should one still arrive, is revoked.
class CorvaneAccount : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::CorvaneAccountState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString lastNotice READ lastNoticeText NOTIFY lastNoticeChanged)

public:
    using State = CorvaneAccountState;
    using BrowserOpener = CorvaneOAuthCoordinator::BrowserOpener;
    // Makes the publisher over the account's client and credential manager.
    using PublisherFactory
        = std::function<std::unique_ptr<CorvanePublisherLink>(CorvaneAPIClient&, CorvaneCredentialManager&)>;

    CorvaneAccount(CorvaneConfiguration configuration, CorvaneHTTPSession& session, CorvaneTokenVault& vault,
        CorvaneTokenRefreshGate& gate, Clock& clock, const PublisherFactory& makePublisher, BrowserOpener openBrowser,
        QObject* parent = nullptr);
    ~CorvaneAccount() override;

    // Opens addresses with the desktop's browser (QDesktopServices).
    static BrowserOpener desktopBrowser();

    const State& state() const { return m_state; }
    const std::optional<QString>& lastNotice() const { return m_lastNotice; }
    QString lastNoticeText() const { return m_lastNotice.value_or(QString()); }
    // The running sign-in, through which the interface cancels it; none otherwise.
    CorvaneOAuthCoordinator* oauth() const { return m_oauth.get(); }
    CorvanePublisherLink& publisher() { return *m_publisher; }

    // Runs a browser sign-in; does nothing while one runs. The outcome shows in state().
    QCoro::Task<> signIn();
    // Cancels a running sign-in and upload, revokes and deletes the stored sign-in, and ends
    // signed out; what did not end cleanly shows in lastNotice().
    QCoro::Task<> signOut();

    // The workspaces that can receive a publication, in the server's order.
    QCoro::Task<CorvaneOutcome<QList<CorvaneWorkspace>>> workspaces();
    QCoro::Task<CorvaneOutcome<CorvaneDestinations>> destinations(QUuid workspaceID);
    // Starts a publication; a lost session it ends with shows as the error state.
    std::unique_ptr<CorvanePublishStream> publish(const CorvanePublishRequest& request);

signals:
    void stateChanged();
    void lastNoticeChanged();

private:
    QCoro::Task<> settleFirstState();
    void setState(const State& state);
    void setLastNotice(const std::optional<QString>& notice);
    // An Unauthorized or InvalidGrant failure turns the state into its error; others change nothing.
    void noteSessionLost(const CorvaneError& error);

    CorvaneConfiguration m_configuration;
    Clock& m_clock;
    CorvaneAPIClient m_api;
    CorvaneCredentialManager m_credentials;
    BrowserOpener m_openBrowser;
    std::unique_ptr<CorvanePublisherLink> m_publisher;
    State m_state;
    std::optional<QString> m_lastNotice;
    std::shared_ptr<CorvaneOAuthCoordinator> m_oauth;
    // The running sign-in; a sign-out supersedes it.
    TaskSlot m_signIn;
    // Set once the user signed in or out: the first read of the store no longer decides.
    bool m_settled = false;
};

} // namespace velmora
