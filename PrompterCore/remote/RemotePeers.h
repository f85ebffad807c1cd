#pragma once

#include <QHash>
#include <QHostAddress>
#include <QMutex>

namespace velmora {

// What the user answered about each peer address of the remote listener, shared by its two
// threads: the main thread, which asks and records the answers, and the listener's thread, which
// reads a connection's lines only for an approved peer. Safe from any thread.
class RemotePeers {
public:
    enum class Standing {
        Undecided, // never asked, or the question is still open
        Approved,
        Refused,
    };

    // One address per peer, whether it reached a dual-stack socket as IPv4 or as IPv4-mapped
    // IPv6.
    static QHostAddress normalised(const QHostAddress& address);

    Standing standing(const QHostAddress& peer) const;
    // An answer is final: an approved or refused peer keeps its standing.
    void decide(const QHostAddress& peer, bool approved);

private:
    mutable QMutex m_mutex;
    QHash<QHostAddress, Standing> m_standings;
};

} // namespace velmora
