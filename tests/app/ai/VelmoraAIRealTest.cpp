// ctest-labels: ai-link-real
#include "app/ai/VelmoraAI.h"

#include "app/ai/PeerProcess.h"
#include "app/ai/ToolsFixture.h"

#include "platform/keychain/KeychainSecretStore.h"

#include "support/MemorySecretStore.h"
#include "support/MissingService.h"
#include "support/PrivateSession.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

// Real peers against a running link: the official MCP client (Node.js), curl over TCP and over
// the unix socket, and the desktop's secret store in a private session bus.

namespace {

// Drives a link that runs inside the test process from separate programs, and judges it by what
// those programs print and how they exit. The cases over HTTP start a controller through the
// fixture, read its token and hand the address and token to node or curl. The keyring case instead
// runs this test binary again inside its own bus session and checks the token alone, without a
// server. Regenerating a token restarts the link, so address and token have to be read again
// afterwards.
QByteArray initializeRequest()
{
    return R"({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"protocolVersion": "2025-06-18"}})";
}

// The HTTP status curl got for an initialize POST with `token`, and the body.
Finished curlPost(const QStringList& target, const QString& token)
{
    // curl prints the body to standard output, then a newline and the status code, so the output
    // reads like {...}, newline, 200. --data-binary makes the request a POST and sends the JSON
    // unchanged.
    QStringList arguments { QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("-w"),
        QStringLiteral("\n%{http_code}"), QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
        QStringLiteral("-H"), QStringLiteral("Accept: application/json, text/event-stream"), QStringLiteral("-H"),
        QStringLiteral("Authorization: Bearer ") + token, QStringLiteral("--data-binary"),
        QString::fromLatin1(initializeRequest()) };
    // The target comes last and may be more than a URL: the socket case passes --unix-socket, the
    // path and then the URL.
    arguments << target;
    return runPeer(QStringLiteral("curl"), arguments);
}

// Reads what follows the last newline, so newlines inside the body do no harm: a body, a newline
// and 401 give 401. When curl gets no response it writes 000, which becomes 0 and matches no
// expected status.
int statusOf(const Finished& finished)
{
    return finished.output.mid(finished.output.lastIndexOf('\n') + 1).toInt();
}

// The fixture is a base class, so its settings, library, profile and clock exist before the
// members here. Controllers are locals of the test bodies and are therefore destroyed before the
// stores they were given.
class VelmoraAIRealTest : public ::testing::Test, protected ToolsFixture {
protected:
    VelmoraAI::Setup setup(Distribution distribution)
    {
        // Starts from the real setup and replaces just what would collide with a link already
        // running on this machine: the build kind, the runtime folder and the port.
        VelmoraAI::Setup s = VelmoraAI::Setup::current();
        s.distribution = distribution;
        s.runtimeDirectory = runtime.path();
        // bounded(20000) gives 0 to 19999, so the port lies between 20000 and 39999 and fits a
        // quint16.
        s.preferredPort = quint16(20000 + QRandomGenerator::global()->bounded(20000));
        return s;
    }

    std::unique_ptr<VelmoraAI> running(Distribution distribution)
    {
        auto ai = std::make_unique<VelmoraAI>(setup(distribution), settings, secrets, library, profile, clock);
        await(ai->setEnabled(true));
        // A non-fatal check, because gtest's ASSERT macros work only in functions that return
        // void. The controller is returned even when the start failed, so callers check what they
        // depend on.
        EXPECT_TRUE(ai->isRunning()) << ai->lastError().value_or(QString()).toStdString();
        return ai;
    }

    QString url(const VelmoraAI& ai) const
    {
        // Without a port the URL names port 0, where no peer can connect, so the request fails
        // instead of reaching some other server.
        return QStringLiteral("http://127.0.0.1:%1/mcp").arg(ai.port().value_or(0));
    }

    TempDir runtime;
    MemorySecretStore secrets;
};

} // namespace

TEST_F(VelmoraAIRealTest, TheOfficialClientListsToolsAndCallsThemWithTheBearerToken)
{
    const QString client = QStringLiteral(VELMORA_MCP_CLIENT_DIR);
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()
        || !QFileInfo::exists(client + QStringLiteral("/node_modules/@modelcontextprotocol/sdk/package.json")))
        VELMORA_SKIP_WITHOUT_SERVICE("node and the MCP SDK (make mcp-client) are needed");

    // The title has a letter outside ASCII, so the comparison at the end also checks the encoding
    // through JSON and the process pipe.
    Talk talk { QUuid::createUuid(), QStringLiteral("Föredrag") };
    add(talk);
    const auto ai = running(Distribution::Direct);
    ASSERT_TRUE(ai->port());
    const QString token = await(ai->token()).value();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MCP_CLIENT_DIR"), client);
    const QString script = QStringLiteral(VELMORA_FIXTURES_DIR "/ai/mcp-client/client.mjs");
    const Finished connected = runPeer(QStringLiteral("node"), { script, url(*ai), token }, environment);
    ASSERT_EQ(connected.exitCode, 0) << connected.output.toStdString();
    // The client prints one JSON object with the server, the tools and the results of its calls.
    const QJsonObject seen = QJsonDocument::fromJson(connected.output.trimmed()).object();
    EXPECT_EQ(seen.value(QStringLiteral("server")).toObject().value(QStringLiteral("name")).toString(),
        QStringLiteral("velmora"));
    const QJsonArray tools = seen.value(QStringLiteral("tools")).toArray();
    // The exact count and the first and last names pin the list and its ends: adding, removing or
    // moving a tool there means changing these lines.
    ASSERT_EQ(tools.size(), 17);
    EXPECT_EQ(tools.first().toString(), QStringLiteral("list_talks"));
    EXPECT_EQ(tools.last().toString(), QStringLiteral("get_status"));
    EXPECT_EQ(seen.value(QStringLiteral("status")).toObject(), object(R"({"busy": null})"));
    const QJsonArray talks = seen.value(QStringLiteral("talks")).toObject().value(QStringLiteral("talks")).toArray();
    ASSERT_EQ(talks.size(), 1);
    EXPECT_EQ(talks.first().toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Föredrag"));

    // The same client with a wrong token gets nowhere.
    const Finished refused
        = runPeer(QStringLiteral("node"), { script, url(*ai), QString(48, QLatin1Char('0')) }, environment);
    // The zeros have the length of a real token, so the refusal is about content. The client must
    // exit with an error and still print the HTTP status it got.
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_EQ(QJsonDocument::fromJson(refused.output.trimmed()).object().value(QStringLiteral("status")).toInt(), 401)
        << refused.output.toStdString();
}

TEST_F(VelmoraAIRealTest, AWrongOrReplacedTokenGets401AndTheNewOneWorks)
{
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        VELMORA_SKIP_WITHOUT_SERVICE("curl is needed");
    const auto ai = running(Distribution::Direct);
    const QStringList target { url(*ai) };
    const QString old = await(ai->token()).value();
    EXPECT_EQ(statusOf(curlPost(target, old)), 200);
    // Keeps 47 of the 48 characters and changes the last: a final a becomes b, anything else
    // becomes a. The result always differs from the token, so a check of the beginning alone would
    // wrongly accept it.
    EXPECT_EQ(statusOf(curlPost(target, old.left(47) + QLatin1Char(old.endsWith(QLatin1Char('a')) ? 'b' : 'a'))), 401);

    await(ai->regenerateToken());
    ASSERT_TRUE(ai->isRunning());
    const QString renewed = await(ai->token()).value();
    ASSERT_NE(renewed, old);
    // The address is built again because the restarted server need not have the same port.
    const QStringList again { url(*ai) };
    EXPECT_EQ(statusOf(curlPost(again, old)), 401);
    const Finished accepted = curlPost(again, renewed);
    EXPECT_EQ(statusOf(accepted), 200);
    EXPECT_TRUE(accepted.output.contains("\"serverInfo\"")) << accepted.output.toStdString();
}

TEST_F(VelmoraAIRealTest, CurlReachesTheStoreBuildsSocket)
{
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        VELMORA_SKIP_WITHOUT_SERVICE("curl is needed");
    const auto ai = running(Distribution::AppStore);
    const QString socket = runtime.file(QStringLiteral("velmora/mcp.sock"));
    ASSERT_TRUE(QFileInfo::exists(socket));
    const QString token = await(ai->token()).value();
    // With --unix-socket curl connects to the file; the host in the URL only fills the Host
    // header.
    const Finished answered
        = curlPost({ QStringLiteral("--unix-socket"), socket, QStringLiteral("http://localhost/mcp") }, token);
    EXPECT_EQ(statusOf(answered), 200) << answered.output.toStdString();
    // Compared as raw text, so this also relies on the JSON being written without spaces.
    EXPECT_TRUE(answered.output.contains("\"protocolVersion\":\"2025-06-18\"")) << answered.output.toStdString();
}

// --- The secret store

namespace {

const char* const childMode = "VELMORA_AI_KEYRING_CHILD";

// A private home and runtime folder, without the developer's session.
QProcessEnvironment isolated(const TempDir& home)
{
    QProcessEnvironment environment = privateSessionEnvironment(home);
    // The marker sends the child into the inner branch. Without it the child would take the outer
    // branch and start yet another child.
    environment.insert(QString::fromLatin1(childMode), QStringLiteral("bus"));
    return environment;
}

} // namespace

// The body runs twice: the outer run starts this binary under dbus-run-session, and the inner run,
// marked by the environment, does the real checks.
TEST_F(VelmoraAIRealTest, TheTokenKeptInTheKeyringIsFoundByASecondController)
{
    if (qgetenv(childMode) == "bus") {
        // Inside the private bus: a fresh login keyring, unlocked with a password on standard input.
        QProcess daemon;
        daemon.start(QStringLiteral("gnome-keyring-daemon"), { "--unlock", "--components=secrets" });
        ASSERT_TRUE(daemon.waitForStarted(10000));
        daemon.write("velmora-test-password");
        // The daemon reads the password up to the end of its input, so it would keep waiting if
        // the channel stayed open.
        daemon.closeWriteChannel();
        ASSERT_TRUE(daemon.waitForFinished(30000));
        ASSERT_EQ(daemon.exitCode(), 0) << daemon.readAllStandardError().toStdString();

        KeychainSecretStore keyring;
        VelmoraAI::Setup s = setup(Distribution::AppStore);
        const auto first = std::make_unique<VelmoraAI>(s, settings, keyring, library, profile, clock);
        const std::optional<QString> made = await(first->token());
        ASSERT_TRUE(made);
        EXPECT_EQ(made->size(), 48);
        EXPECT_EQ(first->lastError(), std::nullopt);
        const auto second = std::make_unique<VelmoraAI>(s, settings, keyring, library, profile, clock);
        // The second controller shares no memory of the token with the first, so an equal value
        // must have come from the keyring.
        EXPECT_EQ(await(second->token()), made);
        EXPECT_EQ(second->lastError(), std::nullopt);
        // The token must not lie in plain text in a file under the private home.
        EXPECT_TRUE(filesHolding(qEnvironmentVariable("HOME"), made->toLatin1()).isEmpty());
        return;
    }
    if (qEnvironmentVariableIsSet(childMode))
        GTEST_SKIP() << "a child of another case";

    const QString runSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (runSession.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
        VELMORA_SKIP_WITHOUT_SERVICE("dbus-run-session and gnome-keyring-daemon are needed");
    TempDir home;
    // The -- ends the options of dbus-run-session, so the filter reaches the test binary and
    // selects this case alone.
    const Finished child = runPeer(runSession,
        { QStringLiteral("--"), QCoreApplication::applicationFilePath(),
            QStringLiteral("--gtest_filter=VelmoraAIRealTest.TheTokenKeptInTheKeyringIsFoundByASecondController") },
        isolated(home));
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    // The exit code is not enough: gtest also exits with 0 when the case was skipped or the filter
    // matched nothing. Both would report 0 tests passed.
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << child.output.toStdString();
}
