#pragma once

#include "app/ai/HTTPRequestReader.h"
#include "app/ai/MCPFailure.h"

#include "platform/foundation/Result.h"

#include <QByteArray>
#include <QIODevice>
#include <QJsonDocument>
#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <variant>

class QLocalServer;
class QTcpServer;

namespace velmora {

// The network side of the MCP endpoint, living on the endpoint's own thread: listens with TCP on
// 127.0.0.1 or on a unix-domain socket (the same code reads both), reads one request per
// connection, refuses what does not come from this machine with the right bearer token, and
// hands the JSON of every accepted request to MCPServer, which answers it through respond().
//
// Nothing a peer sends can hold more than its share: at most maxConnections are open at once
// (more are closed at once), a request may not pass HTTPRequestReader::maxRequestBytes, reads
// are at most readChunkBytes, and every connection that reads or flushes asks MCPServer for a
// deadline (deadlineNeeded), after which expire() closes it unless its request is being answered.
class MCPHttpListener : public QObject {
    Q_OBJECT

public:
    static constexpr int maxConnections = 32;
    static constexpr qint64 readChunkBytes = 256 * 1024;
    static constexpr int portCount = 10;

    // `token` is the bearer token a request must carry.
    explicit MCPHttpListener(const QString& token, QObject* parent = nullptr);
    ~MCPHttpListener() override;

    // Listens on the first port of preferred … preferred + 9 that 127.0.0.1 can open.
    Result<quint16, MCPFailure> listenOnPort(quint16 preferred);
    // Listens on a unix-domain socket at `path`, owner-only from its first moment: it is bound in
    // a private folder beside the path, made 0600 and then moved into place. A stale socket at the
    // path is replaced; any other file there is left alone and the start fails.
    Result<void, MCPFailure> listenOnSocket(const QString& path);
    // Stops listening and removes the socket file this listener made; connections already
    // accepted are still answered.
    void close();

    // Sends the response of an accepted request, then closes its connection.
    void respond(quint64 id, const QByteArray& response);
    // A deadline of the connection passed: closes it unless it still stands in the phase the
    // deadline was asked for, or its request is being answered.
    void expire(quint64 id, quint64 phase);

    // The first check a request fails, as its response, or the JSON of a request that passes.
    static std::variant<QByteArray, QJsonDocument> check(const HTTPRequest& request, const QByteArray& authorization);

    int connectionCount() const { return int(m_connections.size()); }

signals:
    // The body of a request that passed every check: a JSON object or array.
    void requestAccepted(quint64 id, const QJsonDocument& request);
    // The connection began a phase (reading its request, flushing its response) that must end
    // before a deadline; expire(id, phase) once it has passed.
    void deadlineNeeded(quint64 id, quint64 phase);

private:
    struct Connection {
        QIODevice* device = nullptr;
        HTTPRequestReader reader;
        bool answering = false; // the request went to MCPServer
        quint64 phase = 0;
    };

    void adopt(QIODevice* device);
    void read(quint64 id);
    void send(quint64 id, const QByteArray& response);
    void drop(quint64 id);

    QByteArray m_authorization;
    std::unique_ptr<QTcpServer> m_tcp;
    std::unique_ptr<QLocalServer> m_local;
    QByteArray m_socketPath;
    std::optional<std::pair<quint64, quint64>> m_socketFile; // device and inode of our socket
    std::map<quint64, Connection> m_connections;
    quint64 m_nextId = 1;
};

} // namespace velmora
