/*
 * Plays the Corvane platform over plain HTTP on the loopback interface, for tests of code that
 * signs in and uploads films. Bytes from a socket gather in its Connection until read() can cut
 * out a whole request, which is logged and then answered by a queued reply, a route or the
 * built-in behaviour, in that order. The built-in part hands out numbered tokens and keeps
 * exports, which take chunks, check the film on completion and then move through a script of
 * steps. A connection carries one request at a time: read() marks it busy, and write() frees it
 * once a reply that keeps the connection open has gone out.
 */
#include "support/FakeCorvaneServer.h"

#include "app/platform/CorvaneHex.h"
#include "app/platform/CorvaneJSONValue.h"
#include "app/platform/CorvaneSubtitles.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace velmora::test {

namespace {

// Checked only while the blank line that ends the head has not come, so that a client that never
// sends it cannot grow the buffer without end.
constexpr qsizetype maximumHead = 64 * 1024;
// Held against the announced Content-Length, before the body has arrived.
constexpr qsizetype maximumBody = 64 * 1024 * 1024;

// Queued replies and routes are both filed under this, for example "POST /oauth/token". The path
// is the decoded one without its query, so a query never decides which reply is chosen.
QString key(const QByteArray& method, const QString& path)
{
    return QString::fromLatin1(method) + u' ' + path;
}

// Codes not listed, such as the 405 that exports() answers, get a filler phrase; HTTP clients go
// by the number.
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 422:
        return "Unprocessable Entity";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

// One export as the platform would remember it. The records are made by makeExport() and owned by
// m_exports, which frees them in clearExports() and in the destructor.
struct FakeCorvaneServer::Export {
    Export(QString idempotencyKey, CorvaneCreateExportRequest made, CorvaneExportProgress first)
        : key(std::move(idempotencyKey))
        , request(std::move(made))
        , status(std::move(first))
    {
    }

    // The Idempotency-Key it was created with; a second create with the same key finds this record
    // instead of making another.
    QString key;
    CorvaneCreateExportRequest request;
    CorvaneExportProgress status;
    // Sorted by index, so joining the values in map order gives the film whatever order the chunks
    // came in.
    QMap<qint64, QByteArray> chunks;
    // The first step is the one to play next. The last one is never removed and so repeats for as
    // long as the export is asked about.
    QList<FakeExportStep> script;
    // The film is whole and the script plays: every status read moves it on.
    bool playing = false;
    // Set by an expiry step and not cleared again: from then on requests for this export are
    // answered with 410.
    bool expired = false;
};

// The step's own defaults are the ready state; play() also falls back on this when a script is
// empty.
FakeExportStep FakeExportStep::ready()
{
    return {};
}

// The step is reported for this many plays before the next one takes over, unless it is the last.
FakeExportStep FakeExportStep::verifying(int times)
{
    return { CorvaneExportState::Verifying, CorvaneExportStage::Verify, std::nullopt, std::nullopt, times, false };
}

FakeExportStep FakeExportStep::finalizing(int times)
{
    CorvaneProcessing processing;
    processing.stage = CorvaneProcessingStage::Finalize;
    processing.attempts = 1;
    return { CorvaneExportState::Processing, CorvaneExportStage::Finalize, processing, std::nullopt, times, false };
}

// Without a percentage the progress is left unset, which is different from reporting 0.
FakeExportStep FakeExportStep::transcoding(std::optional<double> percent, int times, const QString& status)
{
    CorvaneProcessing processing;
    processing.stage = CorvaneProcessingStage::Transcode;
    processing.status = status;
    processing.attempts = 1;
    if (percent)
        processing.progress = CorvaneJSONValue::number(*percent);
    return { CorvaneExportState::Processing, CorvaneExportStage::Transcode, processing, std::nullopt, times, false };
}

// The state is still Uploading, but play() marks the chunks as received all the same: the film is
// whole and only the handoff waits.
FakeExportStep FakeExportStep::pausedHandoff(std::optional<qint64> retryAfter, int times)
{
    CorvaneAPIErrorBody error;
    error.code = QStringLiteral("finalizer_busy");
    error.message = QStringLiteral("The lesson is being edited.");
    error.retryable = true;
    error.retryAfter = retryAfter;
    return { CorvaneExportState::Uploading, CorvaneExportStage::PendingFinalizer, std::nullopt, error, times, false };
}

// One play is enough, since a failure that ends the script stays; a step after it would replace it
// on the next play.
FakeExportStep FakeExportStep::failed(const QString& code, const QString& message)
{
    CorvaneAPIErrorBody error;
    error.code = code;
    error.message = message;
    error.retryable = false;
    return { CorvaneExportState::Failed, CorvaneExportStage::Finalize, std::nullopt, error, 1, false };
}

// Only the flag matters, because play() returns before it copies the other fields into the status.
FakeExportStep FakeExportStep::expiry()
{
    FakeExportStep step;
    step.expired = true;
    return step;
}

// Allocated in accept() and owned by m_connections. Whoever ends a connection takes it out of the
// map and deletes it, so a socket missing from the map is one that must not be written to.
struct FakeCorvaneServer::Connection {
    QByteArray buffer;
    bool busy = false; // a request is being answered
};

// Cuts the query off before decoding, so an encoded question mark stays part of the path:
// "/a%3Fb?x=1" gives "/a?b".
QString FakeRequest::path() const
{
    const qsizetype question = target.indexOf('?');
    return QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
}

QUrlQuery FakeRequest::query() const
{
    const qsizetype question = target.indexOf('?');
    return QUrlQuery(question < 0 ? QString() : QString::fromLatin1(target.mid(question + 1)));
}

// Header names are compared without regard to case, as HTTP has it. The first match wins, and
// nullopt tells a missing header from an empty one.
std::optional<QByteArray> FakeRequest::header(const QByteArray& name) const
{
    for (const auto& [existing, value] : headers) {
        if (existing.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// Splits before decoding, so an encoded "&" or "=" inside a value does not break it up. "a=1&b"
// gives ("a", "1") and ("b", ""); order and repeated names are kept.
QList<std::pair<QString, QString>> FakeRequest::form() const
{
    QList<std::pair<QString, QString>> fields;
    if (body.isEmpty())
        return fields;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        fields.append({ QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value) });
    }
    return fields;
}

// The first field of that name; a missing field and an empty one both give an empty string.
QString FakeRequest::formValue(const QString& name) const
{
    for (const auto& [field, value] : form()) {
        if (field == name)
            return value;
    }
    return {};
}

FakeReply FakeReply::json(int status, const QByteArray& body)
{
    FakeReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append({ QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json") });
    return reply;
}

// Changes the reply in place and returns a reference, so on a temporary the result must be used or
// copied within the same expression, as read() does.
FakeReply& FakeReply::withHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append({ name, value });
    return *this;
}

FakeCorvaneServer::FakeCorvaneServer(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeCorvaneServer::accept);
    // Port 0 lets the system pick a free one, so servers in tests that run side by side do not
    // collide; port() tells which it became.
    m_server->listen(QHostAddress::LocalHost, 0);
}

FakeCorvaneServer::~FakeCorvaneServer()
{
    // Sockets go first, so that no request can reach an export that is being deleted.
    close();
    qDeleteAll(m_exports);
}

bool FakeCorvaneServer::isListening() const
{
    // Tells whether the listen() in the constructor succeeded; false again after close().
    return m_server->isListening();
}

quint16 FakeCorvaneServer::port() const
{
    return m_server->serverPort();
}

QUrl FakeCorvaneServer::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

CorvaneConfiguration FakeCorvaneServer::configuration() const
{
    // Only the address differs from production, so the client under test runs with its real
    // settings for the rest.
    CorvaneConfiguration configuration = CorvaneConfiguration::production();
    configuration.baseURL = baseURL();
    return configuration;
}

QString FakeCorvaneServer::apiPath(const QString& below)
{
    return QStringLiteral("/api/integrations/velmora/v1/") + below;
}

void FakeCorvaneServer::enqueue(const QByteArray& method, const QString& path, FakeReply reply)
{
    // Replies for the same method and path are given in the order they were queued, each of them
    // once; after that the route or the built-in answer is back.
    m_queued[key(method, path)].append(std::move(reply));
}

void FakeCorvaneServer::route(const QByteArray& method, const QString& path, Handler handler)
{
    // Stays in force for later requests, and a second handler for the same method and path
    // replaces the first.
    m_routes.insert(key(method, path), std::move(handler));
}

// In order of arrival, whatever their query. Requests broken off by dropRequests() are not among
// them, as they never reach the log.
QList<FakeRequest> FakeCorvaneServer::requests(const QByteArray& method, const QString& path) const
{
    QList<FakeRequest> found;
    for (const FakeRequest& request : m_log) {
        if (request.method == method && request.path() == path)
            found.append(request);
    }
    return found;
}

int FakeCorvaneServer::count(const QByteArray& method, const QString& path) const
{
    return int(requests(method, path).size());
}

void FakeCorvaneServer::close()
{
    m_server->close();
    // A copy of the keys, since the loop empties the map it walks over.
    const auto sockets = m_connections.keys();
    for (QTcpSocket* socket : sockets) {
        // Taken out before abort(), which emits disconnected: the handler set in accept() then
        // finds nothing under this socket and deletes a null pointer, which does no harm, instead
        // of the same Connection twice.
        delete m_connections.take(socket);
        socket->abort();
        socket->deleteLater();
    }
}

void FakeCorvaneServer::accept()
{
    // One newConnection signal can stand for several waiting sockets, hence the loop.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            delete m_connections.take(socket);
            socket->deleteLater();
        });
    }
}

void FakeCorvaneServer::read(QTcpSocket* socket)
{
    Connection* connection = m_connections.value(socket);
    if (!connection)
        return;
    // A request may come in pieces and several may come at once, so bytes are collected here and
    // only whole requests are taken out.
    connection->buffer += socket->readAll();
    // Stops as soon as a request waits for a delayed or stalled reply, which keeps the answers in
    // the order of the requests.
    while (!connection->busy) {
        const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (connection->buffer.size() > maximumHead)
                write(socket, FakeReply::json(413, R"({"code":"head_too_large"})").withHeader("Connection", "close"));
            return;
        }
        // Split at the line feed; the carriage returns go with the trimming.
        const QList<QByteArray> lines = connection->buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        // Method, target and version. Without these three there is no telling where the next
        // request would begin, so the connection is closed.
        if (requestLine.size() != 3) {
            write(socket, FakeReply::json(400, R"({"code":"bad_request"})").withHeader("Connection", "close"));
            return;
        }
        FakeRequest request { requestLine[0], requestLine[1], {}, {} };
        // Without a Content-Length the body counts as empty, which suits GET and DELETE.
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.append({ name, value });
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        const QString requestPath = request.path();
        // Decided on the head alone, before the body is waited for, so a large upload breaks off
        // while the client is still sending. The request is neither logged nor announced.
        const bool dropped = std::any_of(m_dropped.cbegin(), m_dropped.cend(),
            [&](const auto& drop) { return drop.first == request.method && requestPath.endsWith(drop.second); });
        if (dropped) {
            // Broken off in the middle: the head arrived, the body is not read.
            delete m_connections.take(socket);
            socket->abort();
            socket->deleteLater();
            // The Connection is gone, so the loop must not look at it again.
            return;
        }
        if (length < 0 || length > maximumBody) {
            write(socket, FakeReply::json(413, R"({"code":"body_too_large"})").withHeader("Connection", "close"));
            return;
        }
        // The body is not all here: the buffer stays as it is, and the head is read anew when more
        // arrives. With the head ending at 100 and a length of 20, 124 bytes are needed, the 4
        // being the blank line.
        if (connection->buffer.size() < headEnd + 4 + length)
            return;
        request.body = connection->buffer.mid(headEnd + 4, length);
        connection->buffer.remove(0, headEnd + 4 + length);
        // Must be set before answer(), because an immediate reply clears it again in write(); set
        // afterwards, it would block the connection for good.
        connection->busy = true;
        // Logged before the signal, so a slot that waits for the request finds it in requests().
        m_log.append(request);
        emit requestReceived();
        answer(socket, request);
    }
}

void FakeCorvaneServer::answer(QTcpSocket* socket, const FakeRequest& request)
{
    const FakeReply reply = dispatch(request);
    // Nothing is sent and the connection stays busy, so the client sees an open connection without
    // an answer until one side gives up.
    if (reply.stall)
        return;
    if (reply.delayMs <= 0) {
        write(socket, reply);
        return;
    }
    // The socket is the timer's context, so a deleted socket cancels the reply; the check inside
    // covers one that was closed but is not deleted yet.
    QTimer::singleShot(reply.delayMs, socket, [this, socket, reply] {
        if (m_connections.contains(socket))
            write(socket, reply);
    });
}

FakeReply FakeCorvaneServer::dispatch(const FakeRequest& request)
{
    // What a test asked for comes before the built-in behaviour, and a queued reply before a
    // route, so a test can slip in a single failure without giving up its handler.
    const QString name = key(request.method, request.path());
    auto queued = m_queued.find(name);
    if (queued != m_queued.end() && !queued->isEmpty())
        return queued->takeFirst();
    if (const auto route = m_routes.constFind(name); route != m_routes.constEnd())
        return (*route)(request);
    return builtIn(request);
}

FakeReply FakeCorvaneServer::builtIn(const FakeRequest& request)
{
    if (request.method == "POST" && request.path() == QLatin1String("/oauth/token")) {
        // Any authorization code is accepted, while a refresh token is refused only once it has
        // been revoked.
        const QString grant = request.formValue(QStringLiteral("grant_type"));
        const bool known = grant == QLatin1String("authorization_code")
            || (grant == QLatin1String("refresh_token")
                && !m_revoked.contains(request.formValue(QStringLiteral("refresh_token"))));
        if (!known)
            return FakeReply::json(400, R"({"error":"invalid_grant"})");
        // Both tokens carry the number of the grant: the first gives access-1 and refresh-1, the
        // next access-2 and refresh-2, so a test can tell which one a request used.
        ++m_grants;
        const QJsonObject token {
            { QStringLiteral("access_token"), QStringLiteral("access-%1").arg(m_grants) },
            { QStringLiteral("refresh_token"), QStringLiteral("refresh-%1").arg(m_grants) },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") },
            { QStringLiteral("expires_in"), m_tokenLifetime },
            { QStringLiteral("scope"), QStringLiteral("apps app:velmora offline_access") },
        };
        return FakeReply::json(200, QJsonDocument(token).toJson(QJsonDocument::Compact));
    }
    if (request.method == "POST" && request.path() == QLatin1String("/oauth/revoke")) {
        m_revoked.append(request.formValue(QStringLiteral("token")));
        return FakeReply::json(200, R"({"revoked":true})");
    }
    if (request.path().startsWith(apiPath(QStringLiteral("exports"))))
        return exports(request);
    return FakeReply::json(404, R"({"code":"not_found"})");
}

// Matches the end of the decoded path, so "/complete" covers any export. Switching it off takes
// the same method and ending it was switched on with.
void FakeCorvaneServer::dropRequests(const QByteArray& method, const QString& pathEnd, bool dropping)
{
    if (dropping)
        m_dropped.insert({ method, pathEnd });
    else
        m_dropped.remove({ method, pathEnd });
}

QString FakeCorvaneServer::exportPath(const QUuid& id, const QString& below) const
{
    return apiPath(QStringLiteral("exports/") + id.toString(QUuid::WithoutBraces) + below);
}

void FakeCorvaneServer::clearExports()
{
    // After this the old ids answer 404, and a key used before creates a new export.
    qDeleteAll(m_exports);
    m_exports.clear();
}

QList<QUuid> FakeCorvaneServer::exportIDs() const
{
    QList<QUuid> ids;
    for (const Export* record : m_exports)
        ids.append(record->status.exportID);
    return ids;
}

std::optional<CorvaneExportProgress> FakeCorvaneServer::exportStatus(const QUuid& id) const
{
    for (const Export* record : m_exports) {
        if (record->status.exportID == id)
            return record->status;
    }
    return std::nullopt;
}

// Joins what has arrived, in order of index. Missing chunks leave no gap, and an unknown id gives
// an empty film.
QByteArray FakeCorvaneServer::reassembled(const QUuid& id) const
{
    QByteArray film;
    for (const Export* record : m_exports) {
        if (record->status.exportID == id) {
            for (const QByteArray& chunk : record->chunks)
                film += chunk;
        }
    }
    return film;
}

FakeCorvaneServer::Export* FakeCorvaneServer::makeExport(
    const CorvaneCreateExportRequest& request, const QString& key, const FakeExportScript& script)
{
    auto* record = new Export(key, request, CorvaneExportProgress { .destination = request.destination });
    record->script = script.afterCompletion;
    CorvaneExportProgress& status = record->status;
    status.version = 1;
    status.source = QStringLiteral("velmora");
    status.exportID = QUuid::createUuid();
    status.workspaceID = request.workspaceID;
    status.destination = request.destination;
    status.expiresAt = QStringLiteral("2026-12-24T00:00:00Z");
    status.reused = false;
    // Summed up only when both text and language are given. The size is in UTF-8 bytes, not in
    // characters.
    if (request.subtitlesVTT && request.subtitlesLanguage) {
        const CorvaneSubtitles subtitles { *request.subtitlesVTT, *request.subtitlesLanguage };
        status.subtitles = CorvaneSubtitlesSummary { rawValue(*request.subtitlesLanguage),
            request.subtitlesVTT->toUtf8().size(), subtitles.sha256() };
    }
    const qint64 size = request.artifact.byteSize;
    // Rounds up: 5'242'880 bytes make one chunk, one byte more makes two, and an empty film has
    // none.
    const qint64 total = size <= 0 ? 0 : (size - 1) / 5'242'880 + 1;
    QList<qint64> missing;
    for (qint64 index = 0; index < total; ++index)
        missing.append(index);
    status.upload = CorvaneUploadProgress { script.chunkSize, total, 0, missing, 0, size, 0 };
    // An export that starts further on skips the upload: its first step is played at once, before
    // the create reply is written, and status reads move it on from there.
    if (script.initial) {
        record->playing = true;
        record->script.prepend(*script.initial);
        play(*record);
    }
    m_exports.append(record);
    return record;
}

QUuid FakeCorvaneServer::seedExport(
    const CorvaneCreateExportRequest& request, const QString& idempotencyKey, const FakeExportStep& step)
{
    FakeExportScript script;
    script.initial = step;
    // With nothing after it, the given step is the last one and repeats, so the export stays where
    // the test put it.
    script.afterCompletion.clear();
    return makeExport(request, idempotencyKey, script)->status.exportID;
}

void FakeCorvaneServer::play(Export& record)
{
    // Copied, because the line below may remove it from the script. With verifying(2) and then
    // ready(), two plays report verifying and the third and later ones ready.
    FakeExportStep step = record.script.isEmpty() ? FakeExportStep::ready() : record.script.first();
    if (!record.script.isEmpty() && --record.script.first().times <= 0 && record.script.size() > 1)
        record.script.removeFirst();
    if (step.expired) {
        record.expired = true;
        return;
    }
    CorvaneExportProgress& status = record.status;
    status.state = step.state;
    status.stage = step.stage;
    status.processing = step.processing;
    status.error = step.error;
    // Any step past waiting for the upload makes the counters complete, so a seeded export without
    // a single chunk still reports a consistent status.
    if (step.state != CorvaneExportState::AwaitingUpload) {
        // The platform has the whole film from here on.
        CorvaneUploadProgress& upload = status.upload;
        upload.receivedChunks = upload.totalChunks;
        upload.missingChunks.clear();
        upload.bytesReceived = upload.bytesTotal;
        upload.percent = 100;
    }
    // Only the first time it is ready: later plays must report the same ids, not new ones.
    if (step.state == CorvaneExportState::Ready && !status.result.lessonID) {
        using Kind = CorvaneDestinationSelection::Kind;
        const CorvaneDestinationSelection& destination = status.destination;
        CorvaneExportResult& result = status.result;
        // Only a new draft lesson needs a new id; other destinations already name their lesson.
        result.lessonID = destination.kind() == Kind::CourseDraftLesson ? QUuid::createUuid() : destination.lessonID();
        if (destination.kind() == Kind::CourseDraftAttachment) {
            result.assetID = QUuid::createUuid();
        } else {
            result.videoID = QUuid::createUuid();
            result.transcodeJobID = QStringLiteral("transcode-") + status.exportID.toString(QUuid::WithoutBraces);
        }
    }
}

// Reports the status without moving the script on; a caller that wants the next step calls play()
// first.
FakeReply FakeCorvaneServer::statusOf(Export& record, int status)
{
    return FakeReply::json(status, QJsonDocument(record.status.toJson()).toJson(QJsonDocument::Compact));
}

FakeReply FakeCorvaneServer::exports(const FakeRequest& request)
{
    const QString collection = apiPath(QStringLiteral("exports"));
    const QString path = request.path();
    if (path == collection) {
        if (request.method != "POST")
            return FakeReply::json(405, R"({"code":"method_not_allowed"})");
        const QString idempotencyKey = QString::fromUtf8(request.header("Idempotency-Key").value_or(QByteArray()));
        if (idempotencyKey.isEmpty())
            return FakeReply::json(400, R"({"code":"idempotency_key_required"})");
        // Looked up before the body is read: a repeated create gets the existing export with 200
        // instead of 201 and uses up no script. The reused mark stays on the record, so later
        // status replies carry it too.
        for (Export* record : std::as_const(m_exports)) {
            if (record->key == idempotencyKey) {
                if (record->expired)
                    return FakeReply::json(410, R"({"code":"export_expired"})");
                record->status.reused = true;
                return statusOf(*record);
            }
        }
        const auto parsed = CorvaneCreateExportRequest::fromJson(QJsonDocument::fromJson(request.body).object());
        if (!parsed)
            return FakeReply::json(400, R"({"code":"invalid_request"})");
        // Taken only once the request has proved valid, so a refused create leaves the script for
        // the next one.
        const FakeExportScript script = m_scripts.isEmpty() ? FakeExportScript() : m_scripts.takeFirst();
        return statusOf(*makeExport(parsed.value(), idempotencyKey, script), 201);
    }

    // exports/<id>[/chunks/<n> | /complete]
    const QStringList parts = path.mid(collection.size() + 1).split(u'/');
    Export* record = nullptr;
    const QUuid id = QUuid::fromString(parts.value(0));
    for (Export* candidate : std::as_const(m_exports)) {
        // An id that does not parse is null, and must not match a record.
        if (!id.isNull() && candidate->status.exportID == id)
            record = candidate;
    }
    if (!record)
        return FakeReply::json(404, R"({"code":"export_not_found"})");
    if (record->expired)
        return FakeReply::json(410, R"({"code":"export_expired","message":"The transfer expired."})");
    CorvaneExportProgress& status = record->status;

    if (parts.size() == 1 && request.method == "GET") {
        if (record->playing)
            play(*record);
        // Asked again, since the play just above may have been the expiry step.
        if (record->expired)
            return FakeReply::json(410, R"({"code":"export_expired","message":"The transfer expired."})");
        return statusOf(*record);
    }
    if (parts.size() == 1 && request.method == "DELETE") {
        status.state = CorvaneExportState::Cancelled;
        // Stops the script; otherwise the next status read would overwrite the cancelled state.
        record->playing = false;
        return statusOf(*record);
    }
    if (parts.size() == 3 && parts[1] == QLatin1String("chunks") && request.method == "PUT") {
        bool numeric = false;
        const qint64 index = parts[2].toLongLong(&numeric);
        CorvaneUploadProgress& upload = status.upload;
        if (!numeric || index < 0 || index >= upload.totalChunks)
            return FakeReply::json(422, R"({"code":"chunk_out_of_range"})");
        // Full size except for the last chunk: a film of 12'000'000 bytes has three, and the last
        // must be exactly 1'514'240 bytes.
        const qint64 expected = std::min<qint64>(5'242'880, upload.bytesTotal - index * 5'242'880);
        if (request.body.size() != expected)
            return FakeReply::json(422, R"({"code":"chunk_size_mismatch"})");
        // A missing header is refused like a wrong one, as nullopt equals no checksum.
        if (request.header("X-Chunk-SHA256") != CorvaneHex::sha256(request.body).toLatin1())
            return FakeReply::json(422, R"({"code":"chunk_checksum_mismatch"})");
        // Read before the insert. A chunk sent again replaces the first copy, and since the
        // counters are worked out from the map, it is not counted twice.
        const bool replayed = record->chunks.contains(index);
        record->chunks.insert(index, request.body);
        upload.missingChunks.removeAll(index);
        upload.receivedChunks = record->chunks.size();
        upload.bytesReceived = 0;
        for (const QByteArray& chunk : std::as_const(record->chunks))
            upload.bytesReceived += chunk.size();
        // Goes by chunks and not by bytes: one of three is 33.3 percent, however short the last
        // one is.
        upload.percent
            = upload.totalChunks > 0 ? 100.0 * double(upload.receivedChunks) / double(upload.totalChunks) : 100;
        status.state = CorvaneExportState::Uploading;
        const QJsonObject receipt {
            { QStringLiteral("version"), 1 },
            { QStringLiteral("export_id"), status.exportID.toString(QUuid::WithoutBraces) },
            { QStringLiteral("ok"), true },
            { QStringLiteral("replayed"), replayed },
            { QStringLiteral("receivedChunks"), upload.receivedChunks },
            { QStringLiteral("totalChunks"), upload.totalChunks },
        };
        return FakeReply::json(200, QJsonDocument(receipt).toJson(QJsonDocument::Compact));
    }
    if (parts.size() == 2 && parts[1] == QLatin1String("complete") && request.method == "POST") {
        // The checks belong to the first completion only. A repeated one, for instance after a
        // paused handoff, goes straight to the next step of the script.
        if (!record->playing) {
            if (!status.upload.missingChunks.isEmpty())
                return FakeReply::json(409, R"({"code":"missing_chunks"})");
            // Compares with the checksum announced at creation, so chunks that were each right but
            // do not add up to the announced film are caught here.
            if (CorvaneHex::sha256(reassembled(status.exportID)) != record->request.artifact.sha256) {
                status.state = CorvaneExportState::Failed;
                status.error = CorvaneAPIErrorBody { QStringLiteral("checksum_mismatch"), std::nullopt,
                    QStringLiteral("The film does not match its checksum."), std::nullopt, false, std::nullopt };
                return statusOf(*record);
            }
            record->playing = true;
        }
        play(*record);
        if (record->expired)
            return FakeReply::json(410, R"({"code":"export_expired","message":"The transfer expired."})");
        return statusOf(*record);
    }
    return FakeReply::json(405, R"({"code":"method_not_allowed"})");
}

void FakeCorvaneServer::write(QTcpSocket* socket, const FakeReply& reply)
{
    Connection* connection = m_connections.value(socket);
    if (!connection)
        return;
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    bool hasLength = false;
    bool closes = false;
    for (const auto& [name, value] : reply.headers) {
        bytes += name + ": " + value + "\r\n";
        // A length given by the reply wins over the real one, so a test can announce more or less
        // than it sends.
        hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
        closes = closes
            || (name.compare("Connection", Qt::CaseInsensitive) == 0
                && value.compare("close", Qt::CaseInsensitive) == 0);
    }
    if (!hasLength)
        bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    bytes += "\r\n" + reply.body;
    // Counts from the start of the status line, so a small number breaks off inside the head. The
    // connection stays busy, and nothing else is answered on it.
    if (reply.dropAfter) {
        socket->write(bytes.left(*reply.dropAfter));
        socket->disconnectFromHost();
        return;
    }
    socket->write(bytes);
    // disconnectFromHost() still sends what is waiting to be written. Busy is left alone, so a
    // request already behind this one gets no answer.
    if (closes) {
        socket->disconnectFromHost();
        return;
    }
    connection->busy = false;
    // Bytes that are already in the buffer bring no new readyRead, so after a delayed reply a
    // waiting request would be left lying. Going through the event loop keeps read() from being
    // entered from within itself.
    if (!connection->buffer.isEmpty())
        QTimer::singleShot(0, socket, [this, socket] { read(socket); });
}

} // namespace velmora::test
