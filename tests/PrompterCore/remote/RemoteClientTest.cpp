// ctest-labels: remote
#include "PrompterCore/remote/RemoteClient.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;

namespace {

constexpr int waitMs = 5000;

// A bare TCP server that records the bytes each connection sends.
class Receiver {
public:
    Receiver()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                m_sockets.push_back(socket);
                m_bytes.emplace_back();
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                    [this, socket, i = m_bytes.size() - 1] { m_bytes[i] += socket->readAll(); });
            }
        });
    }

    RemoteClient::Peer peer() const
    {
        return { QStringLiteral("Studio"), QStringLiteral("Studio"),
            RemoteClient::Endpoint::forHost(QHostAddress::LocalHost, m_server.serverPort()) };
    }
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

TEST(RemoteClientTest, SendsEachCommandAsOneLine)
{
    Receiver receiver;
    RemoteClient client;
    client.send(RemoteCommand::Toggle); // not connected: nothing

    std::vector<bool> states;
    client.connect(receiver.peer(), [&](bool usable) { states.push_back(usable); });
    client.send(RemoteCommand::Toggle); // queued until the connection is made
    ASSERT_TRUE(receiver.waitForBytes(0, 7));
    EXPECT_EQ(receiver.bytes(0), QByteArray("toggle\n"));
    EXPECT_EQ(states, std::vector<bool> { true });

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
    std::vector<bool> first;
    std::vector<bool> second;
    client.connect(receiver.peer(), [&](bool usable) { first.push_back(usable); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.empty(); }, waitMs));

    client.connect(receiver.peer(), [&](bool usable) { second.push_back(usable); });
    EXPECT_EQ(first, (std::vector<bool> { true, false }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second.empty(); }, waitMs));
    EXPECT_EQ(second, std::vector<bool> { true });

    // The listener going away ends the connection.
    ASSERT_TRUE(receiver.waitForBytes(1, 0));
    receiver.socket(1)->abort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.size() == 2; }, waitMs));
    EXPECT_FALSE(second.back());

    client.disconnect();
    EXPECT_EQ(second.size(), 3u);
    client.send(RemoteCommand::Faster); // nothing to send on
}

TEST(RemoteClientTest, AConnectionThatCannotBeMadeReportsFalse)
{
    quint16 closedPort = 0;
    {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        closedPort = server.serverPort();
    }
    RemoteClient client;
    std::vector<bool> states;
    client.connect({ QStringLiteral("Gone"), QStringLiteral("Gone"),
                       RemoteClient::Endpoint::forHost(QHostAddress::LocalHost, closedPort) },
        [&](bool usable) { states.push_back(usable); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !states.empty(); }, waitMs));
    EXPECT_EQ(states, std::vector<bool> { false });
}

TEST(RemoteClientTest, PeersAreSortedByName)
{
    const QString type = QStringLiteral("_tindrel._tcp");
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
