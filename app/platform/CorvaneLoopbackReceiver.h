#pragma once

#include "app/platform/CorvaneSignInError.h"
#include "platform/clock/Clock.h"
#include "platform/concurrency/Handoff.h"
#include "platform/concurrency/TaskSlot.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace velmora {

// The private HTTP listener on 127.0.0.1 that takes the browser's answer to a sign-in on the
// loopback route. It answers every request itself: the one request that the sign-in accepts gets
// the callback page (200) and is handed to the waiting sign-in; anything else (another path,
// another state, not "GET", an absolute-form target, an unreadable or oversized request, a
// request while nobody waits) gets a fixed 400 text and the wait goes on.
//
// Each connection is read up to the end of its request head, at most maximumRequest bytes, and is
// closed once it has been idle for idleTimeout; a client that ends its side before its request
// head is complete is closed without an answer. The listener closes when the callback is taken,
// on the time-out, on cancel(), on a failure and when the receiver is destroyed; the connections
// it has not answered close with it. A receiver serves one sign-in and is not restarted. Lives on
// the main thread; the listener never blocks it.
class CorvaneLoopbackReceiver : public QObject {
    Q_OBJECT

public:
    using Predicate = std::function<bool(const QUrl&)>;

    static constexpr qsizetype maximumRequest = 16384;
    static constexpr Clock::Duration idleTimeout = std::chrono::seconds(5);

    explicit CorvaneLoopbackReceiver(Clock& clock, QObject* parent = nullptr);
    ~CorvaneLoopbackReceiver() override;

    // Listens on 127.0.0.1 on a port the system chooses and answers it (1024 or above). Fails
    // ListenerFailed, or cancelled after cancel().
    QCoro::Task<CorvaneSignInResult<quint16>> start();
    // The first request `accepting` takes, as "http://127.0.0.1:<port>" + its target, within
    // `timeout`. `succeeded` picks the page the browser gets (none: the "done" page). Fails
    // ListenerFailed when the listener is not open or another wait is pending (that one goes on),
    // CallbackTimedOut, or cancelled.
    QCoro::Task<CorvaneSignInResult<QUrl>> waitForCallback(
        Clock::Duration timeout, Predicate accepting, Predicate succeeded = {});
    // Closes the listener and ends a pending wait as cancelled; a later start() fails cancelled.
    void cancel();

    bool isListening() const;
    // The listening port; 0 before start() and once closed.
    quint16 port() const;

private:
    struct Connection {
        QByteArray head;
        bool answered = false;
        quint64 activity = 0;
    };

    void accept();
    void read(QTcpSocket* socket);
    void judge(QTcpSocket* socket);
    void reject(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& status, const QByteArray& headers, const QString& body);
    void fail(const CorvaneSignInError& error);
    // Stops listening and drops what belongs to the wait; unanswered connections are closed.
    void close();
    QCoro::Task<> closeWhenIdle(QPointer<QTcpSocket> socket);
    QCoro::Task<> timeOutAfter(Clock::Duration timeout, TaskSlot::Ticket ticket);

    Clock& m_clock;
    QTcpServer* m_listener = nullptr;
    quint16 m_port = 0;
    bool m_started = false;
    bool m_cancelled = false;
    std::optional<Handoff<CorvaneSignInResult<QUrl>>> m_wait;
    Predicate m_validator;
    Predicate m_success;
    TaskSlot m_timeout;
    QHash<QTcpSocket*, Connection> m_connections;
};

} // namespace velmora
