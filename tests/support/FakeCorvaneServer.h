#pragma once

#include "app/platform/CorvaneAPIErrorBody.h"
#include "app/platform/CorvaneConfiguration.h"
#include "app/platform/CorvaneCreateExportRequest.h"
#include "app/platform/CorvaneExportProgress.h"
#include "app/platform/CorvaneProcessing.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace velmora::test {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// One request as the local platform server read it.
struct FakeRequest {
    QByteArray method;
    // The request target as sent: path and query, still encoded.
    QByteArray target;
    HeaderList headers;
    QByteArray body;

    // The decoded path and the query of the target.
    QString path() const;
    QUrlQuery query() const;
    // The first header of that name, letter case ignored.
    std::optional<QByteArray> header(const QByteArray& name) const;
    // The body's form fields in the order sent, decoded.
    QList<std::pair<QString, QString>> form() const;
    QString formValue(const QString& name) const;
};

// What the server answers to one request.
struct FakeReply {
    int status = 200;
    // Sent in this order. "Content-Length" is added from the body unless one is given here.
    HeaderList headers;
    QByteArray body;
    // Real milliseconds the server waits before it answers.
    int delayMs = 0;
    // Close the connection once this many bytes of the reply (status line and headers
    // included) have been written: a reply broken off part-way.
    std::optional<qsizetype> dropAfter;
    // Never answer, and keep the connection open: a stalled server.
    bool stall = false;

    static FakeReply json(int status, const QByteArray& body);
    FakeReply& withHeader(const QByteArray& name, const QByteArray& value);
};

// One state of an export whose film is whole, as the local server plays it.
struct FakeExportStep {
    CorvaneExportState state = CorvaneExportState::Ready;
    CorvaneExportStage stage = CorvaneExportStage::Complete;
    std::optional<CorvaneProcessing> processing;
    std::optional<CorvaneAPIErrorBody> error;
    // Answers given in this state before the next one; the last state of a script stays.
    int times = 1;
    // The export is gone: this and every later request about it answers 410 "export_expired".
    bool expired = false;

    static FakeExportStep ready();
    static FakeExportStep verifying(int times = 1);
    static FakeExportStep finalizing(int times = 1);
    static FakeExportStep transcoding(
        std::optional<double> percent, int times = 1, const QString& status = QStringLiteral("running"));
    // Uploading with the whole film and a retryable error: the hand-over waits.
    static FakeExportStep pausedHandoff(std::optional<qint64> retryAfter, int times = 1);
    static FakeExportStep failed(const QString& code, const QString& message);
    static FakeExportStep expiry();
};

// How the local server plays one export.
struct FakeExportScript {
    // The chunk size the server asks for.
    qint64 chunkSize = 5'242'880;
    // The state the export is created in; none: it waits for its film.
    std::optional<FakeExportStep> initial;
    // Played from the completion request on (its answer is the first), one answer per request.
    QList<FakeExportStep> afterCompletion { FakeExportStep::verifying(), FakeExportStep::finalizing(),
        FakeExportStep::transcoding(40), FakeExportStep::ready() };
};

// A small HTTP/1.1 server on 127.0.0.1 standing in for the course platform in tests. It listens
// on an ephemeral port as soon as it is made and logs every request it reads (method, target,
// headers, body). Every answer can be scripted per request: a queue of replies per method and
// path, then a handler per method and path, then the built-in endpoints:
//
// - POST /oauth/token: the refresh grant renews any refresh token that was not revoked into
//   "access-N" and "refresh-N" (N counts the grants), valid for tokenLifetime() seconds; an
//   unknown grant type or a revoked refresh token answers 400 "invalid_grant". The code grant
//   answers the same way.
// - POST /oauth/revoke: remembers the form's "token" and answers {"revoked": true}.
// - the export protocol below apiPath("exports"): POST creates an export (the same
//   "Idempotency-Key" answers the same export again), GET answers its status with the chunks it
//   still lacks, PUT ".../chunks/<n>" takes a chunk of exactly its length whose "X-Chunk-SHA256"
//   matches, POST ".../complete" (409 "missing_chunks" while any is missing) begins the export's
//   script, after which every status read plays its next state, and DELETE cancels it. The
//   chunks are kept, so the film can be compared with what was sent.
// - anything else: 404 {"code": "not_found"}.
//
// Requests on one connection are read one after the other (keep-alive); request heads are
// bounded to 64 KiB and bodies to 64 MiB.
class FakeCorvaneServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<FakeReply(const FakeRequest&)>;

    explicit FakeCorvaneServer(QObject* parent = nullptr);
    ~FakeCorvaneServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>".
    QUrl baseURL() const;
    // The production settings with this server as the base URL.
    CorvaneConfiguration configuration() const;
    // The integration API's path prefix: "/api/integrations/velmora/v1/".
    static QString apiPath(const QString& below);

    // The next requests of `method` on `path` get these replies, in order, before any handler.
    void enqueue(const QByteArray& method, const QString& path, FakeReply reply);
    // Every other request of `method` on `path` is answered by `handler`.
    void route(const QByteArray& method, const QString& path, Handler handler);

    QList<FakeRequest> requests() const { return m_log; }
    QList<FakeRequest> requests(const QByteArray& method, const QString& path) const;
    int count(const QByteArray& method, const QString& path) const;

    // The built-in OAuth endpoints.
    void setTokenLifetime(qint64 seconds) { m_tokenLifetime = seconds; }
    qint64 tokenLifetime() const { return m_tokenLifetime; }
    // Grants answered by the built-in token endpoint.
    int grantCount() const { return m_grants; }
    QStringList revokedTokens() const { return m_revoked; }

    // Exports made from now on follow these scripts, one each in order, then the default one.
    void scriptExports(const QList<FakeExportScript>& scripts) { m_scripts = scripts; }
    // An export made under `idempotencyKey` for `request` that is already in `step`'s state.
    QUuid seedExport(
        const CorvaneCreateExportRequest& request, const QString& idempotencyKey, const FakeExportStep& step);
    // Forgets every export and its chunks.
    void clearExports();
    // Every export made, in order.
    QList<QUuid> exportIDs() const;
    std::optional<CorvaneExportProgress> exportStatus(const QUuid& id) const;
    // The chunks received for the export, in their order, joined.
    QByteArray reassembled(const QUuid& id) const;
    QString exportPath(const QUuid& id, const QString& below = {}) const;
    // Requests of `method` on a path that ends with `pathEnd` are broken off once their head has
    // arrived, before their body is read and without an answer, until `dropping` is set false.
    void dropRequests(const QByteArray& method, const QString& pathEnd, bool dropping = true);

    // Stops listening and drops every connection: the port then refuses.
    void close();

    // The built-in endpoints' answer to `request`, for a handler that serves only some requests
    // of its path itself.
    FakeReply builtIn(const FakeRequest& request);

signals:
    void requestReceived();

private:
    struct Connection;

    void accept();
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const FakeRequest& request);
    FakeReply dispatch(const FakeRequest& request);
    void write(QTcpSocket* socket, const FakeReply& reply);

    QTcpServer* m_server;
    QHash<QTcpSocket*, Connection*> m_connections;
    QHash<QString, QList<FakeReply>> m_queued;
    QHash<QString, Handler> m_routes;
    struct Export;
    FakeReply exports(const FakeRequest& request);
    FakeReply statusOf(Export& record, int status = 200);
    // Moves the export to the next state of its script.
    void play(Export& record);
    Export* makeExport(const CorvaneCreateExportRequest& request, const QString& key, const FakeExportScript& script);
    QList<Export*> m_exports;
    QList<FakeExportScript> m_scripts;
    QSet<std::pair<QByteArray, QString>> m_dropped;
    QList<FakeRequest> m_log;
    qint64 m_tokenLifetime = 3600;
    int m_grants = 0;
    QStringList m_revoked;
};

} // namespace velmora::test
