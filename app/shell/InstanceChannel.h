#pragma once

#include "platform/clock/Clock.h"
#include "platform/foundation/Result.h"

#include <QByteArray>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

class QLocalSocket;

namespace velmora {

// How a handover to the running instance went wrong.
enum class HandoverFailure {
    Unavailable, // no instance listens, or it did not answer in time
    Refused, // the instance refused the message
};

// The running instance's door for later starts of the program: a unix socket in the user's
// runtime folder, one per data folder, that only the same user may use. A later start (by the
// desktop with a "velmora:" URL, or by hand without arguments) hands its URLs over and exits; the
// running instance raises its main window and routes the URLs.
//
// A message is a sequence of lines, each one whole "velmora:" URL of at most maxUrlLength bytes,
// ended by an empty line; at most maxUrls of them. Anything else, a peer of another user, or a
// message that is not complete within handoverTimeout, is refused and closed; nothing of it is
// acted on. Main thread; the time limit runs on the injected clock.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxUrlLength = 2048;
    static constexpr qsizetype maxUrls = 16;
    static constexpr Clock::Duration handoverTimeout = seconds(5);

    // The socket of the instance that holds `dataDir`, in the user's runtime folder.
    static QString socketPath(const QString& dataDir);

    InstanceChannel(QString path, Clock& clock, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Starts listening; a socket left by an instance that no longer runs is replaced (the caller
    // holds the data folder's instance lock, so none runs).
    Result<void> listen();
    QString path() const { return m_path; }

    // Hands `urls` (possibly none) to the instance listening at `path` and waits for its answer,
    // `timeoutMs` at most. Blocks: for a start that ends right afterwards.
    static Result<void, HandoverFailure> handOver(const QString& path, const QList<QUrl>& urls, int timeoutMs = 3000);

signals:
    // A later start handed these URLs over (none for a start without any).
    void activated(const QList<QUrl>& urls);
    // A peer was refused; `why` is for the log.
    void refused(const QString& why);

private:
    struct Peer {
        QPointer<QLocalSocket> socket;
        QByteArray pending;
        QList<QUrl> urls;
    };

    void accept();
    void read(QLocalSocket* socket);
    void refuse(QLocalSocket* socket, const QString& why);
    QCoro::Task<> closeWhenLate(QPointer<QLocalSocket> socket);

    QString m_path;
    Clock& m_clock;
    QLocalServer m_server;
    QHash<QLocalSocket*, Peer> m_peers;
};

} // namespace velmora
