/*
 * Opens client sockets against a listener, sends bytes to it and polls until a connection closes
 * or the listener's count matches, each wait bounded by the same limit.
 */
#pragma once

#include "PrompterCore/remote/RemoteListener.h"

#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Clients of a remote listener on loopback. Loopback holds all of 127/8, so each address is a
// peer of its own.
namespace velmora::test {

constexpr int remoteWaitMs = 10000;

// Binding first fixes the address the listener sees; without waiting, the socket is returned while
// possibly still connecting.
inline std::unique_ptr<QTcpSocket> connectPeer(
    const RemoteListener& listener, const QHostAddress& from = QHostAddress::LocalHost, bool wait = true)
{
    auto socket = std::make_unique<QTcpSocket>();
    EXPECT_TRUE(socket->bind(from));
    socket->connectToHost(QHostAddress::LocalHost, listener.port());
    if (wait) {
        EXPECT_TRUE(socket->waitForConnected(remoteWaitMs));
    }
    return socket;
}

inline void sendBytes(QTcpSocket& socket, const QByteArray& bytes)
{
    socket.write(bytes);
    EXPECT_TRUE(socket.waitForBytesWritten(remoteWaitMs));
}

inline bool waitForClosed(QTcpSocket& socket)
{
    // Polling this way keeps events running, so a listener on the same thread can act.
    return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, remoteWaitMs);
}

inline bool waitForConnectionCount(const RemoteListener& listener, int count)
{
    return QTest::qWaitFor([&] { return listener.connectionCount() == count; }, remoteWaitMs);
}

} // namespace velmora::test
