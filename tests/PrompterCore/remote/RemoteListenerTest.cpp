// ctest-labels: remote
#include "PrompterCore/remote/RemoteListener.h"
#include "LoopbackPeer.h"

#include "platform/clock/VirtualClock.h"
#include "support/QtPrinters.h"
#include "support/Results.h"
#include "support/TempDir.h"

#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;

namespace velmora {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// RemoteCommand. Failed comparisons then print command names instead of raw values.
void PrintTo(RemoteCommand command, std::ostream* os)
{
    *os << rawValue(command).toStdString();
}
} // namespace velmora

namespace {

using Commands = std::vector<RemoteCommand>;
constexpr int waitMs = 5000;

const QHostAddress otherPeer(QStringLiteral("127.0.0.2"));

// SetUp() leaves the listener stopped, so that a test can first choose who answers approval
// questions and then call start(). Timeouts follow the virtual clock; waits for sockets use real
// time.
class RemoteListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No DNS-SD daemon can be reached: advertising fails and must not stop the listener.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.file(QStringLiteral("no-bus")).toUtf8());
        listener.setListenAddress(QHostAddress::LocalHost);
        listener.setUnapprovedConnectionTimeout(30s);
        QObject::connect(
            &listener, &RemoteListener::commandReceived, [this](RemoteCommand c) { received.push_back(c); });
    }

    void approveEveryone()
    {
        // Answers inside the handler call itself, so the listener has to accept a reply before the
        // handler has returned.
        listener.setApprovalHandler([](const QHostAddress&, RemoteListener::ApprovalReply reply) { reply(true); });
    }

    // Keeps every question so the test answers it when it likes.
    void askTheTest()
    {
        listener.setApprovalHandler([this](const QHostAddress& peer, RemoteListener::ApprovalReply reply) {
            // The reply is moved into the list and may be called long after the handler returned,
            // or more than once.
            questions.push_back({ peer, std::move(reply) });
        });
    }

    void start() { ASSERT_EQ(failureOf(listener.start(QStringLiteral("Studio"))), std::nullopt); }

    std::unique_ptr<QTcpSocket> connectClient(const QHostAddress& from = QHostAddress::LocalHost)
    {
        return test::connectPeer(listener, from);
    }
    static void send(QTcpSocket& socket, const QByteArray& bytes) { test::sendBytes(socket, bytes); }
    bool waitForCommands(std::size_t count)
    {
        return QTest::qWaitFor([&] { return received.size() >= count; }, waitMs);
    }
    bool waitForConnections(int count) { return test::waitForConnectionCount(listener, count); }
    // Lines of peers that are not approved, dropped on the listener's thread.
    bool waitForDropped(quint64 count)
    {
        // The count covers the whole life of the listener and is compared for equality, so tests
        // pass running totals: 2, then 3 after one more line.
        return QTest::qWaitFor([&] { return listener.unapprovedLineCount() == count; }, waitMs);
    }
    static bool waitForClosed(QTcpSocket& socket) { return test::waitForClosed(socket); }

    struct Question {
        QHostAddress peer;
        RemoteListener::ApprovalReply reply;
    };

    test::TempDir dir;
    VirtualClock clock;
    // Built with clock, so it must be declared after it.
    RemoteListener listener { clock };
    Commands received;
    std::vector<Question> questions;
};

TEST_F(RemoteListenerTest, LinesBecomeCommandsAndEverythingElseIsSkipped)
{
    using Step = std::pair<QByteArray, Commands>; // a packet and the commands it completes
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Each step lists only the commands its own packet completes: "bigger\nforw" yields Bigger,
    // and "ard\n" then completes Forward. A line with invalid UTF-8 or a leading byte-order mark
    // yields nothing, but the lines after it still count.
    const std::vector<Case> cases {
        { "one line", { { "toggle\n", { RemoteCommand::Toggle } } } },
        { "white space and CR LF", { { "  faster\r\n", { RemoteCommand::Faster } } } },
        { "two lines in one packet", { { "bigger\nsmaller\n", { RemoteCommand::Bigger, RemoteCommand::Smaller } } } },
        { "line split over packets",
            { { "bigger\nforw", { RemoteCommand::Bigger } }, { "ard\n", { RemoteCommand::Forward } } } },
        { "empty and blank lines", { { "\n   \n\r\n\t\nback\n", { RemoteCommand::Back } } } },
        { "unknown lines", { { "Toggle\ntoggle now\nplay\nrestart\n", { RemoteCommand::Restart } } } },
        { "invalid UTF-8",
            { { "\xff\xfe\n", {} }, { "toggle\xc3\n", {} }, { "slower\n", { RemoteCommand::Slower } } } },
        { "byte-order mark", { { "\xef\xbb\xbftoggle\nback\n", { RemoteCommand::Back } } } },
    };
    approveEveryone();
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        auto client = connectClient();
        Commands expected;
        for (const auto& [packet, commands] : c.steps) {
            send(*client, packet);
            expected.insert(expected.end(), commands.begin(), commands.end());
            // Waiting here keeps the packets of a step apart. The result is not checked, since a
            // missing command also fails the final comparison.
            waitForCommands(expected.size());
        }
        // A last command shows that the connection is still open and nothing else arrived.
        send(*client, "toggle\n");
        // Lines of one connection are handled in order, so once this command is in, anything
        // wrongly accepted earlier is in the list too and breaks the equality.
        expected.push_back(RemoteCommand::Toggle);
        ASSERT_TRUE(waitForCommands(expected.size()));
        EXPECT_EQ(received, expected);
    }
}

TEST_F(RemoteListenerTest, AnUnfinishedLineOfMoreThan1024BytesClosesTheConnection)
{
    approveEveryone();
    start();

    auto kept = connectClient();
    // Exactly at the limit and still without a line feed. The next packet ends this line, which is
    // no command and is skipped, and "faster" is read normally.
    send(*kept, QByteArray(1024, 'a'));
    send(*kept, "\nfaster\n");
    ASSERT_TRUE(waitForCommands(1));
    EXPECT_EQ(received, Commands { RemoteCommand::Faster });

    auto closed = connectClient();
    ASSERT_TRUE(waitForConnections(2));
    // One byte over the limit closes the connection although no line feed has come, so an endless
    // line cannot pile up in the buffer.
    send(*closed, QByteArray(1025, 'a'));
    EXPECT_TRUE(waitForClosed(*closed));
    EXPECT_TRUE(waitForConnections(1));
    EXPECT_EQ(kept->state(), QAbstractSocket::ConnectedState);
}

TEST_F(RemoteListenerTest, AtMostEightConnectionsAreOpenAtATime)
{
    approveEveryone();
    start();
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    // Until its approval is known, a peer is one that is not approved and finds six slots.
    clients.push_back(connectClient());
    // Without this wait the following connections could arrive while the peer still counts as
    // unapproved, and those beyond the sixth would be closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.isApproved(QHostAddress::LocalHost); }, waitMs));
    for (int i = 1; i < 8; ++i)
        clients.push_back(connectClient());
    ASSERT_TRUE(waitForConnections(8));

    // The TCP connection itself succeeds before the listener closes it, so the refusal shows as a
    // close and not as a failed connect.
    auto ninth = connectClient();
    EXPECT_TRUE(waitForClosed(*ninth));
    EXPECT_EQ(listener.connectionCount(), 8);

    // A peer that closes its side frees its slot.
    clients.front()->disconnectFromHost();
    // The slot is free only once the listener has noticed the close; connecting earlier could meet
    // a full house.
    ASSERT_TRUE(waitForConnections(7));
    auto next = connectClient();
    ASSERT_TRUE(waitForConnections(8));
    send(*next, "restart\n");
    ASSERT_TRUE(waitForCommands(1));
    EXPECT_EQ(received, Commands { RemoteCommand::Restart });
}

TEST_F(RemoteListenerTest, AnUnapprovedPeerIsAskedOnceAndItsCommandsAreDropped)
{
    askTheTest();
    start();

    auto first = connectClient();
    auto second = connectClient();
    ASSERT_TRUE(waitForConnections(2));
    ASSERT_EQ(questions.size(), 1u); // one question per peer address, however many connections
    EXPECT_EQ(questions[0].peer, QHostAddress(QHostAddress::LocalHost));

    send(*first, "faster\n");
    send(*second, "faster\n");
    // Both lines must be dropped before the answer is given. A line read after the approval would
    // count as a command and upset the comparison below.
    ASSERT_TRUE(waitForDropped(2));
    EXPECT_TRUE(received.empty());

    // One answer covers the connections already open from this address, so second needs no
    // reconnect. The lines dropped before are not replayed: only Slower arrives.
    questions[0].reply(true);
    questions[0].reply(false); // only the first answer counts
    send(*second, "slower\n");
    ASSERT_TRUE(waitForCommands(1));
    EXPECT_EQ(received, Commands { RemoteCommand::Slower });

    // Another address is another peer.
    auto other = connectClient(otherPeer);
    ASSERT_TRUE(waitForConnections(3));
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1].peer, otherPeer);
    send(*other, "toggle\n");
    ASSERT_TRUE(waitForDropped(3));

    // The approval outlives a restart of the listener.
    listener.stop();
    // Stopping closes even approved connections, so the client has to connect again to use its
    // approval.
    EXPECT_TRUE(waitForClosed(*first));
    start();
    auto again = connectClient();
    ASSERT_TRUE(waitForConnections(1));
    send(*again, "bigger\n");
    // The log was not cleared, so the second command overall is the one sent after the restart.
    ASSERT_TRUE(waitForCommands(2));
    EXPECT_EQ(received, (Commands { RemoteCommand::Slower, RemoteCommand::Bigger }));
    EXPECT_EQ(questions.size(), 2u);
}

TEST_F(RemoteListenerTest, ARefusedPeerIsDisconnectedAndNotAskedAgain)
{
    askTheTest();
    start();
    auto refused = connectClient(otherPeer);
    auto approved = connectClient();
    ASSERT_TRUE(waitForConnections(2));
    ASSERT_EQ(questions.size(), 2u);
    // Answers true for the local host and false for otherPeer, so one refusal and one approval are
    // pending together and must not affect each other.
    for (Question& question : questions)
        question.reply(question.peer != otherPeer);

    EXPECT_TRUE(waitForClosed(*refused));
    EXPECT_EQ(listener.connectionCount(), 1);
    auto retry = connectClient(otherPeer);
    // The refusal is remembered for the address: a new connection is closed without a further
    // question.
    EXPECT_TRUE(waitForClosed(*retry));
    EXPECT_EQ(questions.size(), 2u);

    send(*approved, "smaller\n");
    ASSERT_TRUE(waitForCommands(1));
    EXPECT_EQ(received, Commands { RemoteCommand::Smaller });
}

TEST_F(RemoteListenerTest, AnUnapprovedConnectionIsClosedTheTimeoutAfterItOpened)
{
    askTheTest();
    start();

    auto waiting = connectClient();
    ASSERT_TRUE(waitForConnections(1));
    clock.advance(20s);
    send(*waiting, "toggle\n"); // activity does not keep it open
    // Makes sure the listener has seen the activity before time moves on; otherwise the test would
    // not show that activity leaves the deadline alone.
    ASSERT_TRUE(waitForDropped(1));
    clock.advance(9s);
    // 20 s and 9 s make 29 s, so the connection is still open. The next second reaches the 30 s
    // timeout, and the count drops without running the event loop.
    EXPECT_EQ(listener.connectionCount(), 1);
    clock.advance(1s);
    EXPECT_EQ(listener.connectionCount(), 0);
    EXPECT_TRUE(waitForClosed(*waiting));

    // An approved connection may stay open for as long as it likes.
    auto approved = connectClient();
    ASSERT_TRUE(waitForConnections(1));
    // The question outlived the connection that raised it. Answering it now approves the new
    // connection from the same address.
    ASSERT_EQ(questions.size(), 1u); // the peer is still being asked
    questions[0].reply(true);
    // Far beyond the 30 s timeout, which the approval must have lifted from a connection that was
    // opened before it.
    clock.advance(24h);
    EXPECT_EQ(listener.connectionCount(), 1);
    send(*approved, "back\n");
    ASSERT_TRUE(waitForCommands(1));
    EXPECT_EQ(received, Commands { RemoteCommand::Back });
}

TEST_F(RemoteListenerTest, APeerThatSendsAndClosesBeforeItIsSeenIsStillHeard)
{
    approveEveryone();
    start();
    auto client = connectClient();
    // Qt sends pending data before it closes, so the line and the end of the stream can reach the
    // listener together. It must read what is left before it drops the connection.
    client->write("restart\n");
    client->disconnectFromHost();
    ASSERT_TRUE(waitForCommands(1));
    EXPECT_EQ(received, Commands { RemoteCommand::Restart });
    EXPECT_TRUE(waitForConnections(0));
}

TEST_F(RemoteListenerTest, StopClosesEveryConnection)
{
    approveEveryone();
    start();
    auto client = connectClient();
    ASSERT_TRUE(waitForConnections(1));
    listener.stop();
    EXPECT_FALSE(listener.isListening());
    // Read right after stop(), so the connections must be gone when the call returns. The client
    // learns of it only once the event loop runs.
    EXPECT_EQ(listener.connectionCount(), 0);
    EXPECT_TRUE(waitForClosed(*client));
}

TEST_F(RemoteListenerTest, StartFailsWhenNoSocketCanBeOpened)
{
    listener.setListenAddress(QHostAddress(QStringLiteral("192.0.2.1"))); // an address of no interface here
    const Result<void> started = listener.start(QStringLiteral("Studio"));
    ASSERT_FALSE(started);
    // The failure carries a kind to branch on and a text for people; the listener stays stopped
    // and reports port 0.
    EXPECT_EQ(started.failure().kind, CommonFailure::Io);
    EXPECT_FALSE(started.detail().isEmpty());
    EXPECT_FALSE(listener.isListening());
    EXPECT_EQ(listener.port(), 0);
}

} // namespace
