// ctest-labels: remote
#include "PrompterCore/remote/RemoteClient.h"

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;

namespace {

// Upper bound in milliseconds for the waits below. QTest::qWaitFor returns as soon as its
// condition holds, so the full five seconds pass only when a test is about to fail.
constexpr int waitMs = 5000;

// A bare TCP server that records the bytes each connection sends.
class Receiver {
public:
    // No port is given to listen(), so the system picks a free one and peer() reads it back with
    // serverPort(). The server must therefore be listening before peer() is called.
    Receiver()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // More than one connection can be pending when the slot runs, so the loop takes them
            // until none is left.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                m_sockets.push_back(socket);
                m_bytes.emplace_back();
                // The handler keeps an index, not a reference, because m_bytes may reallocate when
                // a later connection is added. Both vectors grow together, so index 1 means the
                // second accepted connection in each.
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                    [this, socket, i = m_bytes.size() - 1] { m_bytes[i] += socket->readAll(); });
            }
        });
    }

    RemoteClient::Peer peer(const QString& name = QStringLiteral("Studio")) const
    {
        return { name, name, RemoteClient::Endpoint::forHost(QHostAddress::LocalHost, m_server.serverPort()) };
    }
    // Runs the event loop while waiting, which lets client and server progress on the same thread.
    // A size of 0 waits only until the connection has been accepted.
    bool waitForBytes(std::size_t connection, qsizetype size) const
    {
        return QTest::qWaitFor(
            [&] { return m_bytes.size() > connection && m_bytes[connection].size() >= size; }, waitMs);
    }
    const QByteArray& bytes(std::size_t connection) const { return m_bytes.at(connection); }
    QTcpSocket* socket(std::size_t connection) const { return m_sockets.at(connection); }

private:
    QTcpServer m_server;
    std::vector<QTcpSocket*> m_sockets;
    std::vector<QByteArray> m_bytes;
};

// What the client reported of each peer's connection, in order.
class StateLog {
public:
    explicit StateLog(RemoteClient& client)
    {
        QObject::connect(&client, &RemoteClient::connectionStateChanged,
            [this](const RemoteClient::Peer& peer, bool usable) { m_states[peer.name].push_back(usable); });
    }
    // Returns a copy, and an empty vector for a name that was never reported, so a test can poll
    // before the first report arrives.
    std::vector<bool> operator[](const QString& name) const { return m_states.value(name); }

private:
    QHash<QString, std::vector<bool>> m_states;
};

TEST(RemoteClientTest, SendsEachCommandAsOneLine)
{
    Receiver receiver;
    RemoteClient client;
    StateLog states(client);
    client.send(RemoteCommand::Toggle); // not connected: nothing

    client.connectToPeer(receiver.peer());
    client.send(RemoteCommand::Toggle); // queued until the connection is made
    // Seven bytes are "toggle" and its line feed. Had the send before connectToPeer() been kept,
    // the stream would hold the line twice.
    ASSERT_TRUE(receiver.waitForBytes(0, 7));
    EXPECT_EQ(receiver.bytes(0), QByteArray("toggle\n"));
    EXPECT_EQ(states[QStringLiteral("Studio")], std::vector<bool> { true });

    // The receiver keeps the whole stream of the connection, so the expected bytes start with the
    // line that has already arrived.
    QByteArray expected = "toggle\n";
    for (RemoteCommand command : allCases<RemoteCommand>()) {
        client.send(command);
        expected += rawValue(command).toUtf8() + '\n';
    }
    ASSERT_TRUE(receiver.waitForBytes(0, expected.size()));
    EXPECT_EQ(receiver.bytes(0), expected);
}

TEST(RemoteClientTest, AReplacedOrFailedConnectionReportsFalse)
{
    Receiver receiver;
    RemoteClient client;
    StateLog states(client);
    const QString first = QStringLiteral("First"), second = QStringLiteral("Second");
    client.connectToPeer(receiver.peer(first));
    // The first connection has to be usable before it is replaced; otherwise its log could not
    // start with true.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !states[first].empty(); }, waitMs));

    client.connectToPeer(receiver.peer(second));
    // Checked without running the event loop, so connectToPeer() itself must report the old peer's
    // loss before it returns.
    EXPECT_EQ(states[first], (std::vector<bool> { true, false }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !states[second].empty(); }, waitMs));
    EXPECT_EQ(states[second], std::vector<bool> { true });

    // The listener going away ends the connection.
    ASSERT_TRUE(receiver.waitForBytes(1, 0));
    // The client can be connected before the server has accepted, so the wait above guarantees
    // that index 1 exists. abort() then drops the connection at once.
    receiver.socket(1)->abort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return states[second].size() == 2; }, waitMs));
    EXPECT_FALSE(states[second].back());

    client.disconnectFromPeer();
    // The log is now true, false, false: disconnecting reports once more although the connection
    // had already ended, and does so before the call returns.
    EXPECT_EQ(states[second].size(), 3u);
    EXPECT_EQ(states[first].size(), 2u) << "a replaced connection reports nothing more";
    client.send(RemoteCommand::Faster); // nothing to send on
}

TEST(RemoteClientTest, AConnectionThatCannotBeMadeReportsFalse)
{
    // The port comes from a server that is destroyed at the end of the block, which leaves a port
    // number with no listener behind it.
    quint16 closedPort = 0;
    {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        closedPort = server.serverPort();
    }
    RemoteClient client;
    StateLog states(client);
    const QString gone = QStringLiteral("Gone");
    client.connectToPeer({ gone, gone, RemoteClient::Endpoint::forHost(QHostAddress::LocalHost, closedPort) });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !states[gone].empty(); }, waitMs));
    // A single false with no true before it: a failed attempt never counts as usable.
    EXPECT_EQ(states[gone], std::vector<bool> { false });
}

TEST(RemoteClientTest, PeersAreSortedByName)
{
    const QString type = QStringLiteral("_tindrel._tcp");
    // The input order Studio, Kök, Aula must become Aula, Kök, Studio. The id and the service name
    // of each peer both follow its name.
    const QList<RemoteClient::Peer> peers = RemoteClient::sortedPeers({
        { QStringLiteral("Studio"), type, QStringLiteral("local") },
        { QStringLiteral("Kök"), type, QStringLiteral("local") },
        { QStringLiteral("Aula"), type, QStringLiteral("local") },
    });
    QStringList names;
    for (const RemoteClient::Peer& peer : peers) {
        names.append(peer.name);
        EXPECT_EQ(peer.id, peer.name);
        EXPECT_EQ(peer.endpoint.service.name, peer.name);
    }
    EXPECT_EQ(names, (QStringList { QStringLiteral("Aula"), QStringLiteral("Kök"), QStringLiteral("Studio") }));
}

} // namespace
