// ctest-labels: shell
#include "app/shell/InstanceChannel.h"

#include "platform/clock/VirtualClock.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Tests the socket of a running instance from both sides: a real child process hands URLs over,
// and sockets of this process send forged or unfinished messages. The test program plays the later
// start itself: when this variable is set, an extra test is registered during static
// initialisation and the child's filter selects it. The fixture listens before each test and
// records the activated and refused signals. The channel answers from this process's event loop,
// so the waits for its answers keep that loop running, while a virtual clock controls its timeout.
constexpr const char* childVariable = "VELMORA_HANDOVER_CHILD";

// The later start, in a child process of this program: hands its arguments' URLs over and
// reports the outcome in its exit code.
[[maybe_unused]] const bool childRegistered = [] {
    // In an ordinary run the variable is absent and the hand-over test is not registered at all.
    if (!qEnvironmentVariableIsSet(childVariable))
        return false;
    testing::RegisterTest("LaterStart", "HandsOver", nullptr, nullptr, __FILE__, __LINE__, []() -> testing::Test* {
        class HandOver : public testing::Test {
            void TestBody() override
            {
                // The first line is the socket path and each further line a URL. With the path
                // alone, mid(1) is empty and the hand-over carries no URLs.
                const QStringList parts = qEnvironmentVariable(childVariable).split(u'\n');
                QList<QUrl> urls;
                for (const QString& url : parts.mid(1))
                    urls.append(QUrl(url));
                const auto handed = InstanceChannel::handOver(parts.first(), urls);
                EXPECT_TRUE(handed.ok()) << handed.detail().toStdString();
            }
        };
        return new HandOver;
    });
    return true;
}();

class InstanceChannelTest : public testing::Test {
protected:
    // A failed assertion here makes googletest skip the test body, so no test runs against a
    // channel that is not listening.
    void SetUp() override { ASSERT_TRUE(channel.listen().ok()); }

    // Runs the later start with `urls`; true when it reported success.
    bool laterStart(const QStringList& urls)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(childVariable), (QStringList { channel.path() } + urls).join(u'\n'));
        QProcess child;
        child.setProcessEnvironment(environment);
        // The child's failure text is then part of the output that the callers print when the
        // hand-over fails.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=LaterStart.*") });
        // The child waits for this process's answer, so this side keeps its event loop running.
        EXPECT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 20000));
        output = QString::fromLocal8Bit(child.readAll());
        // A crash counts as failure too. Exit code 0 says only that no test failed in the child,
        // so the callers also check that the activated signal arrived.
        return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    }

    // Sends `message` from a socket of this process and gives what came back when the channel
    // closed it.
    QByteArray send(const QByteArray& message)
    {
        QLocalSocket socket;
        socket.connectToServer(channel.path());
        EXPECT_TRUE(socket.waitForConnected(2000));
        socket.write(message);
        socket.flush();
        QByteArray answer;
        // Whether the instance closed or the wait ran out, the answer so far is what counts.
        (void)QTest::qWaitFor(
            [&] {
                // The answer may come in pieces, so each poll collects what is there; the read
                // after the wait picks up bytes that arrived together with the close.
                answer += socket.readAll();
                return socket.state() == QLocalSocket::UnconnectedState;
            },
            5000);
        return answer + socket.readAll();
    }

    // The channel uses the directory and the clock, and the spies use the channel, so this order
    // also makes them go away in the right sequence.
    TempDir dir;
    VirtualClock clock;
    InstanceChannel channel { dir.file(QStringLiteral("velmora.socket")), clock };
    QSignalSpy activated { &channel, &InstanceChannel::activated };
    QSignalSpy refused { &channel, &InstanceChannel::refused };
    QString output;
};

TEST_F(InstanceChannelTest, ALaterStartHandsItsUrlsToTheRunningInstance)
{
    ASSERT_TRUE(laterStart({ QStringLiteral("velmora://ai-connect?code=A1"), QStringLiteral("velmora:callback") }))
        << output.toStdString();
    ASSERT_EQ(activated.size(), 1);
    // The whole list arrives in one signal, in the order the later start was given it.
    EXPECT_EQ(activated.first().first().value<QList<QUrl>>(),
        QList<QUrl>(
            { QUrl(QStringLiteral("velmora://ai-connect?code=A1")), QUrl(QStringLiteral("velmora:callback")) }));

    ASSERT_TRUE(laterStart({})) << "a start without URLs only raises the window" << output.toStdString();
    ASSERT_EQ(activated.size(), 2);
    EXPECT_TRUE(activated.last().first().value<QList<QUrl>>().isEmpty());
    EXPECT_EQ(refused.size(), 0);
}

struct ForgedCase {
    const char* name;
    // The raw bytes to send, line ends included. A complete message has one URL per line and ends
    // with an empty line.
    QByteArray message;
};

class ForgedMessageTest : public InstanceChannelTest, public testing::WithParamInterface<ForgedCase> { };

TEST_P(ForgedMessageTest, IsRefusedAndNothingOfItActedOn)
{
    // The message is judged as a whole before anything is acted on: a valid first URL followed by
    // a foreign one still gives no activation.
    EXPECT_EQ(send(GetParam().message), QByteArray("refused\n"));
    EXPECT_EQ(refused.size(), 1);
    EXPECT_EQ(activated.size(), 0);
}

// The long line has 4023 characters before its line end. The endless one has no line end and the
// clock stands still, so it must be refused for its size and not by the timeout. The last row
// holds valid URLs, one more than the limit.
INSTANTIATE_TEST_SUITE_P(Messages, ForgedMessageTest,
    testing::Values(ForgedCase { "overLongLine", "velmora://ai-connect?x=" + QByteArray(4000, 'a') + "\n\n" },
        ForgedCase { "endlessLine", QByteArray(9000, 'v') }, ForgedCase { "otherScheme", "https://example.com/\n\n" },
        ForgedCase { "ownUrlThenAnotherScheme", "velmora://ai-connect\nfile:///etc/passwd\n\n" },
        ForgedCase { "shellText", "velmora; rm -rf ~\n\n" },
        ForgedCase { "tooMany", QByteArray("velmora://a\n").repeated(InstanceChannel::maxUrls + 1) + "\n" }),
    [](const testing::TestParamInfo<ForgedCase>& row) { return std::string(row.param.name); });

TEST_F(InstanceChannelTest, AMessageThatNeverEndsIsClosedAfterItsTime)
{
    QLocalSocket socket;
    socket.connectToServer(channel.path());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write("velmora://ai-connect\n");
    socket.flush();
    // The timeout has to be armed before the clock moves; advancing earlier would make it count
    // from a later moment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pendingCount() > 0; }, 2000));
    // One millisecond short of the limit nothing may happen; the last millisecond then closes the
    // socket and counts as one refusal.
    clock.advance(InstanceChannel::handoverTimeout - std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(refused.size(), 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 2000));
    EXPECT_EQ(refused.size(), 1);
    EXPECT_EQ(activated.size(), 0);
}

} // namespace
