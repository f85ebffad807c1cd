// ctest-labels: hardening
#include "LoopbackPeer.h"
#include "PrompterCore/remote/RemoteLineServer.h"
#include "PrompterCore/remote/RemoteListener.h"

#include "platform/clock/VirtualClock.h"
#include "support/QtPrinters.h"
#include "support/Results.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro, Clang through __has_feature. Either way the
// flag set here leaves out the memory bound of the flood test.
#define VELMORA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_ASAN 1
#endif
#endif

using namespace velmora;
using namespace std::chrono_literals;

namespace {

constexpr int waitMs = test::remoteWaitMs;

// Loopback holds all of 127/8, so each address is a peer of its own.
const QHostAddress approvedPeer(QStringLiteral("127.0.0.2"));
const QHostAddress unapprovedPeer(QStringLiteral("127.0.0.3"));

// The second field of statm is the number of resident pages, so 5000 pages of 4096 bytes give
// 20,480,000 bytes. The result is 0 if the file cannot be read or has too few fields.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Takes a copy because sorting reorders it. With an even count the upper of the two middle values
// is returned: 1, 2, 3, 4 gives index 2, the value 3. An empty input gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A peer writing from a thread of its own with a plain blocking socket, as fast as it can.
class Flood {
public:
    // Sending starts during construction. The lambda holds its own copy of the block, so the
    // caller's array is not shared with the thread.
    Flood(quint16 port, const QByteArray& block, int blocks)
        : m_thread([this, port, block, blocks] { run(port, block, blocks); })
    {
    }
    // Waits for the thread, so leaving the scope of a Flood means that its socket has been closed
    // and its counters are final.
    ~Flood() { m_thread.join(); }
    bool done() const { return m_done; }
    qint64 sent() const { return m_sent; }

private:
    void run(quint16 port, const QByteArray& block, int blocks)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from {};
        from.sin_family = AF_INET;
        // Binding to this source address makes the listener see the flood as the unapproved peer.
        // The port stays 0, so the system chooses one.
        from.sin_addr.s_addr = htonl(unapprovedPeer.toIPv4Address());
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0
            && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            for (int i = 0; i < blocks; ++i) {
                // send() may take only part of the block, so the inner loop goes on from where it
                // stopped until the block is out.
                for (qsizetype at = 0; at < block.size();) {
                    // MSG_NOSIGNAL turns a write to a closed connection into an error return;
                    // without it SIGPIPE would end the test process.
                    const ssize_t n = ::send(fd, block.constData() + at, size_t(block.size() - at), MSG_NOSIGNAL);
                    if (n <= 0) {
                        // The break leaves only the inner loop, so raising i to the limit ends the
                        // outer one too.
                        i = blocks;
                        break;
                    }
                    at += n;
                    m_sent += n;
                }
            }
        }
        ::close(fd);
        // Set on every path, also when bind or connect failed, so a test polling done() cannot
        // loop forever. The shortfall then shows in sent().
        m_done = true;
    }

    std::atomic<bool> m_done { false };
    std::atomic<qint64> m_sent { 0 };
    // Declared last because members are initialised in this order: the thread may use both atomics
    // as soon as it starts.
    std::thread m_thread;
};

// Time is split in two here. Timeouts and rates follow the virtual clock and move only when a test
// advances it, while socket traffic needs real time and a running event loop. Hence the mix of
// clock.advance() and qWait calls in the tests.
class RemoteListenerAbuseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No DNS-SD daemon can be reached: the listener serves without advertising.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.file(QStringLiteral("no-bus")).toUtf8());
        listener.setListenAddress(QHostAddress::LocalHost);
        // The approved peer is approved at once; every other question stays open.
        listener.setApprovalHandler([this](const QHostAddress& peer, RemoteListener::ApprovalReply reply) {
            if (peer == approvedPeer)
                reply(true);
            else
                openQuestions.push_back(std::move(reply));
        });
        QObject::connect(
            &listener, &RemoteListener::commandReceived, [this](RemoteCommand c) { received.push_back(c); });
        ASSERT_EQ(failureOf(listener.start(QStringLiteral("Studio"))), std::nullopt);
        // The remote has been approved before the abuse begins.
        auto first = connectFrom(approvedPeer);
        // The approval belongs to the address and outlives this connection, so later connections
        // from approvedPeer can use the reserved slots straight away. Closing it and waiting for a
        // count of 0 lets each test count from zero.
        ASSERT_TRUE(QTest::qWaitFor([&] { return listener.isApproved(approvedPeer); }, waitMs));
        first->disconnectFromHost();
        ASSERT_TRUE(waitForConnections(0));
    }

    std::unique_ptr<QTcpSocket> connectFrom(const QHostAddress& peer, bool wait = true)
    {
        return test::connectPeer(listener, peer, wait);
    }
    static void send(QTcpSocket& socket, const QByteArray& bytes) { test::sendBytes(socket, bytes); }
    bool waitForCommands(std::size_t count)
    {
        return QTest::qWaitFor([&] { return received.size() >= count; }, waitMs);
    }
    bool waitForConnections(int count) { return test::waitForConnectionCount(listener, count); }
    static bool waitForClosed(QTcpSocket& socket) { return test::waitForClosed(socket); }
    // Reports what this end knows. A close by the listener shows only after the event loop has
    // run, so tests wait briefly before relying on it.
    static bool isOpen(const QTcpSocket& socket) { return socket.state() == QAbstractSocket::ConnectedState; }

    // Milliseconds from writing a command on `socket` until the listener signals it here.
    double roundTrip(QTcpSocket& socket)
    {
        const std::size_t before = received.size();
        QEventLoop loop;
        // Connected before the write so the signal cannot be missed. If nothing arrives, the timer
        // ends the loop and the count check below fails instead of the test hanging.
        const auto arrived = QObject::connect(&listener, &RemoteListener::commandReceived, &loop, &QEventLoop::quit);
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        socket.write("toggle\n");
        socket.flush();
        loop.exec();
        QObject::disconnect(arrived);
        EXPECT_EQ(received.size(), before + 1);
        return double(timer.nsecsElapsed()) / 1e6;
    }

    test::TempDir dir;
    VirtualClock clock;
    // Must stay below clock, which is passed to its constructor and so has to be initialised
    // first.
    RemoteListener listener { clock };
    std::vector<RemoteCommand> received;
    std::vector<RemoteListener::ApprovalReply> openQuestions;
};

} // namespace

TEST_F(RemoteListenerAbuseTest, OneByteASecondIsClosedOnTimeWhileAnApprovedRemoteIsServed)
{
    listener.setUnapprovedConnectionTimeout(30s);
    // With eight connections in all and two reserved, six are left for peers that are not
    // approved.
    const int unapprovedSlots = RemoteLineServer::maxConnections - RemoteLineServer::reservedForApproved;
    std::vector<std::unique_ptr<QTcpSocket>> trickles;
    for (int i = 0; i < unapprovedSlots; ++i)
        trickles.push_back(connectFrom(unapprovedPeer));
    ASSERT_TRUE(waitForConnections(unapprovedSlots));
    auto oneTooMany = connectFrom(unapprovedPeer);
    EXPECT_TRUE(waitForClosed(*oneTooMany)) << "peers that are not approved never take the last slots";

    std::unique_ptr<QTcpSocket> remote;
    // Runs for seconds 1 to 29, one short of the timeout. The bytes sent contain no line feed, so
    // no trickle ever completes a line.
    for (int second = 1; second < 30; ++second) {
        clock.advance(1s);
        for (auto& trickle : trickles)
            send(*trickle, "f");
        // The remote arrives while every unapproved slot is taken, so it can be served only from
        // the reserved ones.
        if (second == 10) {
            remote = connectFrom(approvedPeer);
            send(*remote, "toggle\n");
            ASSERT_TRUE(waitForCommands(1));
        }
    }
    // Real time for any early close to reach these sockets; without it the check could pass merely
    // because the news had not arrived.
    QTest::qWait(50);
    for (auto& trickle : trickles)
        EXPECT_TRUE(isOpen(*trickle)) << "still open at 29 s";

    // This is the thirtieth second. The trickles close although each sent a byte a second ago, so
    // the timeout runs from opening and not from the last activity.
    clock.advance(1s);
    for (auto& trickle : trickles)
        EXPECT_TRUE(waitForClosed(*trickle)) << "closed 30 s after opening, however busy";
    EXPECT_TRUE(waitForConnections(1));
    send(*remote, "back\n");
    ASSERT_TRUE(waitForCommands(2));
    EXPECT_EQ(received, (std::vector { RemoteCommand::Toggle, RemoteCommand::Back }));
    EXPECT_EQ(openQuestions.size(), 1u) << "one question for the peer, however many connections";
}

TEST_F(RemoteListenerAbuseTest, AHundredConnectionsAtOnceLeaveRoomForAnApprovedRemote)
{
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    // These connections are not waited for one by one, so the listener meets them as a crowd.
    for (int i = 0; i < 100; ++i)
        crowd.push_back(connectFrom(unapprovedPeer, false));
    const int unapprovedSlots = RemoteLineServer::maxConnections - RemoteLineServer::reservedForApproved;
    const auto settled = [&] {
        // Both halves are needed: the listener may already count six while other sockets are still
        // being turned away. Of 100 sockets, 94 must end up closed.
        const auto closed = std::count_if(
            crowd.begin(), crowd.end(), [](const auto& s) { return s->state() == QAbstractSocket::UnconnectedState; });
        return closed == 100 - unapprovedSlots && listener.connectionCount() == unapprovedSlots;
    };
    ASSERT_TRUE(QTest::qWaitFor(settled, 30000)) << listener.connectionCount() << " connections";

    auto remote = connectFrom(approvedPeer);
    send(*remote, "forward\n");
    ASSERT_TRUE(waitForCommands(1));
    EXPECT_EQ(received, std::vector { RemoteCommand::Forward });
    EXPECT_EQ(listener.connectionCount(), unapprovedSlots + 1);
}

TEST_F(RemoteListenerAbuseTest, ALineOverTheLimitClosesTheConnectionHoweverItsBytesAreSplit)
{
    const struct {
        qsizetype lineBytes; // before the line feed
        bool kept;
    } cases[] = { { RemoteLineServer::maxLineBytes, true }, { RemoteLineServer::maxLineBytes + 1, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lineBytes);
        // Each case opens a new connection but shares this log, so the first case's command must
        // not count for the second.
        received.clear();
        auto remote = connectFrom(approvedPeer);
        // A command padded with white space, which a shorter line would have carried.
        const QByteArray line = QByteArray(c.lineBytes - 6, ' ') + "faster\n";
        // For a limit of 1024 the line is 1018 spaces, six letters and the line feed, 1025 bytes
        // in eleven pieces. The longer case has one more space and passes the limit only in its
        // last piece, so the count must carry over between reads.
        for (qsizetype at = 0; at < line.size(); at += 100) {
            send(*remote, line.mid(at, 100));
            QTest::qWait(2); // let the listener read each piece on its own
        }
        if (c.kept) {
            ASSERT_TRUE(waitForCommands(1));
            EXPECT_TRUE(isOpen(*remote));
        } else {
            EXPECT_TRUE(waitForClosed(*remote));
            // Leaves time for a command that was queued before the close to show up, which would
            // be a failure.
            QTest::qWait(50);
            EXPECT_TRUE(received.empty());
        }
    }
}

TEST_F(RemoteListenerAbuseTest, AFloodFromAnUnapprovedPeerNeitherDelaysAnApprovedRemoteNorGrowsMemory)
{
    // The loop below advances the clock a second per round trip, so a short timeout would close
    // the flooding connection before it had sent everything.
    listener.setUnapprovedConnectionTimeout(24h);
    auto remote = connectFrom(approvedPeer);
    roundTrip(*remote); // the first one includes the approval
    std::vector<double> calm;
    for (int i = 0; i < 15; ++i) {
        clock.advance(1s); // keeps the remote within its rate
        calm.push_back(roundTrip(*remote));
    }

    // 16 MiB of "faster" lines in blocks of 64 KiB.
    constexpr int linesPerBlock = 65536 / 7;
    // 65536 / 7 gives 9362 whole lines, or 65,534 bytes a block. 256 blocks make 2,396,672 lines,
    // and as no block ends inside a line the dropped ones can be compared exactly.
    constexpr int blocks = 256;
    QByteArray block;
    for (int i = 0; i < linesPerBlock; ++i)
        block += "faster\n";
    const qint64 memoryBefore = residentBytes();
    qint64 memoryPeak = memoryBefore;
    std::vector<double> flooded;
    std::size_t trips = 0;
    {
        Flood flood(listener.port(), block, blocks);
        while (!flood.done()) {
            clock.advance(1s);
            const double delay = roundTrip(*remote);
            ++trips;
            // A trip during which the flood ended is not a clean sample, so it is left out of the
            // median. It still counts in trips, because its command was received.
            if (!flood.done())
                flooded.push_back(delay);
            // Sampled after each trip because memory could grow during the flood and be released
            // before the end.
            memoryPeak = std::max(memoryPeak, residentBytes());
            QTest::qWait(5);
        }
        // Every byte was taken, so the listener kept reading and did not cut the peer off.
        EXPECT_EQ(flood.sent(), qint64(blocks) * block.size());
    }
    const quint64 floodLines = quint64(blocks) * linesPerBlock;
    // The sender can finish while bytes still wait in socket buffers, so the line count needs a
    // wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.unapprovedLineCount() == floodLines; }, 60000))
        << listener.unapprovedLineCount() << " of " << floodLines << " lines seen";
    memoryPeak = std::max(memoryPeak, residentBytes());

    const double calmMs = median(calm);
    const double floodedMs = median(flooded);
    const double growthMiB = double(memoryPeak - memoryBefore) / (1024.0 * 1024.0);
    std::printf("[ figures  ] round trip %.2f ms calm, %.2f ms under the flood (median of %zu); memory grew "
                "%.2f MiB for %llu dropped lines\n",
        calmMs, floodedMs, flooded.size(), growthMiB, static_cast<unsigned long long>(floodLines));

    // If the flood ended within the first trip there would be no sample, and a median of 0 would
    // pass the next check without proving anything.
    ASSERT_FALSE(flooded.empty());
    // About 33.3 ms, the margin allowed on top of the calm median.
    constexpr double twoFramesMs = 2 * 1000.0 / 60;
    EXPECT_LE(floodedMs, calmMs + twoFramesMs);
    // One warm-up trip, the 15 calm ones and those made during the flood. As they all send
    // "toggle", a single Faster would reveal a leaked flood line.
    EXPECT_EQ(received.size(), 1 + calm.size() + trips);
    EXPECT_TRUE(std::all_of(received.begin(), received.end(), [](RemoteCommand c) {
        return c == RemoteCommand::Toggle;
    })) << "no line of the flood reached this thread";
#ifndef VELMORA_ASAN
    // The sanitizer holds back freed memory and adds its own, so resident size says little about
    // the listener in such a build.
    EXPECT_LT(growthMiB, 4.0);
#endif
}

TEST_F(RemoteListenerAbuseTest, TheCommandsOfOneConnectionAreRateLimited)
{
    auto remote = connectFrom(approvedPeer);
    QByteArray burst;
    for (int i = 0; i < 50; ++i)
        burst += "faster\n";
    send(*remote, burst);
    // The accepted commands come first, queued to this thread before the refused ones are counted.
    const auto settled = [&](quint64 limited, std::size_t accepted) {
        return QTest::qWaitFor(
            [&] { return listener.rateLimitedCount() == limited && received.size() >= accepted; }, waitMs);
    };
    ASSERT_TRUE(settled(30, RemoteLineServer::commandsPerSecond));
    EXPECT_EQ(received.size(), std::size_t(RemoteLineServer::commandsPerSecond));

    // One second restores the full allowance. Both counters run on, so the second burst takes them
    // to 60 refused and 40 accepted.
    clock.advance(1s);
    send(*remote, burst);
    ASSERT_TRUE(settled(60, 2 * RemoteLineServer::commandsPerSecond));
    EXPECT_EQ(received.size(), std::size_t(2 * RemoteLineServer::commandsPerSecond));
    EXPECT_TRUE(isOpen(*remote)) << "a fast remote is slowed down, not cut off";
}
