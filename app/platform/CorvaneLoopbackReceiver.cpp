/*
 * Receives one browser callback over a loopback TCP listener and passes its address to a waiting
 * coroutine. start() opens the listener and waitForCallback() stores a Handoff in m_wait; from
 * there socket signals drive accept(), read() and judge(), which either completes the wait or
 * turns the request down with a 400. judge() and fail() are the two places that give the result,
 * and both run close() first, so the waiter finds the listener shut. The time-out and the idle
 * checks are detached coroutines that test after each sleep whether they still apply.
 */
#include "app/platform/CorvaneLoopbackReceiver.h"

#include "app/platform/CorvaneCallbackPage.h"
#include "app/platform/CorvaneL10n.h"
#include "app/platform/CorvaneLanguage.h"
#include "platform/concurrency/Detach.h"

#include <QHostAddress>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

namespace velmora {

namespace {

const QByteArray endOfHead = QByteArrayLiteral("\r\n\r\n");

CorvaneSignInError listenerFailed()
{
    return CorvaneOAuthError(CorvaneOAuthError::Kind::ListenerFailed);
}

// The request line: the first line that is not empty.
QByteArray requestLine(const QByteArray& head)
{
    // For "\r\nGET /a HTTP/1.1\r\n" the first piece is "\r", empty once its CR is cut, so "GET /a
    // HTTP/1.1" is returned.
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray trimmed = line.endsWith('\r') ? line.chopped(1) : line;
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return {};
}

} // namespace

CorvaneLoopbackReceiver::CorvaneLoopbackReceiver(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{
}

CorvaneLoopbackReceiver::~CorvaneLoopbackReceiver()
{
    // A listener never outlives its receiver; a sign-in still waiting ends as cancelled.
    fail(CorvaneSignInError::cancelled());
}

QCoro::Task<CorvaneSignInResult<quint16>> CorvaneLoopbackReceiver::start()
{
    if (m_cancelled)
        co_return CorvaneSignInError::cancelled().failure();
    if (m_started)
        co_return listenerFailed().failure(QStringLiteral("the listener was started before"));
    // Set before listening is tried, so a failed attempt uses the receiver up as well.
    m_started = true;

    m_listener = new QTcpServer(this);
    connect(m_listener, &QTcpServer::newConnection, this, &CorvaneLoopbackReceiver::accept);
    if (!m_listener->listen(QHostAddress::LocalHost, 0)) {
        // Read before fail(), which runs close() and clears m_listener.
        const QString reason = m_listener->errorString();
        fail(listenerFailed());
        co_return listenerFailed().failure(reason);
    }
    if (m_listener->serverPort() < 1024) {
        fail(listenerFailed());
        co_return listenerFailed().failure(QStringLiteral("the system gave a privileged port"));
    }
    m_port = m_listener->serverPort();
    co_return m_port;
}

QCoro::Task<CorvaneSignInResult<QUrl>> CorvaneLoopbackReceiver::waitForCallback(
    Clock::Duration timeout, Predicate accepting, Predicate succeeded)
{
    if (!isListening())
        co_return listenerFailed().failure(QStringLiteral("the listener is not open"));
    // m_wait is not reset when a wait ends; a finished one is told from a pending one by given().
    if (m_wait && !m_wait->given())
        co_return listenerFailed().failure(QStringLiteral("another wait is pending"));
    Handoff<CorvaneSignInResult<QUrl>> answer;
    // Both copies stand for one result: judge() or fail() gives it through m_wait while this
    // coroutine awaits the local one.
    m_wait = answer;
    m_validator = std::move(accepting);
    m_success = std::move(succeeded);
    detach(timeOutAfter(timeout, m_timeout.begin()), this);
    co_return co_await answer;
}

void CorvaneLoopbackReceiver::cancel()
{
    m_cancelled = true;
    fail(CorvaneSignInError::cancelled());
}

bool CorvaneLoopbackReceiver::isListening() const
{
    return m_listener && m_listener->isListening();
}

quint16 CorvaneLoopbackReceiver::port() const
{
    // m_port keeps its number after close(), hence the check.
    return isListening() ? m_port : 0;
}

QCoro::Task<> CorvaneLoopbackReceiver::timeOutAfter(Clock::Duration timeout, TaskSlot::Ticket ticket)
{
    co_await m_clock.sleep(timeout);
    // The ticket lives in this coroutine's frame, so it can be tested before any member is
    // touched.
    if (!ticket)
        co_return; // the wait ended, or the receiver is gone
    fail(CorvaneOAuthError(CorvaneOAuthError::Kind::CallbackTimedOut));
}

// May run repeatedly: after cancel(), the destructor's call finds no listener and a wait that is
// already given.
void CorvaneLoopbackReceiver::fail(const CorvaneSignInError& error)
{
    close();
    if (m_wait && !m_wait->given())
        m_wait->give(error.failure());
}

void CorvaneLoopbackReceiver::close()
{
    if (m_listener) {
        m_listener->close();
        // Not deleted outright, because close() can run inside the listener's own newConnection
        // signal, by way of accept(), read() and judge().
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    m_timeout.cancel();
    m_validator = {};
    m_success = {};
    // A copy of the keys, since abort() can emit disconnected, whose handler removes entries from
    // m_connections during the loop.
    const QList<QTcpSocket*> sockets = m_connections.keys();
    for (QTcpSocket* socket : sockets) {
        // An answered socket is left alone: judge() closes right after writing the page, which may
        // still be on its way.
        if (!m_connections.value(socket).answered)
            socket->abort();
    }
}

void CorvaneLoopbackReceiver::accept()
{
    // m_listener is tested on each turn because read() below can end the wait and clear it.
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        // A pending socket starts as the server's child; without a new parent it would be
        // destroyed with the listener, before its answer is out.
        socket->setParent(this);
        m_connections.insert(socket, Connection {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
        detach(closeWhenIdle(QPointer<QTcpSocket>(socket)), this);
        // Bytes that came in before readyRead was connected raise no further signal, so they are
        // fetched here.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

QCoro::Task<> CorvaneLoopbackReceiver::closeWhenIdle(QPointer<QTcpSocket> socket)
{
    quint64 seen = 0;
    for (;;) {
        co_await m_clock.sleep(idleTimeout);
        // The socket is this receiver's child: while it exists, so does the receiver.
        if (!socket || !m_connections.contains(socket.data()))
            co_return;
        const quint64 activity = m_connections.value(socket.data()).activity;
        // Compares the read count with that of the previous check. Data at 1 s and none later: at
        // 5 s the count is 1 against 0, at 10 s it is 1 against 1 and the connection is closed. A
        // client that sends nothing goes at 5 s.
        if (activity == seen) {
            m_connections.remove(socket.data());
            socket->abort();
            socket->deleteLater();
            co_return;
        }
        seen = activity;
    }
}

void CorvaneLoopbackReceiver::read(QTcpSocket* socket)
{
    auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    ++found->activity;
    if (found->answered) {
        socket->readAll(); // what follows an answered request is not read
        return;
    }
    // Only as much as the bound allows, plus one byte to know that it was exceeded.
    const QByteArray data = socket->read(maximumRequest + 1 - found->head.size());
    found->head.append(data);
    // With 16000 bytes held, at most 385 more are read; a total of 16385 is over the bound, while
    // 16384 still passes.
    if (found->head.size() > maximumRequest) {
        socket->readAll();
        reject(socket);
        return;
    }
    // The whole collected head is searched, so an end mark split over two reads is found too.
    if (found->head.contains(endOfHead))
        judge(socket);
}

void CorvaneLoopbackReceiver::judge(QTcpSocket* socket)
{
    // A copy, because answer() clears the stored head.
    const QByteArray head = m_connections.value(socket).head;
    // The 2 keeps the line break before the blank line. A head that is only "\r\n\r\n" leaves
    // "\r\n", which has no request line and is rejected.
    const QByteArray line = requestLine(head.left(head.indexOf(endOfHead) + 2));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(line);
    if (utf8.hasError())
        return reject(socket);
    const QStringList pieces = text.split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() < 2 || pieces[0] != QLatin1String("GET") || !isListening())
        return reject(socket);
    // Only the origin form ("/path?query") can be the callback; an absolute or authority form
    // would change the host the address is read with.
    const QString& target = pieces[1];
    if (!target.startsWith(u'/') || target.startsWith(QLatin1String("//")))
        return reject(socket);
    const QUrl callback(QStringLiteral("http://127.0.0.1:%1").arg(m_port) + target, QUrl::StrictMode);
    // The predicate comes last, so it runs only for a well-formed address while a wait is pending.
    // A rejection leaves m_wait as it is.
    if (!callback.isValid() || !m_wait || m_wait->given() || !m_validator || !m_validator(callback))
        return reject(socket);

    // This picks the page only; the waiter gets the callback either way.
    const bool signedIn = m_success ? m_success(callback) : true;
    // Must come before close(), which aborts connections not yet marked as answered.
    answer(socket, QByteArrayLiteral("200 OK"),
        QByteArrayLiteral("Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"),
        CorvaneCallbackPage::html(signedIn));
    // The result is given last and through a local copy, so no member is needed once the waiter
    // may run.
    Handoff<CorvaneSignInResult<QUrl>> wait = *m_wait;
    close();
    wait.give(callback);
}

void CorvaneLoopbackReceiver::reject(QTcpSocket* socket)
{
    answer(socket, QByteArrayLiteral("400 Bad Request"),
        QByteArrayLiteral("Content-Type: text/plain; charset=utf-8\r\n"),
        CorvaneL10n::t(QStringLiteral("corvane.callback.ignored"), CorvaneLanguage::current()));
}

void CorvaneLoopbackReceiver::answer(
    QTcpSocket* socket, const QByteArray& status, const QByteArray& headers, const QString& body)
{
    auto found = m_connections.find(socket);
    if (found == m_connections.end() || found->answered)
        return;
    found->answered = true;
    found->head.clear();
    // Content-Length counts bytes, not characters: "é" is one character but two bytes in UTF-8.
    const QByteArray content = body.toUtf8();
    const QByteArray message = QByteArrayLiteral("HTTP/1.1 ") + status + QByteArrayLiteral("\r\n") + headers
        + QByteArrayLiteral("Content-Length: ") + QByteArray::number(content.size())
        + QByteArrayLiteral("\r\nConnection: close\r\n\r\n") + content;
    // Once the answer is out, only the sending side is shut: the client reads it to the end and
    // closes, which closes the connection here too (or the idle time-out does).
    const auto shutWhenSent = [socket] {
        if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, shutWhenSent);
    socket->write(message);
    socket->flush();
    // Also called directly, in case flush() has already sent everything; shutting the sending side
    // twice does no harm.
    shutWhenSent();
}

} // namespace velmora
