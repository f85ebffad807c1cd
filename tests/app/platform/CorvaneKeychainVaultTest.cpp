// ctest-labels: course-keyring
#include "app/platform/CorvaneKeychainVault.h"
#include "app/platform/CorvaneOAuthToken.h"

#include "support/Await.h"
#include "support/MissingService.h"
#include "support/PrivateSession.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

// Each test runs itself again as a child process in an environment of its own (a temporary home,
// a private session bus or none), so the secret store library never sees the developer's
// session, and the bus connection it keeps for the process cannot leak from one case into the
// other.

namespace {

// These variables tell a process its role. Without the mode it is the parent that starts the
// child; "bus" or "nobus" selects the child's part of one test. The secret travels the same way,
// so that both processes search for the same text.
const char* const childMode = "VELMORA_KEYRING_CHILD";
const char* const childSecret = "VELMORA_KEYRING_SECRET";

// The secret is part of both the access and the refresh token, so a search for it finds either
// one. The issue time is the current time, so two calls with one secret may give different bytes:
// keep the result when it is to be compared later.
QByteArray tokenRecord(const QByteArray& secret)
{
    return CorvaneOAuthToken { QString::fromLatin1(secret), QString::fromLatin1(secret + "-refresh"),
        QStringLiteral("Bearer"), 3600, QStringLiteral("apps"), QDateTime::currentDateTimeUtc() }
        .toBytes();
}

// A private home for the child, told what to do and which secret to use.
QProcessEnvironment isolated(const TempDir& home, const QByteArray& mode, const QByteArray& secret)
{
    QProcessEnvironment environment = privateSessionEnvironment(home);
    environment.insert(QString::fromLatin1(childMode), QString::fromLatin1(mode));
    environment.insert(QString::fromLatin1(childSecret), QString::fromLatin1(secret));
    return environment;
}

// Runs this program's `test` in `environment`, through `wrapper` when given; returns its output
// when it passed.
void runChild(const QString& test, const QProcessEnvironment& environment, const QStringList& wrapper)
{
    // The first entry is the program to start: the wrapper if there is one, otherwise this
    // executable. start() takes the list by reference, so it sees the list after takeFirst() has
    // shortened it.
    QStringList arguments = wrapper;
    arguments << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_filter=") + test;
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(arguments.takeFirst(), arguments);
    ASSERT_TRUE(child.waitForStarted(10000));
    // Two minutes leave room for the waits inside the child, up to 10 and 30 seconds for the
    // keyring daemon alone. A failed ASSERT leaves this helper only; the calling test carries on.
    ASSERT_TRUE(child.waitForFinished(120000)) << "the child did not end";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not enough, because a skipped test or a filter that matches nothing ends with
    // it too. Asking for one passed test proves that the child's part really ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// A new secret for each run, so any file that holds it was written by this run.
QByteArray newSecret()
{
    return "secret-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
}

// Each call makes a separate vault over the same two names. Reading through a second one shows
// that the record lives in the store and not in the object.
CorvaneKeychainVault testVault()
{
    return CorvaneKeychainVault(QStringLiteral("corvane.velmora.corvane.oauth.v1"), QStringLiteral("velmora-tests"));
}

} // namespace

TEST(CorvaneKeychainVaultTest, RecordIsStoredReplacedReadAndDeletedInTheSecretService)
{
    const QByteArray secret = qgetenv(childSecret);
    // The child's half comes first and ends with a return. Falling through would lead it into the
    // parent's half.
    if (qgetenv(childMode) == "bus") {
        // Inside the private bus: unlock a fresh login keyring with a password on standard input.
        QProcess daemon;
        daemon.start(QStringLiteral("gnome-keyring-daemon"), { "--unlock", "--components=secrets" });
        ASSERT_TRUE(daemon.waitForStarted(10000));
        daemon.write("velmora-test-password");
        // The daemon reads the password up to the end of its input, so the channel has to be
        // closed before waiting for it.
        daemon.closeWriteChannel();
        // The started process is expected to end with code 0 while the secret service goes on in
        // the background. Using the vault before that could meet a keyring that is still locked.
        ASSERT_TRUE(daemon.waitForFinished(30000));
        ASSERT_EQ(daemon.exitCode(), 0) << daemon.readAllStandardError().toStdString();

        CorvaneKeychainVault vault = testVault();
        const QByteArray first = tokenRecord(secret);
        const QByteArray second = tokenRecord(secret + "-renewed");
        // An empty store is a success without a value, not a failure. Callers can thereby tell
        // "nothing saved" from "store not reachable".
        const auto empty = await(vault.load());
        ASSERT_TRUE(empty) << empty.failure().detail.toStdString();
        EXPECT_EQ(empty.value(), std::nullopt);
        const auto saved = await(vault.save(first));
        ASSERT_TRUE(saved) << saved.failure().detail.toStdString();
        EXPECT_EQ(await(vault.load()).value(), first);
        ASSERT_TRUE(await(vault.save(second)));
        EXPECT_EQ(await(vault.load()).value(), second);
        // Another vault over the same names reads the same record.
        EXPECT_EQ(await(testVault().load()).value(), second);
        // Has to run while the record is still stored: after remove() there would be nothing left
        // to find. The renewed secret contains the original one, so a single search covers both
        // records.
        EXPECT_TRUE(filesHolding(qEnvironmentVariable("HOME"), secret).isEmpty());
        ASSERT_TRUE(await(vault.remove()));
        EXPECT_EQ(await(vault.load()).value(), std::nullopt);
        // Removing a record that is no longer there also succeeds.
        EXPECT_TRUE(await(vault.remove()));
        return;
    }
    // A process that has some other mode must not start children of its own.
    if (qEnvironmentVariableIsSet(childMode))
        GTEST_SKIP() << "a child of another case";

    const QString runSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (runSession.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
        VELMORA_SKIP_WITHOUT_SERVICE("dbus-run-session and gnome-keyring-daemon are needed");
    TempDir home;
    const QByteArray token = newSecret();
    // The filter repeats this test's full name, so renaming the test means changing the string as
    // well. Otherwise the child runs nothing and the check for one passed test fails.
    runChild(QStringLiteral("CorvaneKeychainVaultTest.RecordIsStoredReplacedReadAndDeletedInTheSecretService"),
        isolated(home, "bus", token), { runSession, QStringLiteral("--") });
    // Searched again from outside once the child has ended, which includes whatever was written
    // while its session shut down.
    EXPECT_TRUE(filesHolding(home.path(), token).isEmpty());
}

TEST(CorvaneKeychainVaultTest, WithoutASessionBusTheVaultFailsWithItsCodeAndWritesNothing)
{
    const QByteArray secret = qgetenv(childSecret);
    if (qgetenv(childMode) == "nobus") {
        CorvaneKeychainVault vault = testVault();
        const auto saved = await(vault.save(tokenRecord(secret)));
        ASSERT_FALSE(saved);
        // The failure carries a numeric status that is not 0, and the text for the user has to
        // contain that number. Loading is expected to fail with the same one, so the cause reads
        // alike for both operations.
        const int status = saved.failure().kind.status();
        EXPECT_NE(status, 0);
        EXPECT_TRUE(saved.failure().userText.contains(QString::number(status)))
            << saved.failure().userText.toStdString();
        const auto loaded = await(vault.load());
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.failure().kind.status(), status);
        EXPECT_FALSE(await(vault.remove()));
        return;
    }
    if (qEnvironmentVariableIsSet(childMode))
        GTEST_SKIP() << "a child of another case";

    TempDir home;
    const QByteArray token = newSecret();
    // With no wrapper the child is started directly, and no session bus is launched around it.
    runChild(QStringLiteral("CorvaneKeychainVaultTest.WithoutASessionBusTheVaultFailsWithItsCodeAndWritesNothing"),
        isolated(home, "nobus", token), {});
    // A failed save must not fall back to a file: the token may not turn up anywhere in the
    // child's home.
    EXPECT_TRUE(filesHolding(home.path(), token).isEmpty());
}
