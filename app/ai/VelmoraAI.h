#pragma once

#include "app/ai/ActionApproval.h"
#include "app/ai/AppPace.h"
#include "app/ai/MCPServer.h"
#include "app/ai/VelmoraTools.h"
#include "app/shell/AssistantLink.h"

#include "platform/buildinfo/Distribution.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class Clock;
class PaceProfile;
class SecretStore;
class Settings;
class TalkLibrary;

// The controller of the AI link: whether the local MCP server runs, on which transport and with
// which bearer token, and the answers to the MCP methods it receives. The application makes one
// and calls startIfEnabled() once it has started.
//
// Transport by the build's distribution: a direct build listens on loopback TCP from port 47326;
// a store build on the socket "mcp.sock" in the user's runtime folder (AIGroup). The bearer token
// (48 lower-case hex digits of 24 secure random bytes) is kept in the secret store under
// "corvane.velmora.mcp" / "token", never in a file; once made or read it stays in memory for the
// run, so the server and whoever is handed the token never disagree, even when the secret store
// fails (lastError then says so).
//
// At most one start runs at a time: a start asked for meanwhile awaits it.
//
// It also approves what the AI may not do on its word alone (ActionApproval): an action that asks
// first waits in pending() until the creator approves it in the application (approvePending()) or
// dismisses it; only the newest waits, and only in memory. Approval in the chat (the AI calls
// again with "confirmed" and the hash it was shown) counts only where the creator switched it on
// ("ai.chatApproval"): otherwise the AI could approve its own request with the hash it was just
// given. Main thread only.
class VelmoraAI final : public QObject, public AssistantLink, public ActionApproval {
    Q_OBJECT
    Q_PROPERTY(std::optional<quint16> port READ port NOTIFY portChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(std::optional<QString> lastApprovedResult READ lastApprovedResult NOTIFY lastApprovedResultChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(std::optional<velmora::VelmoraAI::PendingAction> pending READ pending NOTIFY pendingChanged)

public:
    // An action waiting for the creator's approval in the application.
    struct PendingAction {
        // New for every waiting action.
        QUuid id;
        QString title;
        // The explanation for the creator (the request's appDetail).
        QString detail;
        QString contentHash;
        Perform perform;

        // Equal when they are the same action.
        bool operator==(const PendingAction& other) const { return id == other.id; }
    };

    static constexpr const char* enabledKey = "ai.enabled";
    static constexpr const char* chatApprovalKey = "ai.chatApproval";
    static constexpr const char* tokenService = "corvane.velmora.mcp";
    static constexpr const char* tokenAccount = "token";
    // Tokens of fewer characters are replaced by a new one.
    static constexpr int minimumTokenLength = 32;
    static constexpr int tokenBytes = 24;

    // n secure random bytes, or none when the source fails.
    using RandomBytes = std::function<std::optional<QByteArray>(int count)>;

    // What the build and the session decide.
    struct Setup {
        Distribution distribution = Distribution::Direct;
        // The user's runtime folder (the store build's socket goes in it).
        std::optional<QString> runtimeDirectory;
        // serverInfo's version.
        QString version;
        quint16 preferredPort = MCPServer::preferredPort;
        RandomBytes randomBytes;
        // The folder of the recorded takes, as texts for the creator and the AI name it.
        QString takeLibrary;

        // The running build's: its distribution and version, $XDG_RUNTIME_DIR, libsodium, the
        // videos folder's take library.
        static Setup current();
    };

    VelmoraAI(Setup setup, Settings& settings, SecretStore& secrets, TalkLibrary& library, PaceProfile& pace,
        Clock& clock, QObject* parent = nullptr);
    ~VelmoraAI() override;

    // True for the store build's socket transport.
    bool viaGroup() const { return m_setup.distribution == Distribution::AppStore; }

    // "ai.enabled"; a stored value that is not a Boolean counts as absent (off).
    bool isEnabled() const;
    // Stores the choice, then starts (awaited) or stops.
    QCoro::Task<> setEnabled(bool enabled);
    // Starts the server in the background when the link is enabled and none runs.
    void startIfEnabled() override;
    // Connection requests are approved by a later part of the link; until then they are logged
    // and change nothing.
    QCoro::Task<> handleConnectRequest(QUrl url) override;
    // Replaces the bearer token; a running server is restarted with the new one.
    QCoro::Task<> regenerateToken();
    // The bearer token: the one in memory, else the stored one when it is long enough, else a new
    // one (stored). None only when no random bytes could be had.
    QCoro::Task<std::optional<QString>> token();

    // Answers one MCP message.
    QCoro::Task<MCPServer::Answer> handle(QString method, QJsonObject params, std::optional<QString> requestKey);

    std::optional<quint16> port() const { return m_port; }
    std::optional<QString> lastError() const { return m_lastError; }
    std::optional<QString> lastApprovedResult() const { return m_lastApprovedResult; }
    void setLastApprovedResult(std::optional<QString> result);
    bool isRunning() const { return m_server != nullptr; }
    MCPServer* server() const { return m_server.get(); }
    VelmoraTools& tools() { return m_tools; }

    // --- Approval of actions

    // The action waiting for approval in the application.
    const std::optional<PendingAction>& pending() const { return m_pending; }
    // Drops the waiting action without running it; nothing is told to the AI.
    void dismissPending() { setPending(std::nullopt); }
    // Runs the waiting action, which leaves pending() first, and keeps its result text in
    // lastApprovedResult(). Does nothing when none waits.
    QCoro::Task<> approvePending();
    // "ai.chatApproval" when it is stored as a Boolean; off otherwise.
    bool allowsChatApproval() const;
    QCoro::Task<QJsonObject> confirm(Request request) override;
    // The SHA-256 of the UTF-8 text in lower-case hexadecimal.
    static QString contentHash(const QString& content);

    // The "instructions" of "initialize".
    static QString instructions();

signals:
    void portChanged();
    void lastErrorChanged();
    void lastApprovedResultChanged();
    void runningChanged();
    void pendingChanged();
    // A start ended, with or without a server.
    void startFinished();

private:
    QCoro::Task<> start();
    void stop();
    void setPort(std::optional<quint16> port);
    void setLastError(std::optional<QString> error);
    void setPending(std::optional<PendingAction> action);
    // A Boolean stored under `key`; none when it is absent or anything else.
    std::optional<bool> storedBoolean(const char* key) const;
    std::optional<QString> newToken();
    QCoro::Task<> storeToken(QString token);

    Setup m_setup;
    Settings& m_settings;
    SecretStore& m_secrets;
    Clock& m_clock;
    AppPace m_pace;
    VelmoraTools m_tools;
    std::unique_ptr<MCPServer> m_server;
    std::optional<quint16> m_port;
    std::optional<QString> m_lastError;
    std::optional<QString> m_lastApprovedResult;
    std::optional<PendingAction> m_pending;
    std::optional<QString> m_token;
    // Why the token is not safely kept, while it is not.
    std::optional<QString> m_secretProblem;
    bool m_starting = false;
    // Raised by every stop, so a start that ends after one keeps no server.
    quint64 m_generation = 0;
};

} // namespace velmora
