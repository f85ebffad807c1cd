#pragma once

#include "app/ai/ActionApproval.h"
#include "app/ai/AppPace.h"
#include "app/ai/ConnectRequest.h"
#include "app/ai/ConnectionApprover.h"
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

class QNetworkAccessManager;

#include <QCoro/QCoroTask>

#include <chrono>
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
// A relay on this computer asks for access with a velmora://ai-connect URL (ConnectRequest). The
// creator is asked (ConnectionApprover; one question at a time, requests meanwhile are ignored);
// allowing switches the link on and hands the token to that relay: a direct build POSTs it to the
// relay's loopback port, and only when this user owns the socket listening there (another user's
// program gets nothing); a store build writes it to the owner-only file "ai-connect-<nonce>.json"
// in the AIGroup folder, which the relay deletes once read and which is removed after a minute
// otherwise, and at the next start.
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
        // The relay program beside the application ("velmora-relay"), as clients start it.
        QString relayPath;
        // The kernel's TCP tables that tell who listens on a loopback port.
        QString procNet = QStringLiteral("/proc/net");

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
    // A relay's request for access: checked, asked, and when allowed the link is switched on and
    // the token handed over. Every refusal is silent to the caller (and logged).
    QCoro::Task<> handleConnectRequest(QUrl url) override;
    // Who asks the creator; without one, requests are refused.
    void setConnectionApprover(std::unique_ptr<ConnectionApprover> approver);
    // How long an unread hand-over file stays.
    static constexpr std::chrono::seconds handOverLifetime { 60 };
    static constexpr const char* handOverPrefix = "ai-connect-";
    // The hand-over file of `nonce` in the store build's folder; none without the folder.
    std::optional<QString> handOverFile(const QString& nonce) const;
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
    void setAllowsChatApproval(bool allowed);
    QCoro::Task<QJsonObject> confirm(Request request) override;
    // The SHA-256 of the UTF-8 text in lower-case hexadecimal.
    static QString contentHash(const QString& content);

    // The "instructions" of "initialize".
    static QString instructions();

    // --- Registering the relay with AI clients

    // The one line that registers the relay: a direct build runs the relay's "install"; a store
    // build adds it to Claude Code. The path is quoted for a POSIX shell.
    QString installCommand() const;
    QString relayPath() const { return m_setup.relayPath; }
    // `text` as one word of a POSIX shell: in single quotes, each single quote written as '\''.
    static QString shellQuoted(const QString& text);
    // Claude Desktop's configuration with the relay entered as "velmora" (ClaudeDesktopConfig).
    static std::optional<QByteArray> claudeDesktopConfig(const QString& adding, const std::optional<QByteArray>& to);
    // Enters the relay in the configuration file of Claude Desktop in `folder`; false when the
    // file could not be read, used or written (it is then left as it was).
    bool addToClaudeDesktop(const QString& folder);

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
    QCoro::Task<> handOver(ConnectRequest request);
    QCoro::Task<> postHandOver(quint16 relayPort, QByteArray body);
    void writeHandOver(const ConnectRequest& request, const QString& token);
    QCoro::Task<> removeLater(QString path);
    void removeStaleHandOvers();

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
    std::unique_ptr<ConnectionApprover> m_approver;
    bool m_askingToConnect = false;
    QNetworkAccessManager* m_network = nullptr;
    // Raised by every stop, so a start that ends after one keeps no server.
    quint64 m_generation = 0;
};

} // namespace velmora
