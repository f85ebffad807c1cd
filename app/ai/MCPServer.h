#pragma once

#include "app/ai/MCPFailure.h"

#include "platform/clock/Clock.h"
#include "platform/foundation/Result.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QThread>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace velmora {

class MCPHttpListener;

// The local MCP endpoint: HTTP/1.1 carrying JSON-RPC 2.0 between one AI client on this machine
// and the application, on TCP 127.0.0.1 (the first free port of ten) or on a unix-domain socket.
// The network side runs on the thread "corvane.velmora.mcp" (MCPHttpListener): it reads one request
// per connection and refuses, in this order, a Host that is not this machine (403), an Origin of
// another site (403), a path outside "/mcp" (404), a missing or wrong bearer token (401), a method
// other than POST (405) and a body that is not a JSON object or array (400). Every JSON-RPC
// message of an accepted request goes to the dispatch callback on the main thread, awaited one
// after the other; separate requests run side by side. The endpoint knows no MCP method.
//
// A connection must deliver its request within the request timeout and may not send more than
// 8 MiB; both run out with the connection closed unanswered. The timeout runs on the injected
// Clock. The server object lives on the main thread.
class MCPServer : public QObject {
    Q_OBJECT

public:
    // The failure side of a message's answer; its detail is the message the peer reads.
    using RPCError = Failure<MCPFailure>;
    using Answer = Result<QJsonValue, MCPFailure>;
    // Answers one message: method, params (an empty object unless the message had an object) and
    // the request key of its id.
    using Dispatch
        = std::function<QCoro::Task<Answer>(QString method, QJsonObject params, std::optional<QString> requestKey)>;

    static constexpr quint16 preferredPort = 47326;
    static constexpr Clock::Duration defaultRequestTimeout = std::chrono::seconds(30);

    MCPServer(Clock& clock, const QString& token, Dispatch dispatch, QObject* parent = nullptr);
    ~MCPServer() override;

    // How long a connection may take to deliver its request (and to take in its response).
    void setRequestTimeout(Clock::Duration timeout);

    // Listens with TCP on 127.0.0.1 at the first port of preferred … preferred + 9 that can be
    // opened, and gives it. Fails (ServerError, "No free local port for the AI connection") when
    // none can; the server stays stopped.
    QCoro::Task<Result<quint16, MCPFailure>> start(quint16 preferred);
    // Listens on a unix-domain socket at `socketPath` (in a folder only the user can enter), made
    // owner-only (0600) before anyone can connect. Fails (ServerError, "Could not open the AI
    // connection in the app group") when it cannot, the path being too long for a unix socket
    // included; the server stays stopped.
    QCoro::Task<Result<void, MCPFailure>> start(const QString& socketPath);
    // Stops listening and removes the socket file; requests already read are still answered.
    void stop();

    std::optional<quint16> port() const { return m_port; }
    std::optional<QString> socketPath() const { return m_socketPath; }
    bool isListening() const { return m_port || m_socketPath; }

    // The key of a JSON-RPC id, the same for the endpoint and for a cancellation naming it: a
    // number (true and false as 1 and 0) gives its decimal text, a string itself; null, an object,
    // an array or no id give none.
    static std::optional<QString> requestKey(const std::optional<QJsonValue>& id);
    // {"jsonrpc": "2.0", "id": id, "error": {"code": …, "message": …}}.
    static QJsonObject rpcError(const QJsonValue& id, const RPCError& error);

private:
    QCoro::Task<> answer(quint64 connection);
    QCoro::Task<> watch(quint64 connection, quint64 phase);
    void respond(quint64 connection, const QByteArray& response);

    Clock& m_clock;
    Dispatch m_dispatch;
    Clock::Duration m_requestTimeout = defaultRequestTimeout;
    QThread m_thread;
    MCPHttpListener* m_listener = nullptr; // lives on m_thread
    std::optional<quint16> m_port;
    std::optional<QString> m_socketPath;
    QHash<quint64, QJsonDocument> m_accepted; // requests on their way to answer()
};

} // namespace velmora
