// ctest-labels: ai-connect
#include "app/ai/AISettingsView.h"

#include "app/ai/ToolsFixture.h"
#include "app/ai/VelmoraAI.h"
#include "app/theme/ThemeSwitch.h"
#include "app/theme/ThemeText.h"

#include "support/MemorySecretStore.h"
#include "support/QtPrinters.h"
#include "support/ThemeGrab.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

// The AI pane, the command it offers and Claude Desktop's configuration file.

namespace {

// Checks the AI settings pane together with the VelmoraAI object behind it, the shell quoting of
// the relay path, and the merging of an entry into Claude Desktop's configuration. The plain tests
// call VelmoraAI's functions directly. The fixture builds an AI with fixed random bytes and
// secrets in memory, and its tests click the pane's controls and compare texts, stored settings
// and files. Starting and stopping finish later than the click, so the tests run the event loop
// until the state they need is reached. Some also save pictures of the pane.
const char* const unreadable = "Claude Desktops inställningsfil gick inte att läsa.";

// The entry under "velmora" as it must stand in the file: the relay is started with the single
// argument "mcp".
QJsonObject velmoraEntry(const QString& command)
{
    return QJsonObject { { QStringLiteral("command"), command },
        { QStringLiteral("args"), QJsonArray { QStringLiteral("mcp") } } };
}

} // namespace

TEST(ClaudeDesktopConfigTest, TheRelayIsEnteredAndEverythingElseKept)
{
    const QString relay = QStringLiteral("/opt/velmora/velmora-relay");
    struct Case {
        const char* name;
        // None means there is no file, while an empty array is a file without content; both must
        // lead to a fresh configuration.
        std::optional<QByteArray> before;
        // The whole file after, or none when the content cannot be used.
        std::optional<QJsonObject> after;
    };
    const QJsonObject other { { QStringLiteral("command"), QStringLiteral("other") } };
    // Only the "velmora" entry is replaced, and it is replaced whole, so the old "args" and "env"
    // vanish. An "mcpServers" that isn't an object gives way to a new one, but text without an
    // object at the top gives no result, which leaves the caller nothing to write.
    const std::vector<Case> cases {
        { "no file", std::nullopt,
            QJsonObject { { "mcpServers", QJsonObject { { "velmora", velmoraEntry(relay) } } } } },
        { "an empty file", QByteArray(),
            QJsonObject { { "mcpServers", QJsonObject { { "velmora", velmoraEntry(relay) } } } } },
        { "other servers and members", R"({"theme": "dark", "mcpServers": {"other": {"command": "other"}}})",
            QJsonObject { { "theme", "dark" },
                { "mcpServers", QJsonObject { { "other", other }, { "velmora", velmoraEntry(relay) } } } } },
        { "an older entry", R"({"mcpServers": {"velmora": {"command": "/old/velmora", "args": ["x"], "env": {}}}})",
            QJsonObject { { "mcpServers", QJsonObject { { "velmora", velmoraEntry(relay) } } } } },
        { "servers that are not an object", R"({"mcpServers": [1, 2]})",
            QJsonObject { { "mcpServers", QJsonObject { { "velmora", velmoraEntry(relay) } } } } },
        { "a top-level array", "[{\"mcpServers\": {}}]", std::nullopt },
        { "not JSON", "mcpServers = velmora", std::nullopt },
    };
    for (const Case& c : cases) {
        const std::optional<QByteArray> merged = VelmoraAI::claudeDesktopConfig(relay, c.before);
        // Asserted first, because c.after is dereferenced below whenever merged has a value.
        ASSERT_EQ(merged.has_value(), c.after.has_value()) << c.name;
        if (!merged)
            continue;
        EXPECT_EQ(QJsonDocument::fromJson(*merged).object(), *c.after) << c.name;
        // Pretty-printed, with the keys in order.
        EXPECT_EQ(*merged, QJsonDocument(*c.after).toJson(QJsonDocument::Indented)) << c.name;
    }
}

TEST(InstallCommandTest, ThePathIsOneWordWhateverItHolds)
{
    const QStringList paths { QStringLiteral("/opt/velmora/velmora-relay"), QStringLiteral("/home/a b/velmora-relay"),
        QStringLiteral("/tmp/\"quoted\"/relay"), QStringLiteral("/tmp/$HOME/relay"), QStringLiteral("/tmp/`id`/relay"),
        QStringLiteral("/tmp/it's/relay"), QStringLiteral("/tmp/'$(id)'\\n/relay"), QStringLiteral("/tmp/å ß/relay") };
    for (const QString& path : paths) {
        // A real shell judges the quoting. printf '%s' prints its arguments back to back, so an
        // unquoted "/home/a b/velmora-relay" would come out as "/home/ab/velmora-relay", and an
        // unquoted $HOME or `id` would be expanded.
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), QStringLiteral("printf '%s' ") + VelmoraAI::shellQuoted(path) });
        ASSERT_TRUE(shell.waitForFinished(30000));
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), path) << path.toStdString();
    }
}

namespace {

class AISettingsViewTest : public ::testing::Test, protected ToolsFixture {
protected:
    // settings, library, profile and clock come from ToolsFixture, so two AIs made in one test
    // work on the same settings and secrets.
    std::unique_ptr<VelmoraAI> makeAI(Distribution distribution, bool withRuntime = true)
    {
        VelmoraAI::Setup setup;
        setup.distribution = distribution;
        // Leaving the folder unset is how a test makes the start of a store build fail.
        if (withRuntime)
            setup.runtimeDirectory = runtime.path();
        // Somewhere from 20000 to 39999, so tests running side by side seldom ask for the same
        // port.
        setup.preferredPort = quint16(20000 + QRandomGenerator::global()->bounded(20000));
        // The first call gives bytes of 1, the second bytes of 2, and so on: repeatable, yet a new
        // key differs from the old one. The lambda holds the fixture's pointer, so the AI mustn't
        // call it after the fixture is gone.
        setup.randomBytes
            = [this](int count) -> std::optional<QByteArray> { return QByteArray(count, char(++randomCalls)); };
        // Nothing has to exist at this path for these tests; it shows up in the command texts and
        // in the configuration entry.
        setup.relayPath = QStringLiteral("/opt/velmora/velmora-relay");
        return std::make_unique<VelmoraAI>(setup, settings, secrets, library, profile, clock);
    }

    static void save(QWidget& pane, const QString& name)
    {
        QDir().mkpath(QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/ai-pane"));
        pane.adjustSize();
        EXPECT_TRUE(grabImage(pane).save(QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/ai-pane/") + name + ".png"));
    }

    // Whether the status line is drawn in red.
    static bool drawnRed(QWidget& line)
    {
        const QImage image = grabImage(line);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // One pixel is enough. Its red must be above 150 and more than 60 above both green
                // and blue, so (200, 60, 50) counts while white and greys, with equal parts,
                // don't.
                if (c.red() > 150 && c.red() > c.green() + 60 && c.red() > c.blue() + 60)
                    return true;
            }
        }
        return false;
    }

    TempDir runtime;
    MemorySecretStore secrets;
    int randomCalls = 0;
};

} // namespace

TEST_F(AISettingsViewTest, TheStatusLineFollowsTheLink)
{
    const auto ai = makeAI(Distribution::Direct);
    // Declared after the AI it refers to, so the pane is destroyed first.
    AISettingsView pane(*ai);
    pane.show();
    EXPECT_FALSE(pane.showsStatus());
    EXPECT_FALSE(pane.enabledSwitch()->isChecked());

    pane.enabledSwitch()->click();
    // Listening starts only after the click has returned. The wait is asserted because the port is
    // dereferenced below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ai->port().has_value(); }));
    EXPECT_TRUE(ai->isEnabled());
    EXPECT_TRUE(pane.showsStatus());
    // The text must name the port that ai reports, not the one makeAI asked for.
    EXPECT_EQ(
        pane.statusLine()->text(), QStringLiteral("Lyssnar på 127.0.0.1:%1, bara på den här datorn.").arg(*ai->port()));
    EXPECT_FALSE(drawnRed(*pane.statusLine()));
    save(pane, QStringLiteral("direct-listening"));

    pane.enabledSwitch()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ai->isRunning(); }));
    EXPECT_FALSE(pane.showsStatus());
    EXPECT_FALSE(ai->isEnabled());
}

TEST_F(AISettingsViewTest, AStoreBuildShowsTheRelayAndAFailureStaysRed)
{
    const auto ai = makeAI(Distribution::AppStore);
    AISettingsView pane(*ai);
    pane.show();
    pane.enabledSwitch()->click();
    // Waits for isRunning and not for a port, since a store build works through the relay and has
    // none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ai->isRunning(); }));
    EXPECT_EQ(pane.statusLine()->text(),
        QStringLiteral("På, via hjälpprogrammet. Bara program på den här datorn når Velmora."));
    EXPECT_EQ(ai->port(), std::nullopt);
    ASSERT_NE(pane.claudeDesktopButton(), nullptr);
    // "--" ends the options of claude itself, so the quoted path and "mcp" are kept together as
    // the command to run.
    EXPECT_EQ(pane.commandLabel()->text(),
        QStringLiteral("claude mcp add --scope user velmora -- '/opt/velmora/velmora-relay' mcp"));
    save(pane, QStringLiteral("store-on"));

    // Without a runtime folder the start fails; the failure stays after switching off.
    await(ai->setEnabled(false));
    // This AI gets the same settings as the first, which is switched off beforehand because the
    // click below toggles and has to start from off.
    const auto broken = makeAI(Distribution::AppStore, false);
    AISettingsView failing(*broken);
    failing.show();
    failing.enabledSwitch()->click();
    // isRunning would stay false here, so the error is what tells that the attempt is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return broken->lastError().has_value(); }));
    EXPECT_EQ(failing.statusLine()->text(), QStringLiteral("The app group is missing"));
    EXPECT_TRUE(drawnRed(*failing.statusLine()));
    failing.enabledSwitch()->click();
    // Lets events queued by the click reach the pane before checking that the error is still
    // shown.
    QCoreApplication::processEvents();
    EXPECT_TRUE(failing.showsStatus());
    EXPECT_EQ(failing.statusLine()->text(), QStringLiteral("The app group is missing"));
    EXPECT_TRUE(drawnRed(*failing.statusLine()));
    save(failing, QStringLiteral("store-failed"));
}

TEST_F(AISettingsViewTest, CopyPutsTheCommandOnTheClipboard)
{
    const auto ai = makeAI(Distribution::Direct);
    AISettingsView pane(*ai);
    EXPECT_EQ(pane.commandLabel()->text(), QStringLiteral("'/opt/velmora/velmora-relay' install"));
    EXPECT_EQ(pane.claudeDesktopButton(), nullptr);
    EXPECT_EQ(pane.copyButton()->text(), QStringLiteral("Kopiera"));
    // Puts other text there first, so that a command left by an earlier run can't make the
    // comparison pass.
    QApplication::clipboard()->setText(QStringLiteral("something else"));
    pane.copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), ai->installCommand());
    EXPECT_EQ(pane.copyButton()->text(), QStringLiteral("Kopierad"));
    // A second click while the label already says "Kopierad" must not turn it back.
    pane.copyButton()->click();
    EXPECT_EQ(pane.copyButton()->text(), QStringLiteral("Kopierad"));
}

TEST_F(AISettingsViewTest, ChatApprovalAndANewKey)
{
    const auto ai = makeAI(Distribution::Direct);
    // Reads the key before the button is used, so the wait below has an old value to differ from.
    const QString before = await(ai->token()).value();
    AISettingsView pane(*ai);
    EXPECT_FALSE(pane.chatApprovalSwitch()->isChecked());
    pane.chatApprovalSwitch()->click();
    EXPECT_EQ(settings.value(QString::fromLatin1(VelmoraAI::chatApprovalKey)).toString(), QStringLiteral("true"));
    EXPECT_TRUE(ai->allowsChatApproval());
    pane.chatApprovalSwitch()->click();
    EXPECT_FALSE(ai->allowsChatApproval());

    pane.newKeyButton()->click();
    // The new key arrives after the click, so the token is asked for repeatedly. It can differ
    // because each call of randomBytes gives another byte value.
    ASSERT_TRUE(QTest::qWaitFor([&] { return await(ai->token()) != before; }));
    EXPECT_EQ(await(ai->token())->size(), 48);
}

TEST_F(AISettingsViewTest, ClaudeDesktopIsUpdatedOrLeftAsItWas)
{
    const auto ai = makeAI(Distribution::AppStore);
    AISettingsView pane(*ai);
    TempDir claude;
    const QString file = claude.file(QStringLiteral("claude_desktop_config.json"));
    std::optional<QString> chosen;
    // Stands in for the folder dialog, which would wait for a user. chosen is captured by
    // reference, so assigning to it changes the next answer, and no value means cancelled.
    pane.setFolderChooser([&](QWidget*, const QString&) { return chosen; });

    // Cancelled: nothing changes.
    pane.addToClaudeDesktop();
    // The pane itself is never shown in this test, so isVisible would be false in either case;
    // isVisibleTo tells whether the line would appear along with the pane.
    EXPECT_FALSE(pane.claudeDesktopResult()->isVisibleTo(&pane));
    EXPECT_FALSE(QFileInfo::exists(file));

    chosen = claude.path();
    // Content that can't be parsed must stay byte for byte, because overwriting it would lose the
    // user's own configuration.
    writeAll(file, "not json");
    pane.addToClaudeDesktop();
    EXPECT_EQ(pane.claudeDesktopResult()->text(), QString::fromUtf8(unreadable));
    EXPECT_EQ(readAll(file), QByteArray("not json"));

    writeAll(file, R"({"mcpServers": {"other": {"command": "other"}}})");
    pane.addToClaudeDesktop();
    EXPECT_EQ(pane.claudeDesktopResult()->text(), QStringLiteral("Tillagd. Starta om Claude Desktop."));
    const QJsonObject servers
        = QJsonDocument::fromJson(readAll(file)).object().value(QStringLiteral("mcpServers")).toObject();
    // QJsonObject keeps its keys sorted, so the order in this comparison is fixed.
    EXPECT_EQ(servers.keys(), QStringList({ QStringLiteral("other"), QStringLiteral("velmora") }));
    EXPECT_EQ(servers.value(QStringLiteral("velmora")).toObject(), velmoraEntry(ai->relayPath()));
    save(pane, QStringLiteral("store-claude-desktop"));
}
