// ctest-labels: appmodel
#include "app/launch/AppServices.h"

#include "app/prompter/OverlayPanel.h"

#include "AppModelFixture.h"
#include "support/Results.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// The services on `dataDir` with fake speech, surfaces and studios.
AppServices::Setup setupOn(const QString& dataDir, const QString& settingsFile, FakeSpeech& speech)
{
    AppServices::Setup setup;
    setup.dataDir = dataDir;
    setup.settingsFile = settingsFile;
    setup.speech = speech.services();
    // No listener for the network in tests.
    setup.distribution = Distribution::AppStore;
    // The fakes ignore the services they are handed, so no real window appears unless a test
    // clears these factories.
    setup.makeOverlay = [](AppServices&) { return std::make_unique<FakeOverlay>(); };
    setup.makeRig = [](AppServices&) { return std::make_unique<FakeRig>(); };
    // Static, so the factory below can use it without a capture and it still exists after this
    // function returns. All setups in the process share this one counter.
    static int shutdowns = 0;
    setup.makeStudio = [](const Script& script, AppServices& services) {
        // The inner lambda keeps a reference to the services, so they must outlive any studio that
        // may still ask for a prompter.
        return std::make_unique<FakeStudio>(
            script, [&services](const Script& s) { return services.makePrompter(s); }, shutdowns);
    };
    return setup;
}

// Members are built in the order they are declared: the settings path needs the directory, and the
// fake speech needs the clock.
class AppServicesTest : public ::testing::Test {
protected:
    TempDir dir;
    const QString settingsFile = dir.file(QStringLiteral("settings.ini"));
    VirtualClock clock;
    FakeSpeech speech { clock };
};

} // namespace

TEST_F(AppServicesTest, BuildsTheModelOnTheUsersDataFolder)
{
    // This test works in the default data folder and deletes a file there. Without Qt's test mode
    // that would be the user's own folder, so the test stops here if the mode is off.
    ASSERT_TRUE(QStandardPaths::isTestModeEnabled());
    AppServices::Setup setup = setupOn(QString(), settingsFile, speech);
    // Replaces the empty folder passed above with the one a fresh Setup chooses, which is the
    // default under test.
    setup.dataDir = AppServices::Setup().dataDir;
    // The real panel and rig.
    setup.makeOverlay = nullptr;
    setup.makeRig = nullptr;
    EXPECT_EQ(setup.dataDir, AppPaths::dataDir());
    EXPECT_TRUE(setup.dataDir.endsWith(QStringLiteral("/Tindrel")));
    // A file left by an earlier run would be loaded instead. With it gone, the single script and
    // the file checked below must come from this load.
    QFile::remove(QDir(setup.dataDir).filePath(QStringLiteral("scripts.json")));

    auto services = AppServices::create(setup);
    ASSERT_EQ(failureOf(services), std::nullopt);
    AppModel& model = services.value()->model();
    QCoro::waitFor(model.loadScripts());
    ASSERT_EQ(model.scripts().size(), 1);
    EXPECT_TRUE(QFile::exists(QDir(setup.dataDir).filePath(QStringLiteral("scripts.json"))));

    // The model's prompters and studios are made on the same services; keys reach its prompter.
    EXPECT_TRUE(services.value()->keyMonitor().isStarted());
    model.showOverlayForEditor(PrompterWindowLayout::CameraStrip);
    ASSERT_NE(model.prompter(), nullptr);
    EXPECT_TRUE(model.overlayVisible());
    // Read before the key command, so the check is for a step of 10 from whatever speed the
    // prompter starts with.
    const double wpm = model.prompter()->wpm();
    emit services.value()->keyMonitor().commandPressed(RemoteCommand::Faster);
    EXPECT_EQ(model.prompter()->wpm(), wpm + 10);
    EXPECT_EQ(model.prompter()->script(), model.scripts().first());
    EXPECT_EQ(model.studio(model.scripts().first()).prompter().script(), model.scripts().first());
    model.hideOverlay();
    // The panel fades out on real time; nothing may still wait on the clock when the services go.
    QTest::qWait(int(OverlayPanel::fadeSeconds * 1000) + 300);
}

TEST_F(AppServicesTest, ASecondInstanceOnTheSameDataFolderIsRefused)
{
    const QString dataDir = dir.file(QStringLiteral("Tindrel"));
    // The result is kept in a variable because it owns the services, and the services hold the
    // folder's lock for as long as they live.
    auto first = AppServices::create(setupOn(dataDir, settingsFile, speech));
    ASSERT_EQ(failureOf(first), std::nullopt);

    const auto second = AppServices::create(setupOn(dataDir, settingsFile, speech));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.failure().kind, InstanceLockFailure::AlreadyRunning);
    EXPECT_EQ(second.failure().userText, QStringLiteral("Velmora körs redan."));
    // The holder named in the detail is this very process, so the lock also refuses a second start
    // within one process.
    EXPECT_TRUE(second.failure().detail.contains(QString::number(QCoreApplication::applicationPid())))
        << second.failure().detail.toStdString();

    TempDir other;
    EXPECT_EQ(failureOf(AppServices::create(setupOn(other.path(), settingsFile, speech))), std::nullopt)
        << "another data folder is another instance";

    // Destroying the services releases the lock, and the same folder can then be opened again.
    first.value().reset();
    EXPECT_EQ(failureOf(AppServices::create(setupOn(dataDir, settingsFile, speech))), std::nullopt)
        << "the lock goes with its holder";
}

TEST_F(AppServicesTest, ALockLeftByAnInstanceThatEndedIsTakenOver)
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    // QProcess reports the pid only while it regards the process as running, so it is read before
    // waiting for the end.
    const qint64 pid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());

    const QString dataDir = dir.file(QStringLiteral("Tindrel"));
    ASSERT_TRUE(QDir().mkpath(dataDir));
    // A lock file of three lines: the pid of the ended process, a program name and this machine's
    // host name. A pid can be looked up only on the machine it belongs to, so the host name has to
    // match for the holder to be recognised as gone.
    writeAll(QDir(dataDir).filePath(QLatin1String(InstanceLock::fileName)),
        QStringLiteral("%1\nvelmora\n%2\n").arg(pid).arg(QSysInfo::machineHostName()).toUtf8());
    EXPECT_EQ(failureOf(AppServices::create(setupOn(dataDir, settingsFile, speech))), std::nullopt);
}

TEST_F(AppServicesTest, TemporariesOfSavesThatNeverFinishedAreRemovedOnceTheLockIsHeld)
{
    const QString dataDir = dir.file(QStringLiteral("Tindrel"));
    ASSERT_TRUE(QDir().mkpath(dataDir));
    const QDir data(dataDir);
    // A leftover is one of the program's own file names followed by a dot and six letters or
    // digits.
    const QStringList stale { QStringLiteral("scripts.json.aB3xZ9"), QStringLiteral("pace.json.Q1w2E3") };
    // Each of these misses the pattern in one way: no suffix, a suffix of seven letters, a foreign
    // base name, and six characters that are not all letters or digits.
    const QStringList kept { QStringLiteral("scripts.json"), QStringLiteral("scripts.json.corrupt"),
        QStringLiteral("notes.json.aB3xZ9"), QStringLiteral("scripts.json.a-b_c.") };
    for (const QString& name : stale + kept)
        writeAll(data.filePath(name), "x");

    auto first = AppServices::create(setupOn(dataDir, settingsFile, speech));
    ASSERT_EQ(failureOf(first), std::nullopt);
    for (const QString& name : stale)
        EXPECT_FALSE(data.exists(name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(data.exists(name)) << name.toStdString();

    // A refused second start touches nothing of the running one.
    writeAll(data.filePath(stale.first()), "a save in progress");
    // If the clean-up ran before the lock was taken, the file just written would be gone after
    // this refused start.
    EXPECT_FALSE(AppServices::create(setupOn(dataDir, settingsFile, speech)));
    EXPECT_TRUE(data.exists(stale.first()));
}

TEST_F(AppServicesTest, ADataFolderThatCannotBeMadeIsRefused)
{
    const QString blocked = dir.file(QStringLiteral("Tindrel"));
    // A plain file at the path keeps the folder from being created, which must be reported as
    // Unavailable and not as a running instance.
    writeAll(blocked, "a file, not a folder");
    const auto services = AppServices::create(setupOn(blocked, settingsFile, speech));
    ASSERT_FALSE(services);
    EXPECT_EQ(services.failure().kind, InstanceLockFailure::Unavailable);
    EXPECT_FALSE(services.failure().userText.isEmpty());
}
