// ctest-labels: prompter
#include "PrompterFixture.h"

#include "PrompterCore/remote/RemoteListener.h"

#include <QTcpSocket>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// Sends a real command over a loopback socket and follows it through the listener, the approval
// handler and the model to the stored settings. The handler and the command connection are in
// place before the listener starts. Sockets run in real time, unlike the fixture's clock, so each
// wait has this upper bound in milliseconds.
constexpr int waitMs = 5000;

class PrompterRemoteControlTest : public PrompterFixture {
protected:
    void SetUp() override
    {
        // No DNS-SD daemon is reached: the listener serves without advertising.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.file(QStringLiteral("no-bus")).toUtf8());
        listener.setListenAddress(QHostAddress::LocalHost);
    }

    RemoteListener listener { clock };
};

} // namespace

TEST_F(PrompterRemoteControlTest, FasterFromAnApprovedPeerRaisesThePaceAndStoresIt)
{
    auto model = make(makeScript(20));
    model->setMode(PromptMode::Wpm);
    QList<QHostAddress> asked;
    listener.setApprovalHandler([&](const QHostAddress& peer, RemoteListener::ApprovalReply reply) {
        asked << peer;
        reply(true);
    });
    QObject::connect(&listener, &RemoteListener::commandReceived, model.get(),
        [&](RemoteCommand command) { model->handleRemote(command); });
    const Result<void> started = listener.start(QStringLiteral("Studio"));
    ASSERT_TRUE(started) << started.detail().toStdString();

    QTcpSocket remote;
    remote.connectToHost(QHostAddress::LocalHost, listener.port());
    ASSERT_TRUE(remote.waitForConnected(waitMs));
    remote.write("faster\n");
    ASSERT_TRUE(remote.waitForBytesWritten(waitMs));
    // Runs the event loop while waiting, which the listener needs to accept the peer and read its
    // line. One step takes the pace from 140 to 150.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->wpm() == 150; }, waitMs)) << model->wpm();

    EXPECT_EQ(asked.size(), 1);
    // The whole record is compared, so the mode set earlier must survive the pace being written.
    EXPECT_EQ(storedRecord("prompterPlayback.v1"),
        (QJsonObject { { QStringLiteral("mode"), QStringLiteral("wpm") }, { QStringLiteral("wpm"), 150 } }));
    EXPECT_EQ(make(makeScript(3))->wpm(), 150) << "the next prompter opens at the new pace";
    listener.stop();
}
