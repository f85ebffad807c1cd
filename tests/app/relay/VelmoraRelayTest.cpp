// ctest-labels: ai-relay
#include "app/ai/VelmoraAI.h"

#include "app/ai/PeerProcess.h"
#include "app/ai/ToolsFixture.h"
#include "app/relay/RelayHandOver.h"

#include "platform/concurrency/Detach.h"

#include "support/MemorySecretStore.h"
#include "support/MissingService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

// The relay program against a running link: the official MCP client starts it over stdio, and
// "install" registers it. A fake xdg-open on PATH stands for the desktop: it notes the URL the
// relay opens, and the test routes it to the link as the application's URL routing does.

namespace {

// Agrees without a dialog and counts the questions, so a test can tell how often the user would
// have been interrupted.
class AllowingApprover final : public ConnectionApprover {
public:
    QCoro::Task<bool> askToConnect() override
    {
        ++asked;
        co_return true;
    }
    int asked = 0;
};

// The execute permission is needed because the relay starts these files as programs found on PATH.
void writeScript(const QString& path, const QByteArray& text)
{
    writeAll(path, "#!/bin/sh\n" + text);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// `text` as one word of the shell scripts above.
QByteArray quoted(const QString& text)
{
    return VelmoraAI::shellQuoted(text).toUtf8();
}

// Runs the link inside the test process and the relay as a separate one. They meet only through
// the URL noted by the fake xdg-open and the local connection that follows, so the test's event
// loop must keep running while the relay works.
class VelmoraRelayTest : public ::testing::Test, protected ToolsFixture {
protected:
    void SetUp() override
    {
        // A copy of the relay in a folder with a space and without the application beside it.
        QDir().mkpath(home.file(QStringLiteral("relay dir")));
        relay = home.file(QStringLiteral("relay dir/velmora-relay"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_RELAY_PATH), relay));
        QDir().mkpath(home.file(QStringLiteral("bin")));
        opened = home.file(QStringLiteral("opened.txt"));
        // Appends one line for each call, so earlier URLs stay in the file and the handler below
        // can count its way through them.
        writeScript(home.file(QStringLiteral("bin/xdg-open")), "printf '%s\\n' \"$1\" >> " + quoted(opened) + "\n");

        VelmoraAI::Setup setup;
        setup.distribution = Distribution::Direct;
        setup.runtimeDirectory = runtime.path();
        // Gives a port from 20000 to 39999, which makes it unlikely that tests running side by
        // side want the same one.
        setup.preferredPort = quint16(20000 + QRandomGenerator::global()->bounded(20000));
        // Each call returns bytes of one value, 1 for the first call and 2 for the second. Keys
        // are thus repeatable, and a regenerated key is sure to differ from the one before.
        setup.randomBytes
            = [this](int count) -> std::optional<QByteArray> { return QByteArray(count, char(++randomCalls)); };
        setup.relayPath = relay;
        ai = std::make_unique<VelmoraAI>(setup, settings, secrets, library, profile, clock);
        auto owned = std::make_unique<AllowingApprover>();
        // The link takes over the approver, so this pointer is valid only while ai lives.
        approver = owned.get();
        ai->setConnectionApprover(std::move(owned));

        // The desktop hands every URL the relay opens to the link.
        QObject::connect(&poll, &QTimer::timeout, [this] {
            // The file appears with the first URL; until then there is nothing to route.
            if (!QFileInfo::exists(opened))
                return;
            const QList<QByteArray> lines = readAll(opened).split('\n');
            // Starts at the first line not yet handled, so a URL is passed on once although the
            // whole file is read each time. A file with one URL splits into that line and an empty
            // rest: routed becomes 1 and the rest is skipped. The second URL later takes that
            // place at index 1.
            for (qsizetype i = routed; i < lines.size(); ++i) {
                if (lines.at(i).isEmpty())
                    continue;
                urls.append(QUrl(QString::fromUtf8(lines.at(i))));
                // Started without waiting for it, because the handler runs inside the event loop
                // that the request itself needs.
                detach(ai->handleConnectRequest(urls.last()), ai.get());
                routed = i + 1;
            }
        });
        // The timer fires only while a test lets the event loop run, so a blocking wait for the
        // relay would leave its request unanswered.
        poll.start(50);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // The test's folder comes first, so its scripts are found before programs of the same name
        // on the machine. The rest of PATH stays, as node and the shell tools are needed.
        e.insert(QStringLiteral("PATH"), home.file(QStringLiteral("bin")) + QLatin1Char(':') + e.value("PATH"));
        // Home and configuration point into the temporary directory, so that installing does not
        // touch the settings of the person running the tests.
        e.insert(QStringLiteral("HOME"), home.path());
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral(".config")));
        e.insert(QStringLiteral("MCP_CLIENT_DIR"), QStringLiteral(VELMORA_MCP_CLIENT_DIR));
        return e;
    }

    // The directories are declared before ai and the timer after it. Destruction runs in reverse,
    // so the timer is gone before the link it calls, and the link before its files.
    TempDir home;
    TempDir runtime;
    MemorySecretStore secrets;
    QString relay;
    QString opened;
    std::unique_ptr<VelmoraAI> ai;
    AllowingApprover* approver = nullptr;
    QTimer poll;
    // Index of the first line of the opened file that has not been passed on.
    qsizetype routed = 0;
    int randomCalls = 0;
    QList<QUrl> urls;
};

} // namespace

TEST_F(VelmoraRelayTest, AnMCPClientReachesTheLinkThroughTheRelay)
{
    const QString client = QStringLiteral(VELMORA_MCP_CLIENT_DIR);
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()
        || !QFileInfo::exists(client + QStringLiteral("/node_modules/@modelcontextprotocol/sdk/package.json")))
        VELMORA_SKIP_WITHOUT_SERVICE("node and the MCP SDK (make mcp-client) are needed");
    // The link must be listening before the client starts.
    await(ai->setEnabled(true));
    ASSERT_TRUE(ai->port());

    const Finished connected = runPeer(QStringLiteral("node"),
        { QStringLiteral(VELMORA_FIXTURES_DIR "/ai/mcp-client/relay.mjs"), relay }, environment());
    ASSERT_EQ(connected.exitCode, 0) << connected.output.toStdString();
    // The client script prints its findings as one JSON object on its first line of output.
    const QJsonObject seen = QJsonDocument::fromJson(connected.output.split('\n').first()).object();
    EXPECT_EQ(seen.value(QStringLiteral("server")).toObject().value(QStringLiteral("name")).toString(),
        QStringLiteral("velmora"));
    const QJsonArray tools = seen.value(QStringLiteral("tools")).toArray();
    EXPECT_TRUE(tools.contains(QStringLiteral("list_talks"))) << connected.output.toStdString();
    EXPECT_TRUE(tools.contains(QStringLiteral("get_status")));
    EXPECT_TRUE(seen.value(QStringLiteral("status")).toObject().contains(QStringLiteral("busy")))
        << connected.output.toStdString();
    // Asked once, with a port of the relay's own.
    EXPECT_EQ(approver->asked, 1);
    // Stops the test here if there is no URL, because the lines below take the first one.
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls.first().host(), QStringLiteral("ai-connect"));
    EXPECT_TRUE(ConnectRequest::read(urls.first(), true)) << urls.first().toString().toStdString();
}

// A relay that is already running holds a key, which becomes worthless when the link makes a new
// one. The relay must get the new key by itself and still answer the request that met the refusal.
TEST_F(VelmoraRelayTest, AReplacedKeyIsAskedForOnceMore)
{
    await(ai->setEnabled(true));
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(relay, { QStringLiteral("mcp") });
    ASSERT_TRUE(process.waitForStarted(30000));
    QByteArray answers;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] { answers += process.readAllStandardOutput(); });
    const auto exchange = [&](const QByteArray& line) {
        // Emptied first, or the line break of the previous answer would end the wait at once. The
        // wait runs the event loop, which the output signal and the URL timer both depend on. The
        // long limit leaves time for a connection request in between.
        answers.clear();
        process.write(line + "\n");
        EXPECT_TRUE(QTest::qWaitFor([&] { return answers.endsWith('\n'); }, 60000)) << line.toStdString();
        return QJsonDocument::fromJson(answers).object();
    };
    EXPECT_TRUE(exchange(R"({"jsonrpc": "2.0", "id": 1, "method": "ping"})").contains(QStringLiteral("result")));
    // The relay has asked for its first key by now, so the later count of 2 means exactly one
    // further request.
    EXPECT_EQ(urls.size(), 1);

    await(ai->regenerateToken());
    const QJsonObject again = exchange(R"({"jsonrpc": "2.0", "id": 2, "method": "ping"})");
    // The answer carries the id of the second ping and a result, so the client notices nothing of
    // the change of key.
    EXPECT_EQ(again.value(QStringLiteral("id")).toInt(), 2);
    EXPECT_TRUE(again.contains(QStringLiteral("result"))) << answers.toStdString();
    EXPECT_EQ(urls.size(), 2);
    EXPECT_EQ(approver->asked, 2);

    // The end of its input is what tells a program spoken to over stdio to stop. It has to leave
    // in good order, with exit code 0.
    process.closeWriteChannel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(process.exitCode(), 0);
}

// Unlike the other relay tests, this one does not switch the link on. The install command has to
// bring that about through the URL it opens.
TEST_F(VelmoraRelayTest, InstallRegistersTheRelayWithClaude)
{
    const QString calls = home.file(QStringLiteral("claude-calls.txt"));
    // Writes each argument on a line of its own and a percent sign after each call. This shows
    // where one call ends, and an argument split at a space would take up two lines.
    writeScript(home.file(QStringLiteral("bin/claude")),
        "for word in \"$@\"; do printf '%s\\n' \"$word\"; done >> " + quoted(calls) + "\nprintf '%%\\n' >> "
            + quoted(calls) + "\n");
    const QString desktop = home.file(QStringLiteral(".config/Claude/claude_desktop_config.json"));
    QDir().mkpath(QFileInfo(desktop).path());
    // The file already holds another server and an unrelated setting. Both must still be there
    // afterwards, so the entry has to be merged in and the file not simply written anew.
    writeAll(desktop, R"({"mcpServers": {"other": {"command": "other", "args": []}}, "theme": "dark"})");

    const Finished installed = runPeer(relay, { QStringLiteral("install") }, environment());
    ASSERT_EQ(installed.exitCode, 0) << installed.output.toStdString();
    EXPECT_TRUE(ai->isEnabled());
    EXPECT_TRUE(ai->isRunning());

    const QJsonObject config = QJsonDocument::fromJson(readAll(desktop)).object();
    EXPECT_EQ(config.value(QStringLiteral("theme")).toString(), QStringLiteral("dark"));
    const QJsonObject servers = config.value(QStringLiteral("mcpServers")).toObject();
    EXPECT_EQ(servers.value(QStringLiteral("other")).toObject().value(QStringLiteral("command")).toString(),
        QStringLiteral("other"));
    // The path stands here as it is, without quotes despite its space, since command and arguments
    // are separate values in the JSON.
    EXPECT_EQ(servers.value(QStringLiteral("velmora")).toObject(),
        QJsonObject({ { QStringLiteral("command"), relay },
            { QStringLiteral("args"), QJsonArray { QStringLiteral("mcp") } } }));

    // Each word arrives as one argument, the path with its space included.
    const QStringList words = QString::fromUtf8(readAll(calls)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The old entry is removed before the new one is added, so that installing again replaces it.
    // The double hyphen ends the options of the called program; what follows is the command to
    // register.
    const QStringList expected { QStringLiteral("mcp"), QStringLiteral("remove"), QStringLiteral("--scope"),
        QStringLiteral("user"), QStringLiteral("velmora"), QStringLiteral("%"), QStringLiteral("mcp"),
        QStringLiteral("add"), QStringLiteral("--scope"), QStringLiteral("user"), QStringLiteral("velmora"),
        QStringLiteral("--"), relay, QStringLiteral("mcp"), QStringLiteral("%") };
    EXPECT_EQ(words, expected);
}

// An answer counts only if it repeats the nonce of this request and brings a usable key and port.
// The first case is accepted, and the later JSON bodies each change one thing in it.
TEST(RelayHandOverTest, OnlyTheAnswerToItsOwnRequestCounts)
{
    const QString nonce = QStringLiteral("0F8E5C4A-2B7D-4E19-9A3C-6D5B8E7F1A20");
    const QByteArray token = QByteArray(48, 'a');
    struct Case {
        const char* name;
        QByteArray body;
        bool taken;
    };
    // In the line break case the raw string keeps the backslashes, so a real line break appears
    // only once the JSON is parsed, and the check has to look at the parsed value. A port must be
    // a JSON number other than 0; the text "1" is refused.
    const std::vector<Case> cases {
        { "its own", R"({"nonce": ")" + nonce.toLatin1() + R"(", "token": ")" + token + R"(", "port": 47326})", true },
        { "another nonce", R"({"nonce": "other", "token": ")" + token + R"(", "port": 47326})", false },
        { "a short token", R"({"nonce": ")" + nonce.toLatin1() + R"(", "token": "abc", "port": 47326})", false },
        { "a token with a line break",
            R"({"nonce": ")" + nonce.toLatin1() + R"(", "token": ")" + token + R"(\r\nX: y", "port": 47326})", false },
        { "port 0", R"({"nonce": ")" + nonce.toLatin1() + R"(", "token": ")" + token + R"(", "port": 0})", false },
        { "port as text", R"({"nonce": ")" + nonce.toLatin1() + R"(", "token": ")" + token + R"(", "port": "1"})",
            false },
        { "not JSON", "nonce=" + nonce.toLatin1(), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RelayHandOver::fromPost(c.body, nonce).has_value(), c.taken) << c.name;
}
