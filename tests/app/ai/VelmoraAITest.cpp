// ctest-labels: ai-link
#include "app/ai/VelmoraAI.h"

#include "app/ai/ToolsFixture.h"
#include "app/relay/AIGroup.h"

#include "support/MemorySecretStore.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// Tests the controller in-process, with a secret store in memory, a virtual clock and a random
// source that the fixture controls. Some cases pass JSON-RPC methods straight to the controller
// without starting a server; others switch the link on and look at its server, port, socket file,
// token and last error. Controllers made within one case share settings and secrets, so a later
// one finds what an earlier one left, as after a relaunch. Failures are injected through flags on
// the fixture and the secret store, set before the step that should meet them.
const QString service = QStringLiteral("corvane.velmora.mcp");
// Service and account together form the key under which the cases seed and read the secret store.
// They must match what the controller uses, or a seeded token is not found and stored() comes back
// empty.
const QString account = QStringLiteral("token");

// Accepts exactly 48 lowercase hex digits, the length of 24 bytes written as hex. \A and \z bind
// the whole text, and \z, unlike $, also refuses a trailing newline. A missing token is not a new
// one.
bool isNewToken(const std::optional<QString>& token)
{
    static const QRegularExpression hex(QStringLiteral("\\A[0-9a-f]{48}\\z"));
    return token && hex.match(*token).hasMatch();
}

// A port range of ten that this run alone is likely to use.
quint16 freshPort()
{
    // The highest start is 39999, so even the tenth port of the range, 40008, fits a quint16.
    return quint16(20000 + QRandomGenerator::global()->bounded(20000));
}

class VelmoraAITest : public ::testing::Test, protected ToolsFixture {
protected:
    // Without the runtime folder the field keeps its default, which is how the store build is made
    // to fail its start.
    VelmoraAI::Setup setup(Distribution distribution = Distribution::AppStore, bool withRuntimeFolder = true)
    {
        VelmoraAI::Setup s;
        s.distribution = distribution;
        if (withRuntimeFolder)
            s.runtimeDirectory = runtime.path();
        s.version = QStringLiteral("9.8.7");
        s.preferredPort = freshPort();
        // A predictable source: the first call returns bytes of value 1, the second of value 2, so
        // keys from different calls differ while runs repeat. The lambda reads randomFails when
        // called, so a test can make an existing controller fail. It captures the fixture, which
        // outlives the controllers.
        s.randomBytes = [this](int count) -> std::optional<QByteArray> {
            if (randomFails)
                return std::nullopt;
            ++randomCalls;
            return QByteArray(count, char(randomCalls));
        };
        return s;
    }

    std::unique_ptr<VelmoraAI> makeAI(VelmoraAI::Setup s)
    {
        return std::make_unique<VelmoraAI>(std::move(s), settings, secrets, library, profile, clock);
    }

    MCPServer::Answer handle(VelmoraAI& ai, const QString& method, const QJsonObject& params = {})
    {
        // Passes no request key; the cancellation case calls the controller directly because it
        // has to supply one.
        return await(ai.handle(method, params, std::nullopt));
    }

    QString stored() const { return QString::fromLatin1(secrets.secrets.value({ service, account })); }

    TempDir runtime;
    MemorySecretStore secrets;
    bool randomFails = false;
    int randomCalls = 0;
};

// A failure yields an empty object, just as an empty result does. Cases that must tell them apart
// check the answer itself first.
QJsonObject resultOf(const MCPServer::Answer& answer)
{
    return answer ? answer.value().toObject() : QJsonObject();
}

} // namespace

TEST_F(VelmoraAITest, InitializeEchoesTheClientsVersionAndNamesThisBuild)
{
    const auto ai = makeAI(setup());
    // A version given as text is echoed even if it is unknown, like 2099-01-01. A number or a
    // missing field falls back to 2025-06-18.
    const struct {
        QJsonObject params;
        QString version;
    } cases[] = {
        { { { QStringLiteral("protocolVersion"), QStringLiteral("2099-01-01") } }, QStringLiteral("2099-01-01") },
        { { { QStringLiteral("protocolVersion"), 20250618 } }, QStringLiteral("2025-06-18") },
        { {}, QStringLiteral("2025-06-18") },
    };
    for (const auto& c : cases) {
        const QJsonObject result = resultOf(handle(*ai, QStringLiteral("initialize"), c.params));
        EXPECT_EQ(result.value(QStringLiteral("protocolVersion")).toString(), c.version);
        EXPECT_EQ(
            result.value(QStringLiteral("capabilities")).toObject(), object(R"({"tools": {"listChanged": false}})"));
        EXPECT_EQ(result.value(QStringLiteral("serverInfo")).toObject(),
            object(R"({"name": "velmora", "title": "Velmora", "version": "9.8.7"})"));
        const QString instructions = result.value(QStringLiteral("instructions")).toString();
        // Two newlines mean three lines; only the start and the end of the text are pinned.
        EXPECT_EQ(instructions.count(QLatin1Char('\n')), 2);
        EXPECT_TRUE(instructions.startsWith(QStringLiteral("Velmora makes talks")));
        EXPECT_TRUE(instructions.endsWith(QStringLiteral("Edits run one at a time.")));
    }
}

TEST_F(VelmoraAITest, MethodsAnswerOrFailWithTheirJsonRpcCodes)
{
    const auto ai = makeAI(setup());
    // No failure means the method must answer with an empty object. A cancellation with a missing
    // or unusable requestId is accepted quietly, method names are case sensitive (Ping is
    // unknown), and a tool name that is not text counts as missing.
    const struct {
        const char* method;
        const char* params;
        std::optional<MCPFailure> failure;
        const char* message;
    } cases[] = {
        { "ping", "{}", std::nullopt, "" },
        { "notifications/initialized", "{}", std::nullopt, "" },
        { "notifications/cancelled", "{}", std::nullopt, "" },
        { "notifications/cancelled", R"({"requestId": {"x": 1}})", std::nullopt, "" },
        { "prompts/list", "{}", MCPFailure::MethodNotFound, "Unknown method prompts/list" },
        { "Ping", "{}", MCPFailure::MethodNotFound, "Unknown method Ping" },
        { "tools/call", R"({"arguments": {}})", MCPFailure::InvalidParams, "missing tool name" },
        { "tools/call", R"({"name": 5})", MCPFailure::InvalidParams, "missing tool name" },
        { "tools/call", "{}", MCPFailure::InvalidParams, "missing tool name" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.params);
        const MCPServer::Answer answer = handle(*ai, QString::fromLatin1(c.method), object(c.params));
        if (c.failure) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.failure().kind, *c.failure);
            EXPECT_EQ(answer.failure().detail, QString::fromLatin1(c.message));
        } else {
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer.value(), QJsonValue(QJsonObject()));
        }
    }
    // These are the codes JSON-RPC 2.0 reserves for an unknown method and for invalid parameters,
    // so clients depend on the numbers.
    EXPECT_EQ(jsonRpcCode(MCPFailure::MethodNotFound), -32601);
    EXPECT_EQ(jsonRpcCode(MCPFailure::InvalidParams), -32602);

    EXPECT_EQ(resultOf(handle(*ai, QStringLiteral("tools/list"))).value(QStringLiteral("tools")).toArray(),
        VelmoraTools::talkToolDefinitions());
    // Arguments that are not an object count as none.
    const QJsonObject called
        = resultOf(handle(*ai, QStringLiteral("tools/call"), object(R"({"name": "get_status", "arguments": [1]})")));
    EXPECT_EQ(called.value(QStringLiteral("structuredContent")).toObject(), object(R"({"busy": null})"));
}

TEST_F(VelmoraAITest, ACancellationTakesAWaitingCallOutOfTheLine)
{
    const auto ai = makeAI(setup());
    // Replaces the tool's body with one that sleeps ten virtual seconds, so the first call holds
    // the line until the test moves the clock.
    ai->tools().setBody(
        QStringLiteral("set_talk"), { false, [this](QJsonObject) -> QCoro::Task<VelmoraTools::Outcome<QJsonObject>> {
                                         co_await clock.sleep(10s);
                                         co_return QJsonObject();
                                     } });
    std::optional<MCPServer::Answer> running;
    std::optional<MCPServer::Answer> waiting;
    // The coroutines reach their captures through this lambda and write to the optionals by
    // reference, so the lambda and both optionals must outlive them. Calling a temporary lambda
    // would leave them with dangling captures.
    const auto call = [&](std::optional<MCPServer::Answer>& into, QString key) -> QCoro::Task<> {
        into.emplace(co_await ai->handle(QStringLiteral("tools/call"), object(R"({"name": "set_talk"})"), key));
    };
    // QCoro tasks run at once up to their first suspension, so the first call is already in its
    // sleep when the second arrives and has to wait. Swapping the two lines would change which one
    // can be cancelled.
    auto first = call(running, QStringLiteral("1"));
    auto second = call(waiting, QStringLiteral("2"));
    // The numeric id 1 belongs to the call with key "1", which has already started. The
    // notification still gets its empty answer, but the call goes on.
    EXPECT_EQ(
        resultOf(handle(*ai, QStringLiteral("notifications/cancelled"), object(R"({"requestId": 1})"))), QJsonObject());
    EXPECT_FALSE(running) << "a running call is not cancelled";
    EXPECT_FALSE(waiting);
    handle(*ai, QStringLiteral("notifications/cancelled"), object(R"({"requestId": 2})"));
    // The waiting call is answered right away, before the clock moves and while the first still
    // runs. Its result is a tool result with a text, not a JSON-RPC failure.
    ASSERT_TRUE(waiting);
    EXPECT_EQ(resultText(resultOf(*waiting)), QStringLiteral("Cancelled before it started."));
    // Exactly the length of the sleep, which lets the first call finish and shows that the attempt
    // to cancel it left no error.
    clock.advance(10s);
    ASSERT_TRUE(running);
    EXPECT_FALSE(isError(resultOf(*running)));
}

TEST_F(VelmoraAITest, AStoredTokenIsUsedOnlyWhenItIsLongEnough)
{
    // The limit lies between 31 and 32 characters. Length alone does not suffice: a line break
    // would end the Authorization header early, and characters outside ASCII are refused too.
    const struct {
        const char* name;
        std::optional<QByteArray> stored;
        bool kept;
    } cases[] = {
        { "none", std::nullopt, false },
        { "31 characters", QByteArray(31, 'a'), false },
        { "32 characters", QByteArray(32, 'a'), true },
        { "a header cannot carry it", QByteArray(40, 'a') + "\r\nX: y", false },
        { "not ASCII", QByteArray(40, 'a') + "\xc3\xa5", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store, so it is emptied each time. Each also needs its own
        // controller, because a token once read stays for the run.
        secrets.secrets.clear();
        if (c.stored)
            secrets.secrets.insert({ service, account }, *c.stored);
        const auto ai = makeAI(setup());
        const std::optional<QString> token = await(ai->token());
        if (c.kept) {
            EXPECT_EQ(token, QString::fromLatin1(*c.stored));
        } else {
            EXPECT_TRUE(isNewToken(token)) << token.value_or(QString()).toStdString();
            // The replacement is written over the unusable value, so the next launch finds a good
            // token.
            EXPECT_EQ(stored(), token);
        }
        EXPECT_EQ(await(ai->token()), token) << "the same token for the whole run";
        EXPECT_EQ(ai->lastError(), std::nullopt);
    }
}

TEST_F(VelmoraAITest, AFailingVaultOrRandomSourceIsReportedAndTheTokenStaysForTheRun)
{
    // The store cannot be read: what it holds stays, and this run has a key of its own.
    secrets.secrets.insert({ service, account }, QByteArray(48, 'b'));
    // The stored token is a valid one, so only the failed read can be the reason for a different
    // key.
    secrets.failLoads = KeychainError::AccessDenied;
    auto ai = makeAI(setup());
    await(ai->setEnabled(true));
    EXPECT_TRUE(ai->isRunning());
    ASSERT_TRUE(ai->lastError());
    EXPECT_TRUE(ai->lastError()->contains(QStringLiteral("keyring could not be read")));
    const std::optional<QString> token = await(ai->token());
    EXPECT_TRUE(isNewToken(token));
    // Nothing may be saved here: a save would overwrite the token that clients already hold,
    // although the store might be readable again next time.
    EXPECT_EQ(secrets.saves, 0);
    EXPECT_EQ(stored(), QString(48, QLatin1Char('b')));

    // The store cannot be written: the new key serves this run.
    secrets.failLoads.reset();
    secrets.secrets.clear();
    secrets.failSaves = KeychainError::NoBackendAvailable;
    // The assignment destroys the previous controller before the new one is enabled. Both use the
    // same runtime folder, and so the same socket path.
    ai = makeAI(setup());
    await(ai->setEnabled(true));
    EXPECT_TRUE(ai->isRunning());
    ASSERT_TRUE(ai->lastError());
    EXPECT_TRUE(ai->lastError()->contains(QStringLiteral("could not be kept in the keyring")));
    const std::optional<QString> unsaved = await(ai->token());
    EXPECT_TRUE(isNewToken(unsaved));
    EXPECT_EQ(await(ai->token()), unsaved);
    // The counter includes the failed attempt. The start and two reads of the token together made
    // one try; a second would mean that a new key was made or saved again.
    EXPECT_EQ(secrets.saves, 1) << "no new key on every read";

    // No random numbers: no key, no server.
    secrets.failSaves.reset();
    // The store is empty at this point, so a key would have to be made, and the start fails for
    // want of one.
    randomFails = true;
    ai = makeAI(setup());
    await(ai->setEnabled(true));
    EXPECT_FALSE(ai->isRunning());
    EXPECT_EQ(ai->lastError(), QStringLiteral("No secure random numbers for the AI connection's key"));
    EXPECT_TRUE(secrets.secrets.isEmpty());
}

TEST_F(VelmoraAITest, RegeneratingReplacesTheStoredTokenAndRestartsARunningServer)
{
    const auto ai = makeAI(setup());
    const std::optional<QString> first = await(ai->token());
    // The link has not been switched on yet, so this covers the token alone; the second half
    // repeats it with a running server.
    await(ai->regenerateToken());
    const std::optional<QString> second = await(ai->token());
    EXPECT_TRUE(isNewToken(second));
    EXPECT_NE(second, first);
    EXPECT_EQ(stored(), second);
    EXPECT_FALSE(ai->isRunning()) << "a stopped link stays stopped";

    await(ai->setEnabled(true));
    const MCPServer* before = ai->server();
    ASSERT_NE(before, nullptr);
    await(ai->regenerateToken());
    EXPECT_TRUE(ai->isRunning());
    // The store and the running controller must agree on the new token, or clients set up now
    // would be refused after a relaunch.
    EXPECT_NE(await(ai->token()), second);
    EXPECT_EQ(stored(), await(ai->token()));

    // A failing random source keeps the token that was.
    const std::optional<QString> kept = await(ai->token());
    // Set only now, so the controller already has a good token to fall back on. Neither the token
    // in use nor the stored one may be lost, and the failure shows in lastError.
    randomFails = true;
    await(ai->regenerateToken());
    EXPECT_EQ(await(ai->token()), kept);
    EXPECT_EQ(stored(), kept);
    EXPECT_TRUE(ai->lastError());
}

TEST_F(VelmoraAITest, TheStoreBuildListensInTheRuntimeFolderOrFailsWithoutOne)
{
    auto ai = makeAI(setup(Distribution::AppStore));
    EXPECT_TRUE(ai->viaGroup());
    await(ai->setEnabled(true));
    ASSERT_TRUE(ai->isRunning());
    // A link on a unix socket runs without a port, so a missing port does not mean that it is
    // stopped.
    EXPECT_EQ(ai->port(), std::nullopt);
    const QString folder = runtime.file(QStringLiteral("velmora"));
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: 0700 lets only the owner enter
    // the folder and so reach the socket.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/mcp.sock")));
    await(ai->setEnabled(false));
    EXPECT_FALSE(ai->isRunning());
    // Stopping has to remove the socket file, since a unix socket's file otherwise stays behind
    // after its server closes.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/mcp.sock")));

    ai = makeAI(setup(Distribution::AppStore, false));
    await(ai->setEnabled(true));
    EXPECT_FALSE(ai->isRunning());
    EXPECT_EQ(ai->lastError(), QStringLiteral("The app group is missing"));
    EXPECT_EQ(ai->port(), std::nullopt);
    await(ai->setEnabled(false));
    EXPECT_EQ(ai->lastError(), QStringLiteral("The app group is missing")) << "switching off keeps the error";
    EXPECT_EQ(settings.value(QStringLiteral("ai.enabled")).toBool(), false);
}

TEST_F(VelmoraAITest, OverlappingStartsGiveOneServer)
{
    VelmoraAI::Setup direct = setup(Distribution::Direct);
    const quint16 preferred = direct.preferredPort;
    const auto ai = makeAI(direct);
    EXPECT_FALSE(ai->viaGroup());
    // Counts changes of the running state: with three overlapping starts, one signal means one
    // server.
    QSignalSpy servers(ai.get(), &VelmoraAI::runningChanged);
    bool firstDone = false;
    bool secondDone = false;
    const auto enable = [&](bool& done) -> QCoro::Task<> {
        co_await ai->setEnabled(true);
        done = true;
    };
    // Both calls are under way before the event loop runs again, and startIfEnabled adds a third
    // start on top. A controller that only checked for a finished server could start several.
    auto first = enable(firstDone);
    auto second = enable(secondDone);
    ai->startIfEnabled();
    // The test turns the event loop itself, in steps of up to 50 ms, because it waits for two
    // tasks at once.
    while (!firstDone || !secondDone)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    while (ai->server() == nullptr)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(ai->port());
    EXPECT_EQ(servers.count(), 1) << "one server came up";
    // The first port of the range is tried first; a surplus server would show up on one of the
    // other nine, which are probed next.
    EXPECT_EQ(*ai->port(), preferred);
    // Another server would hold the next port of the range.
    for (quint16 port = preferred; port < preferred + 10; ++port) {
        if (port == *ai->port())
            continue;
        // Declared inside the loop, so each probe gives its port back before the next one is
        // tried.
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, port)) << "port " << port << " is taken";
    }
    const MCPServer* running = ai->server();
    await(ai->setEnabled(true));
    // Enabling a running link must keep the same server object; a new one would cut off connected
    // clients.
    EXPECT_EQ(ai->server(), running);
}

TEST_F(VelmoraAITest, OnlyAStoredBooleanSwitchesTheLinkOnAtLaunch)
{
    // The text true counts as a stored boolean, but the number 1 and the text yes do not.
    // QVariant::toBool would turn both into true, so the setting cannot be read with that alone.
    const struct {
        const char* name;
        std::optional<QVariant> stored;
        bool starts;
    } cases[] = {
        { "absent", std::nullopt, false },
        { "true", QVariant(true), true },
        { "false", QVariant(false), false },
        { "the text true", QVariant(QStringLiteral("true")), true },
        { "a number", QVariant(1), false },
        { "another text", QVariant(QStringLiteral("yes")), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are shared by the cases, so the key is removed first; otherwise the value
        // of the case before would remain.
        settings.remove(QStringLiteral("ai.enabled"));
        if (c.stored)
            settings.setValue(QStringLiteral("ai.enabled"), *c.stored);
        const auto ai = makeAI(setup());
        EXPECT_EQ(ai->isEnabled(), c.starts);
        ai->startIfEnabled();
        // The start runs on; a link that must not start has already said no.
        const bool running = c.starts ? QTest::qWaitFor([&] { return ai->isRunning(); }, 5000) : ai->isRunning();
        // A link that should start gets up to five seconds, with events processed meanwhile, and
        // the wait ends as soon as it runs.
        EXPECT_EQ(running, c.starts);
    }
}
