/*
 * Keeps each peer's standing in one hash under a mutex, keyed by the normalised address so that
 * answers and lookups meet on the same entry.
 */
#include "PrompterCore/remote/RemotePeers.h"

#include <QMutexLocker>

namespace velmora {

QHostAddress RemotePeers::normalised(const QHostAddress& address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}

RemotePeers::Standing RemotePeers::standing(const QHostAddress& peer) const
{
    const QMutexLocker locker(&m_mutex);
    return m_standings.value(normalised(peer), Standing::Undecided);
}

void RemotePeers::decide(const QHostAddress& peer, bool approved)
{
    const QMutexLocker locker(&m_mutex);
    // A peer not yet in the hash is added as Undecided, the zero enumerator, so its first answer
    // is stored.
    Standing& standing = m_standings[normalised(peer)];
    if (standing == Standing::Undecided)
        standing = approved ? Standing::Approved : Standing::Refused;
}

} // namespace velmora
