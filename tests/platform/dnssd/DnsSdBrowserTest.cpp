// ctest-labels: remote-dnssd
#include "PrompterCore/remote/RemoteClient.h"
#include "PrompterCore/remote/RemoteListener.h"
#include "PrompterCore/remote/RemoteTransport.h"
#include "platform/clock/VirtualClock.h"
#include "platform/dnssd/DnsSdAdvertiser.h"

#include "AvahiSandbox.h"
#include "support/MissingService.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;

namespace {

// Runs a remote client against a real listener over a private Avahi daemon. Browsing must report
// the listener and a second service, a command must reach the listener through its advertised
// name, and stopping and restarting it must show up in later reports. The sandbox has to start
// before anything else touches D-Bus. Each peer report is kept, so the test can wait on the latest
// one and still check the order of those before it.
constexpr int waitMs = 10000;

QStringList namesOf(const QList<RemoteClient::Peer>& peers)
{
    QStringList names;
    for (const RemoteClient::Peer& peer : peers)
        names.append(peer.name);
    return names;
}

// A listener is found by browsing, reported among the others in name order, reached through its
// advertised name, and advertised again after a restart.
TEST(DnsSdBrowserTest, AClientFindsTheListenersAndReachesOne)
{
    test::AvahiSandbox sandbox;
    if (!sandbox.start())
        VELMORA_SKIP_WITHOUT_SERVICE("no private Avahi daemon: " + sandbox.failure().toStdString());

    VirtualClock clock;
    RemoteListener listener(clock);
    listener.setListenAddress(QHostAddress::LocalHost);
    // Approves each client at once, since nobody is there to answer.
    listener.setApprovalHandler([](const QHostAddress&, RemoteListener::ApprovalReply reply) { reply(true); });
    QSignalSpy advertised(&listener, &RemoteListener::advertised);
    std::vector<RemoteCommand> received;
    QObject::connect(&listener, &RemoteListener::commandReceived, [&](RemoteCommand c) { received.push_back(c); });
    ASSERT_TRUE(listener.start(QStringLiteral("Studio")));
    ASSERT_TRUE(advertised.wait(waitMs));

    DnsSdAdvertiser kitchen;
    QSignalSpy kitchenRegistered(&kitchen, &DnsSdAdvertiser::registered);
    // A plain advertiser with no listener behind it; its name sorts before Studio and carries a
    // non-ASCII letter through the browse.
    ASSERT_TRUE(kitchen.advertise(QStringLiteral("Kök"), QString::fromLatin1(tindrelBonjourType), 40003));
    ASSERT_TRUE(kitchenRegistered.wait(waitMs));

    RemoteClient client;
    std::vector<QList<RemoteClient::Peer>> reports;
    QObject::connect(&client, &RemoteClient::peersChanged,
        [&](const QList<RemoteClient::Peer>& peers) { reports.push_back(peers); });
    client.startBrowsing();
    const QStringList both { QStringLiteral("Kök"), QStringLiteral("Studio") };
    // Services may turn up one at a time, so the wait is for the latest report to hold both; the
    // empty check guards back().
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.empty() && namesOf(reports.back()) == both; }, waitMs));
    for (const auto& report : reports) {
        QStringList names = namesOf(report);
        QStringList sorted = names;
        sorted.sort();
        EXPECT_EQ(names, sorted);
    }

    // Index 1 is Studio because the latest report was just matched against the sorted pair. It is
    // a copy, as later reports can reallocate the vector.
    const RemoteClient::Peer studio = reports.back().at(1);
    std::vector<bool> states;
    // Records true only for Studio becoming usable; a lost connection or another peer would add
    // false and fail the comparison below.
    QObject::connect(&client, &RemoteClient::connectionStateChanged,
        [&](const RemoteClient::Peer& peer, bool usable) { states.push_back(peer == studio && usable); });
    client.connectToPeer(studio);
    // Sent without waiting for the connection, so the client has to hold the command until it can
    // be delivered.
    client.send(RemoteCommand::Toggle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, waitMs));
    EXPECT_EQ(states, std::vector<bool> { true });
    EXPECT_EQ(received, std::vector<RemoteCommand> { RemoteCommand::Toggle });

    listener.stop();
    const QStringList kitchenOnly { QStringLiteral("Kök") };
    // The separate advertiser is untouched by the stop, so only Studio may vanish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return namesOf(reports.back()) == kitchenOnly; }, waitMs));
    ASSERT_TRUE(listener.start(QStringLiteral("Studio")));
    // The name must come back exactly as it was, without a number added.
    ASSERT_TRUE(QTest::qWaitFor([&] { return namesOf(reports.back()) == both; }, waitMs));
}

} // namespace
