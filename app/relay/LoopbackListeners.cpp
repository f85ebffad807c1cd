#include "app/relay/LoopbackListeners.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace velmora {

namespace {

// The state of a listening socket in the tables.
constexpr QByteArrayView listening = "0A";

// Whether a table's local address (hexadecimal, in the kernel's byte order) takes connections to
// 127.0.0.1.
bool reachesLoopback(QByteArrayView address)
{
    static const QList<QByteArray> addresses {
        "0100007F", // 127.0.0.1
        "00000000", // any IPv4 address
        "00000000000000000000000000000000", // any IPv6 address, which also takes IPv4 connections
        "0000000000000000FFFF00000100007F", // ::ffff:127.0.0.1
    };
    for (const QByteArray& known : addresses) {
        if (address.compare(known, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Adds the owners of the listeners for `port` in one table; false when the table cannot be read.
bool collectOwners(const QString& path, quint16 port, QList<uid_t>& owners)
{
    QFile table(path);
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The first line names the columns.
    table.readLine(4096);
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine(4096).simplified().split(' ');
        // sl local rem st queues timer retransmits uid timeout inode ...
        if (fields.size() < 10)
            continue;
        const QByteArray& local = fields.at(1);
        const qsizetype colon = local.lastIndexOf(':');
        if (colon < 0 || fields.at(3) != listening)
            continue;
        bool portOk = false;
        const uint localPort = local.mid(colon + 1).toUInt(&portOk, 16);
        if (!portOk || localPort != port || !reachesLoopback(QByteArrayView(local).first(colon)))
            continue;
        bool uidOk = false;
        const qulonglong uid = fields.at(7).toULongLong(&uidOk);
        bool inodeOk = false;
        const qulonglong inode = fields.at(9).toULongLong(&inodeOk);
        // A socket without an inode belongs to no process: it counts as a stranger's.
        owners.append(uidOk && inodeOk && inode != 0 ? uid_t(uid) : uid_t(-1));
    }
    return true;
}

} // namespace

bool LoopbackListeners::ownedBy(quint16 port, uid_t user, const QString& folder)
{
    QList<uid_t> owners;
    const QDir tables(folder);
    const bool read4 = collectOwners(tables.filePath(QStringLiteral("tcp")), port, owners);
    const bool read6 = collectOwners(tables.filePath(QStringLiteral("tcp6")), port, owners);
    // Without the IPv4 table nothing can be told; a kernel without IPv6 has no tcp6.
    if (!read4 && !read6)
        return false;
    if (owners.isEmpty())
        return false;
    for (const uid_t owner : owners) {
        if (owner != user)
            return false;
    }
    return true;
}

bool LoopbackListeners::ownedByCurrentUser(quint16 port, const QString& folder)
{
    return ownedBy(port, ::geteuid(), folder);
}

} // namespace velmora
