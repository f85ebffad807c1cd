// ctest-labels: ai-connect
#include "app/ai/VelmoraAI.h"

#include "app/ai/ConnectionApprovalBox.h"
#include "app/ai/ToolsFixture.h"
#include "app/relay/LoopbackListeners.h"

#include "platform/concurrency/Detach.h"

#include "support/MemorySecretStore.h"
#include "support/QtPrinters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

// Connection requests of relays: which ones are asked, what allowing and refusing change, and
// how the token reaches the relay (a POST to its loopback port, or an owner-only file).

namespace {

// 36 characters with its hyphens, well within the 16 to 128 that the cases below accept.
const QString uuidNonce = QStringLiteral("0F8E5C4A-2B7D-4E19-9A3C-6D5B8E7F1A20");

// Answers every question as told; with answerAtOnce off a question waits until answer().
class ScriptedApprover final : public ConnectionApprover {
public:
    // Single shot, so one answer() gives one timeout and cannot also answer a later question.
    ScriptedApprover() { gate.setSingleShot(true); }

    QCoro::Task<bool> askToConnect() override
    {
        // Counted before any wait, so a test can see that a question was put while it is still
        // open.
        ++asked;
        if (!answerAtOnce) {
            waiting = true;
            // `waiting` is set before the coroutine suspends and tells the test that answer() may
            // be called. A timeout that fires before anything listens for it would be lost, and
            // the question would stay open.
            auto opened = qCoro(&gate, &QTimer::timeout);
            co_await std::move(opened);
            waiting = false;
        }
        // Read after the wait, so a test may still change `allow` while the question is open.
        co_return allow;
    }
    // A zero timer fires from the event loop, so the asking coroutine resumes there and not inside
    // the caller of answer().
    void answer() { gate.start(0); }

    int asked = 0;
    bool allow = true;
    bool answerAtOnce = true;
    bool waiting = false;
    QTimer gate;
};

// A relay's loopback listener: takes one POST and answers 204.
class FakeRelay {
public:
    FakeRelay()
    {
        // Port 0 lets the system choose a free port; tests read it back through port() for the
        // request they build.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the loop takes them all.
            // They are counted on arrival, which means that one sending nothing is noticed too.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request can arrive in several pieces. They are gathered until the empty
                    // line that ends the headers has come; the four bytes of "\r\n\r\n" are then
                    // skipped to reach the body.
                    request += socket->readAll();
                    const qsizetype end = request.indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    body = request.mid(end + 4);
                    // The request counts as complete once the body parses as an object, which an
                    // object cut short does not. The Content-Length header is not read.
                    if (QJsonDocument::fromJson(body).isObject()) {
                        socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    // Gives an empty object while no complete body has come, so a comparison with the expected
    // fields fails instead of crashing.
    QJsonObject received() const { return QJsonDocument::fromJson(body).object(); }

    QTcpServer server;
    QByteArray request;
    QByteArray body;
    int connections = 0;
};

// Gives 20000 to 39999, since bounded() leaves out its upper limit. This is a preference passed to
// the link; tests ask ai->port() for the port really in use.
quint16 freshPort()
{
    return quint16(20000 + QRandomGenerator::global()->bounded(20000));
}

// makeAI() builds a link with a scripted approver, request() builds the URL a relay would open,
// and handleConnectRequest() takes it from there. Tests then look at the approver's count, at what
// a FakeRelay received, or at the file in `runtime`. A test that wants other kernel tables or
// another answer must set `procNet` before makeAI() and the approver's fields after it.
class ConnectionApprovalTest : public ::testing::Test, protected ToolsFixture {
protected:
    std::unique_ptr<VelmoraAI> makeAI(Distribution distribution)
    {
        VelmoraAI::Setup setup;
        setup.distribution = distribution;
        setup.runtimeDirectory = runtime.path();
        setup.preferredPort = freshPort();
        // Fixed bytes in place of random ones keep what the link derives from them the same from
        // run to run.
        setup.randomBytes = [](int count) -> std::optional<QByteArray> { return QByteArray(count, '\x5a'); };
        setup.relayPath = QStringLiteral("/opt/velmora/velmora-relay");
        setup.procNet = procNet;
        auto ai = std::make_unique<VelmoraAI>(setup, settings, secrets, library, profile, clock);
        auto owned = std::make_unique<ScriptedApprover>();
        // The plain pointer is taken before ownership moves to the link. It is valid as long as
        // that link lives, and the next makeAI() points it at the new approver.
        approver = owned.get();
        ai->setConnectionApprover(std::move(owned));
        return ai;
    }

    // Percent-encoding carries odd characters through the query unchanged: "+1024" is sent as
    // %2B1024 and a slash as %2F. Without a port the item is left out entirely, which differs from
    // sending an empty one.
    QUrl request(const QString& nonce, const std::optional<QString>& port) const
    {
        QString text
            = QStringLiteral("velmora://ai-connect?nonce=") + QString::fromLatin1(QUrl::toPercentEncoding(nonce));
        if (port)
            text += QStringLiteral("&port=") + QString::fromLatin1(QUrl::toPercentEncoding(*port));
        return QUrl(text);
    }

    // The nonce stands in the file name as it is. One such as "abcdefgh/../12345" would name a
    // path instead of a plain file, and the cases below expect it to be turned down.
    QString handOverPath(const QString& nonce) const
    {
        return runtime.file(QStringLiteral("velmora/ai-connect-") + nonce + QStringLiteral(".json"));
    }

    TempDir runtime;
    MemorySecretStore secrets;
    // The real kernel tables by default, in which a FakeRelay is listed as a listener of the
    // current user. A test can point this at a folder with tables of its own.
    QString procNet = QStringLiteral("/proc/net");
    ScriptedApprover* approver = nullptr;
};

// The two builds have separate expectations because a direct build needs a usable port to post to,
// whereas a store build writes a file and asks whatever the port says.
struct RequestCase {
    const char* name;
    QString nonce;
    std::optional<QString> port;
    bool asksDirect;
    bool asksStore;
};

} // namespace

TEST_F(ConnectionApprovalTest, OnlyWellFormedRequestsAskTheCreator)
{
    const QString sixteen = QStringLiteral("abcdefghij-12345");
    // The cases pin the limits from both sides: 15 characters fail and 16 pass, 128 pass and 129
    // fail, port 1023 fails and 1024 passes in a direct build. Letters beyond ASCII are accepted,
    // while underscore, full stop and slash are not.
    const std::vector<RequestCase> cases {
        { "a nonce of 15 characters", sixteen.left(15), QStringLiteral("1024"), false, false },
        { "a nonce of 16 characters", sixteen, QStringLiteral("1024"), true, true },
        { "a UUID", uuidNonce, QStringLiteral("40000"), true, true },
        { "an underscore", QStringLiteral("abcdefghij_12345"), QStringLiteral("1024"), false, false },
        { "a full stop", QStringLiteral("abcdefghij.12345"), QStringLiteral("1024"), false, false },
        { "accented letters", QStringLiteral("åäöåäöåäöåäöåäöå"), QStringLiteral("1024"), true, true },
        { "sharp s", QStringLiteral("straßestraßestraße"), QStringLiteral("1024"), true, true },
        { "a slash", QStringLiteral("abcdefgh/../12345"), QStringLiteral("1024"), false, false },
        { "128 characters", QString(128, QLatin1Char('a')), QStringLiteral("1024"), true, true },
        { "129 characters", QString(129, QLatin1Char('a')), QStringLiteral("1024"), false, false },
        { "no port", uuidNonce, std::nullopt, false, true },
        { "port 80", uuidNonce, QStringLiteral("80"), false, true },
        { "port 1023", uuidNonce, QStringLiteral("1023"), false, true },
        { "port 70000", uuidNonce, QStringLiteral("70000"), false, true },
        { "port abc", uuidNonce, QStringLiteral("abc"), false, true },
        { "port with a sign", uuidNonce, QStringLiteral("+1024"), true, true },
        { "port 65535", uuidNonce, QStringLiteral("65535"), true, true },
    };
    for (const RequestCase& c : cases) {
        for (const Distribution distribution : { Distribution::Direct, Distribution::AppStore }) {
            // A new link for each combination, so the approver's count starts at 0 and the
            // expected value is simply 0 or 1.
            const auto ai = makeAI(distribution);
            // Refusing keeps these rounds from switching the link on or handing anything over;
            // whether the question was put is all that matters here.
            approver->allow = false;
            await(ai->handleConnectRequest(request(c.nonce, c.port)));
            const bool expected = distribution == Distribution::Direct ? c.asksDirect : c.asksStore;
            EXPECT_EQ(approver->asked, expected ? 1 : 0)
                << c.name << (distribution == Distribution::Direct ? " (direct)" : " (store)");
        }
    }
    // The first of repeated items counts; another host is no request.
    const auto ai = makeAI(Distribution::Direct);
    // "short" has 5 characters and fails. The valid second nonce must not make up for it.
    await(ai->handleConnectRequest(
        QUrl(QStringLiteral("velmora://ai-connect?nonce=short&nonce=") + uuidNonce + QStringLiteral("&port=1024"))));
    await(ai->handleConnectRequest(
        QUrl(QStringLiteral("velmora://other?nonce=") + uuidNonce + QStringLiteral("&port=1024"))));
    EXPECT_EQ(approver->asked, 0);
}

TEST_F(ConnectionApprovalTest, RefusingChangesNothing)
{
    FakeRelay relay;
    const auto ai = makeAI(Distribution::Direct);
    approver->allow = false;
    await(ai->handleConnectRequest(request(uuidNonce, QString::number(relay.port()))));
    EXPECT_EQ(approver->asked, 1);
    EXPECT_FALSE(ai->isRunning());
    // The setting must not be written at all; a stored false would also be a change.
    EXPECT_FALSE(settings.value(QString::fromLatin1(VelmoraAI::enabledKey)).isValid());
    EXPECT_EQ(relay.connections, 0);
}

TEST_F(ConnectionApprovalTest, AllowingSwitchesTheLinkOnAndPostsTheTokenToTheRelay)
{
    FakeRelay relay;
    const auto ai = makeAI(Distribution::Direct);
    await(ai->handleConnectRequest(request(uuidNonce, QString::number(relay.port()))));
    // The token and the port are read from the link further down, so the test stops here if it is
    // not running.
    ASSERT_TRUE(ai->isRunning());
    EXPECT_TRUE(ai->isEnabled());
    // Runs the event loop until the body has reached the relay, whose socket handlers live in this
    // same thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !relay.body.isEmpty(); }));
    EXPECT_TRUE(relay.request.startsWith("POST / HTTP/1.1\r\n")) << relay.request.toStdString();
    // Header names may be written in either case, so the request is lowered before the search.
    EXPECT_TRUE(relay.request.toLower().contains("content-type: application/json"));
    // The port sent is the one the link listens on, not the relay's own. The nonce comes back
    // unchanged, and comparing the whole object rules out further fields.
    const QJsonObject expected { { QStringLiteral("nonce"), uuidNonce },
        { QStringLiteral("token"), await(ai->token()).value() }, { QStringLiteral("port"), int(ai->port().value()) } };
    EXPECT_EQ(relay.received(), expected);
}

TEST_F(ConnectionApprovalTest, WhileTheLinkRunsOnlyTheHandOverHappens)
{
    const auto ai = makeAI(Distribution::Direct);
    await(ai->setEnabled(true));
    ASSERT_TRUE(ai->isRunning());
    // The server object and its port are remembered because a restart would replace the first and
    // might change the second. Clients already connected depend on neither happening.
    const MCPServer* server = ai->server();
    const quint16 port = ai->port().value();
    FakeRelay relay;
    await(ai->handleConnectRequest(request(uuidNonce, QString::number(relay.port()))));
    EXPECT_EQ(ai->server(), server);
    EXPECT_EQ(ai->port(), port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !relay.body.isEmpty(); }));
    EXPECT_EQ(relay.received().value(QStringLiteral("port")).toInt(), port);
}

TEST_F(ConnectionApprovalTest, NothingIsSentToAListenerOfAnotherUser)
{
    FakeRelay relay;
    // The kernel's table as it would read when another user's program held the port.
    TempDir tables;
    const QByteArray line = "   0: 0100007F:" + QByteArray::number(relay.port(), 16).toUpper().rightJustified(4, '0')
        + " 00000000:0000 0A 00000000:00000000 00:00000000 00000000  " + QByteArray::number(::geteuid() + 1)
        + "        0 4242 1 0000000000000000 100 0 0 10 0\n";
    writeAll(tables.file(QStringLiteral("tcp")),
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n" + line);
    // Has to come before makeAI(), which copies the path into the link's setup.
    procNet = tables.path();
    const auto ai = makeAI(Distribution::Direct);
    await(ai->handleConnectRequest(request(uuidNonce, QString::number(relay.port()))));
    // The creator did allow the connection, so the link is switched on; it is just the hand-over
    // that is held back.
    EXPECT_TRUE(ai->isRunning());
    // Gives a connection the chance to be accepted and counted, without which the zero below would
    // show little.
    QCoreApplication::processEvents();
    EXPECT_EQ(relay.connections, 0);
}

TEST_F(ConnectionApprovalTest, AStoreBuildWritesAnOwnerOnlyFileThatGoesAfterAMinute)
{
    const auto ai = makeAI(Distribution::AppStore);
    await(ai->handleConnectRequest(request(uuidNonce, std::nullopt)));
    ASSERT_TRUE(ai->isRunning());
    const QString path = handOverPath(uuidNonce);
    ASSERT_TRUE(QFileInfo::exists(path));
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask leaves the permission bits and drops the file type. 0600 lets the owner read and
    // write, and no one else.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // A store build's relay is told the path of a socket where a direct build's relay gets a port.
    const QJsonObject expected { { QStringLiteral("nonce"), uuidNonce },
        { QStringLiteral("token"), await(ai->token()).value() },
        { QStringLiteral("socket"), runtime.file(QStringLiteral("velmora/mcp.sock")) } };
    EXPECT_EQ(QJsonDocument::fromJson(readAll(path)).object(), expected);

    // The limit is tested from both sides: after 59 s the file is still there, and the 60th second
    // removes it. The test clock moves, so no real minute passes.
    clock.advance(59s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFileInfo::exists(path));
    clock.advance(1s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(path); }));
}

TEST_F(ConnectionApprovalTest, HandOverFilesLeftFromAnEarlierRunGoAtStart)
{
    // The folder is made by hand because the files have to be there before the link exists.
    QDir().mkpath(runtime.file(QStringLiteral("velmora")));
    writeAll(handOverPath(uuidNonce), "{}");
    writeAll(runtime.file(QStringLiteral("velmora/other.json")), "{}");
    const auto ai = makeAI(Distribution::AppStore);
    // No request has switched the link on in this test, so the clean-up must not depend on that
    // setting.
    ai->startIfEnabled();
    EXPECT_FALSE(QFileInfo::exists(handOverPath(uuidNonce)));
    // The clean-up goes by the file name, and a file in the same folder with another name stays.
    EXPECT_TRUE(QFileInfo::exists(runtime.file(QStringLiteral("velmora/other.json"))));
}

TEST_F(ConnectionApprovalTest, RequestsWhileTheCreatorIsAskedAreIgnored)
{
    const auto ai = makeAI(Distribution::AppStore);
    approver->answerAtOnce = false;
    bool firstDone = false;
    // Started without being awaited, since awaiting would wait for an answer that comes further
    // down in this same function.
    detach(ai->handleConnectRequest(request(uuidNonce, std::nullopt)), ai.get(), [&] { firstDone = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return approver->waiting; }));
    // This call returns while the first question is still open, so the request is dropped and not
    // queued. Its nonce is valid, which leaves the open question as the reason.
    await(ai->handleConnectRequest(request(QStringLiteral("second-request-0001"), std::nullopt)));
    EXPECT_EQ(approver->asked, 1);
    approver->answer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone; }));
    EXPECT_TRUE(QFileInfo::exists(handOverPath(uuidNonce)));
    // Had the second request been kept for later, the answer to the first would have led to its
    // file as well.
    EXPECT_FALSE(QFileInfo::exists(handOverPath(QStringLiteral("second-request-0001"))));
    // Once answered, the next request is asked again.
    approver->answerAtOnce = true;
    await(ai->handleConnectRequest(request(QStringLiteral("second-request-0001"), std::nullopt)));
    EXPECT_EQ(approver->asked, 2);
}

// --- Who listens on a loopback port

TEST(LoopbackListenersTest, OnlyListenersThatTakeLoopbackConnectionsCount)
{
    const QByteArray header
        = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    // Fills in the fields that the cases vary, the local address, state, owner and inode, and
    // keeps the others fixed.
    const auto row = [](const QByteArray& local, const char* state, uint uid, int inode) {
        return "   0: " + local + " 00000000:0000 " + QByteArray(state) + " 00000000:00000000 00:00000000 00000000 "
            + QByteArray::number(uid) + " 0 " + QByteArray::number(inode) + " 1 0000000000000000 100 0 0 10 0\n";
    };
    // The tables are made up, so fixed ids do, whoever runs the test.
    const uid_t me = 1000;
    const uid_t other = 1001;
    struct Case {
        const char* name;
        QByteArray tcp;
        QByteArray tcp6;
        bool owned;
    };
    // 1F90 is port 8080 in hex; state 0A is a listener and 01 an established connection. A
    // listener on any address also takes loopback connections and so counts. In the mixed case one
    // row of another user is enough to give false, although a row of one's own is there too.
    const std::vector<Case> cases {
        { "mine on 127.0.0.1", row("0100007F:1F90", "0A", me, 7), {}, true },
        { "mine on any address", row("00000000:1F90", "0A", me, 7), {}, true },
        { "another user's", row("0100007F:1F90", "0A", other, 7), {}, false },
        { "no listener", row("0100007F:1F91", "0A", me, 7), {}, false },
        { "a connection, not a listener", row("0100007F:1F90", "01", me, 7), {}, false },
        { "on another address only", row("0200A8C0:1F90", "0A", me, 7), {}, false },
        { "without an inode", row("0100007F:1F90", "0A", me, 0), {}, false },
        { "mine beside another user's on IPv6", row("0100007F:1F90", "0A", me, 7),
            row("00000000000000000000000000000000:1F90", "0A", other, 8), false },
        { "mine on ::ffff:127.0.0.1", {}, row("0000000000000000FFFF00000100007F:1F90", "0A", me, 8), true },
    };
    for (const Case& c : cases) {
        TempDir tables;
        writeAll(tables.file(QStringLiteral("tcp")), header + c.tcp);
        // With no row given, the table holds just its header, which is how an empty kernel table
        // reads.
        writeAll(tables.file(QStringLiteral("tcp6")), header + c.tcp6);
        EXPECT_EQ(LoopbackListeners::ownedBy(8080, me, tables.path()), c.owned) << c.name;
    }
    TempDir empty;
    // Tables that cannot be read must give false: an unknown owner is not taken for the current
    // user.
    EXPECT_FALSE(LoopbackListeners::ownedBy(8080, me, empty.path())) << "no tables";
}

TEST(LoopbackListenersTest, AListenerOfThisProcessIsFoundInTheKernelsTables)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // Checks the reading against the real tables, where the row comes from the kernel and not from
    // this test.
    EXPECT_TRUE(LoopbackListeners::ownedByCurrentUser(server.serverPort()));
    // The same port asked for under another user id, so a mere match on the port is not enough.
    EXPECT_FALSE(LoopbackListeners::ownedBy(server.serverPort(), ::geteuid() + 1));
}

// --- The question in the application

TEST(ConnectionApprovalBoxTest, OnlyTillatAllows)
{
    struct Case {
        const char* name;
        // Answers the box on screen.
        std::function<void(QMessageBox&)> answer;
        bool allowed;
    };
    // Finds the button by its visible text. If no button carries it nothing is clicked, the box
    // stays open and the wait for an answer below fails.
    const auto click = [](const char* text) {
        return [text](QMessageBox& box) {
            for (QAbstractButton* button : box.buttons()) {
                if (button->text() == QString::fromUtf8(text))
                    button->click();
            }
        };
    };
    // Escape has to refuse, while Return presses the default button, which is the one that allows.
    const std::vector<Case> cases {
        { "Tillåt", click("Tillåt"), true },
        { "Neka", click("Neka"), false },
        { "Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false },
        { "Return on the default button", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, true },
    };
    for (const Case& c : cases) {
        ConnectionApprovalBox approver;
        std::optional<bool> allowed;
        // Started without being awaited, because the question ends when the box is answered and
        // that happens further down in this loop.
        detach(approver.askToConnect(), &approver, [&](bool answer) { allowed = answer; });
        QMessageBox* box = nullptr;
        // The box comes up through the event loop, so it is looked for again and again until it is
        // the active modal widget.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box != nullptr;
        })) << c.name;
        EXPECT_EQ(box->text(), QStringLiteral("Låta AI arbeta med dina föredrag?"));
        c.answer(*box);
        // The answer arrives through the coroutine after the click, so the event loop has to run
        // before the value can be read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return allowed.has_value(); })) << c.name;
        EXPECT_EQ(*allowed, c.allowed) << c.name;
    }
}
