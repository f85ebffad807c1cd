/*
 * Serves JSON-RPC over HTTP from two threads: a listener does the network work on m_thread, and
 * the server works out the answers on its own thread. An accepted request arrives by signal, waits
 * in m_accepted and is taken out by answer(), which awaits the dispatch callback for one message
 * at a time and hands a single response to respond(). Once the thread runs, calls to the listener
 * are posted to its event loop. The member coroutines hold a QPointer to the server and test it
 * after a wait, because the server may be destroyed meanwhile.
 */
#include "app/ai/MCPServer.h"

#include "app/ai/HTTPResponse.h"
#include "app/ai/MCPHttpListener.h"

#include "platform/logging/Logging.h"

#include <QFuture>
#include <QJsonArray>
#include <QPointer>
#include <QPromise>
#include <QUuid>

#include <QCoro/QCoroFuture>

#include <cmath>
#include <memory>
#include <type_traits>

namespace velmora {

namespace {

// Runs `work` on the thread of `object` and completes with its result on the caller's thread.
template<typename F> auto runOn(QObject* object, F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    // QPromise cannot be copied, so the posted call and this coroutine share it through a pointer,
    // which also keeps it alive until the call has run. The work must return a value, since its
    // result goes straight into addResult().
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        object,
        [promise, work = std::move(work)]() mutable {
            promise->addResult(work());
            promise->finish();
        },
        Qt::QueuedConnection);
    co_return co_await future;
}

// An undefined value would remove the "result" member from the object, leaving an answer with
// neither result nor error, so it becomes null.
QJsonObject answerObject(const QJsonValue& id, const QJsonValue& result)
{
    return { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") }, { QStringLiteral("id"), id },
        { QStringLiteral("result"), result.isUndefined() ? QJsonValue(QJsonValue::Null) : result } };
}

// The messages of a request: the objects of an array in order (one empty object when any element
// is not an object), or the one object. Kept out of the coroutine, as is every expression with
// temporaries of Qt's JSON types: GCC 12 may destroy such a temporary twice inside a coroutine.
QList<QJsonObject> messagesOf(const QJsonDocument& json)
{
    // For [{…}, 5] the list is one empty object. It has no method, so answer() dispatches nothing
    // of that batch. An empty array gives an empty list.
    if (!json.isArray())
        return { json.object() };
    QList<QJsonObject> messages;
    const QJsonArray array = json.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject())
            return { QJsonObject() };
        messages.append(array.at(i).toObject());
    }
    return messages;
}

// The array of answers for a batch, else the one answer, as compact JSON.
QByteArray answersBody(bool batch, const QJsonArray& answers)
{
    // The form follows the request, not the number of answers: a batch with one answer still gets
    // an array. The other branch needs at least one answer, which answer() ensures by replying 202
    // earlier when there are none.
    if (batch)
        return QJsonDocument(answers).toJson(QJsonDocument::Compact);
    return QJsonDocument(answers.first().toObject()).toJson(QJsonDocument::Compact);
}

} // namespace

MCPServer::MCPServer(Clock& clock, const QString& token, Dispatch dispatch, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_dispatch(std::move(dispatch))
    , m_listener(new MCPHttpListener(token))
{
    m_thread.setObjectName(QStringLiteral("corvane.velmora.mcp"));
    // The listener was created without a parent because Qt refuses to move a parented object to
    // another thread. It therefore has to be deleted by hand in the destructor.
    m_listener->moveToThread(&m_thread);
    connect(
        m_listener, &MCPHttpListener::requestAccepted, this, [this](quint64 connection, const QJsonDocument& request) {
            // The coroutine takes only the id: GCC 12 may destroy a by-value coroutine argument twice.
            m_accepted.insert(connection, request);
            // The document must be stored before this call: the coroutine starts at once and takes
            // it out of m_accepted before its first wait.
            answer(connection);
        });
    connect(m_listener, &MCPHttpListener::deadlineNeeded, this,
        [this](quint64 connection, quint64 phase) { watch(connection, phase); });
    m_thread.start();
}

MCPServer::~MCPServer()
{
    // The listener is deleted on its own thread while that event loop still runs, and the blocking
    // call waits for it. Only then may the thread quit, and destroying a QThread that is still
    // running would abort the program. Running this on m_thread itself would deadlock.
    MCPHttpListener* listener = m_listener;
    QMetaObject::invokeMethod(
        listener, [listener] { delete listener; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void MCPServer::setRequestTimeout(Clock::Duration timeout)
{
    // watch() reads the value when it begins to wait, so deadlines already running keep the old
    // length.
    m_requestTimeout = timeout;
}

QCoro::Task<Result<quint16, MCPFailure>> MCPServer::start(quint16 preferred)
{
    QPointer<MCPServer> self(this);
    MCPHttpListener* listener = m_listener;
    auto work = [listener, preferred] { return listener->listenOnPort(preferred); };
    Result<quint16, MCPFailure> listening = co_await runOn(listener, std::move(work));
    // The result is returned without touching a member when the server has gone during the wait.
    if (!self)
        co_return listening;
    if (!listening) {
        qCWarning(lcAI).noquote() << "MCP server did not start:" << listening.detail();
        co_return listening;
    }
    m_port = listening.value();
    qCInfo(lcAI) << "MCP server listening on 127.0.0.1 port" << *m_port;
    co_return listening;
}

QCoro::Task<Result<void, MCPFailure>> MCPServer::start(const QString& socketPath)
{
    QPointer<MCPServer> self(this);
    MCPHttpListener* listener = m_listener;
    auto work = [listener, socketPath] { return listener->listenOnSocket(socketPath); };
    Result<void, MCPFailure> listening = co_await runOn(listener, std::move(work));
    if (!self)
        co_return listening;
    if (!listening) {
        qCWarning(lcAI).noquote() << "MCP server did not start:" << listening.detail();
        co_return listening;
    }
    m_socketPath = socketPath;
    qCInfo(lcAI).noquote() << "MCP server listening on" << socketPath;
    co_return listening;
}

// Blocks the caller until the listener has closed, so it must not be called on the listener's
// thread.
void MCPServer::stop()
{
    if (!isListening())
        return;
    m_port.reset();
    m_socketPath.reset();
    // Queued behind everything the listener has to do, and done before it is destroyed.
    QMetaObject::invokeMethod(m_listener, &MCPHttpListener::close, Qt::BlockingQueuedConnection);
    qCInfo(lcAI) << "MCP server stopped";
}

std::optional<QString> MCPServer::requestKey(const std::optional<QJsonValue>& id)
{
    if (!id)
        return std::nullopt;
    switch (id->type()) {
    case QJsonValue::Bool:
        return id->toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::String:
        return id->toString();
    case QJsonValue::Double: {
        const double number = id->toDouble();
        // Whole numbers below 2^53 are printed as integers, so 7 and 7.0 both give "7" and -0.0
        // gives "0". From 2^53 on, a double no longer holds every integer, and the shortest text
        // that reads back as the same number is used, as it is for 1.5.
        if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 9.007199254740992e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    default:
        return std::nullopt;
    }
}

QJsonObject MCPServer::rpcError(const QJsonValue& id, const RPCError& error)
{
    return { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") }, { QStringLiteral("id"), id },
        { QStringLiteral("error"),
            QJsonObject {
                { QStringLiteral("code"), jsonRpcCode(error.kind) }, { QStringLiteral("message"), error.detail } } } };
}

QCoro::Task<> MCPServer::answer(quint64 connection)
{
    QPointer<MCPServer> self(this);
    const QJsonDocument json = m_accepted.take(connection);
    const bool batch = json.isArray();
    const QList<QJsonObject> messages = messagesOf(json);

    QJsonArray answers;
    std::optional<QByteArray> sessionId;
    for (const QJsonObject& message : std::as_const(messages)) {
        const QJsonValue method = message.value(QStringLiteral("method"));
        // Messages without a method string are neither dispatched nor answered.
        if (!method.isString())
            continue;
        // A missing id and a null id differ: the first leaves this empty and marks a notification,
        // the second is answered with a null id although its request key is none.
        std::optional<QJsonValue> id;
        if (message.contains(QStringLiteral("id")))
            id = message.value(QStringLiteral("id"));
        const QJsonObject params = message.value(QStringLiteral("params")).toObject();
        const QString name = method.toString();
        const std::optional<QString> key = requestKey(id);
        Answer result = co_await m_dispatch(name, params, key);
        if (!self)
            co_return;
        // The id is made whether or not the dispatch succeeded, and only travels in the response
        // header; the server keeps no copy.
        if (name == u"initialize")
            sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
        // A notification has been dispatched by now, but its result is dropped, even a failure.
        if (!id)
            continue;
        if (result)
            answers.append(answerObject(*id, result.value()));
        else
            answers.append(rpcError(*id, result.failure()));
    }

    // A request made up only of notifications gets 202 with an empty body. A batch of three with
    // one notification goes on to an array of two answers.
    if (answers.isEmpty()) {
        respond(connection, HTTPResponse::encode(202, {}));
        co_return;
    }
    HTTPResponse::Headers headers { HTTPResponse::jsonContentType() };
    if (sessionId)
        headers.append({ QByteArrayLiteral("Mcp-Session-Id"), *sessionId });
    respond(connection, HTTPResponse::encode(200, answersBody(batch, answers), headers));
}

void MCPServer::respond(quint64 connection, const QByteArray& response)
{
    // The pointer and the response are copied into the call, so nothing of the server is read on
    // the listener's thread.
    QMetaObject::invokeMethod(
        m_listener, [listener = m_listener, connection, response] { listener->respond(connection, response); },
        Qt::QueuedConnection);
}

QCoro::Task<> MCPServer::watch(quint64 connection, quint64 phase)
{
    QPointer<MCPServer> self(this);
    // The wait is not cut short when the request completes. The listener gets back the same
    // connection and phase it announced, to judge whether the deadline still matters.
    co_await m_clock.sleep(m_requestTimeout);
    if (!self)
        co_return;
    QMetaObject::invokeMethod(
        m_listener, [listener = m_listener, connection, phase] { listener->expire(connection, phase); },
        Qt::QueuedConnection);
}

} // namespace velmora
