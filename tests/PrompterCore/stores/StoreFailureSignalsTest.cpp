// ctest-labels: architecture
#include "PrompterCore/pace/PaceProfile.h"
#include "PrompterCore/remote/RemoteListener.h"
#include "PrompterCore/stores/ScriptStore.h"

#include "platform/clock/VirtualClock.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <type_traits>

using namespace velmora;
using velmora::test::TempDir;
using velmora::test::writeAll;

namespace {

constexpr int waitMs = 5000;

// Services are handed in; nothing falls back to a clock of its own.
static_assert(!std::is_constructible_v<ScriptStore, QString>);
static_assert(!std::is_default_constructible_v<RemoteListener>);

// What a user interface sees of a store: every failed write, and the thread it heard it on. It
// knows only the part every store shares.
class FailureWatch {
public:
    explicit FailureWatch(FileStore& store)
    {
        QObject::connect(&store, &FileStore::writeFailed, [this](const QString& error) {
            errors.append(error);
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    }
    bool waitForFailures(qsizetype count)
    {
        return QTest::qWaitFor([&] { return errors.size() >= count; }, waitMs);
    }

    QStringList errors;
    bool onMainThread = true;
};

// A file where the store's folder should be: no write can succeed, whoever runs the test.
struct BlockedFolder {
    TempDir dir;
    QString folder = dir.file(QStringLiteral("Tindrel"));
    BlockedFolder() { writeAll(folder, "not a folder"); }
    QString file(const char* name) const { return folder + QLatin1Char('/') + QLatin1String(name); }
    void unblock() const { QFile::remove(folder); }
};

} // namespace

TEST(StoreFailureSignalsTest, AScriptStoreThatCannotWriteSaysSoAndKeepsTheChange)
{
    BlockedFolder blocked;
    VirtualClock clock;
    ScriptStore store(blocked.file(ScriptStore::fileName), clock);
    FailureWatch watch(store);

    QCoro::waitFor(store.load()); // the sample cannot be written
    ASSERT_TRUE(watch.waitForFailures(1));
    const Script script { QUuid::createUuid(), QStringLiteral("Ny"), QStringLiteral("Text"), std::nullopt, clock.now(),
        clock.now() };
    const QList<Script> list = QCoro::waitFor(store.upsert(script));
    ASSERT_TRUE(watch.waitForFailures(2));
    EXPECT_EQ(list.first().id, script.id) << "the change is kept in memory";
    EXPECT_TRUE(watch.onMainThread);
    EXPECT_TRUE(watch.errors.last().contains(blocked.folder)) << watch.errors.last().toStdString();

    blocked.unblock();
    QSignalSpy changed(&store, &ScriptStore::changed);
    QCoro::waitFor(store.remove(QUuid::createUuid()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, waitMs));
    EXPECT_TRUE(store.lastWriteError().isEmpty()) << "the next change wrote everything";
    EXPECT_EQ(watch.errors.size(), 2);
}

TEST(StoreFailureSignalsTest, APaceProfileThatCannotWriteSaysSoAndKeepsThePace)
{
    BlockedFolder blocked;
    PaceProfile profile(blocked.file(PaceProfile::fileName));
    FailureWatch watch(profile);

    QCoro::waitFor(profile.record(150, QStringLiteral("sv-SE")));
    ASSERT_TRUE(watch.waitForFailures(1));
    EXPECT_TRUE(watch.onMainThread);
    EXPECT_EQ(watch.errors.first(), profile.lastWriteError());
    EXPECT_EQ(QCoro::waitFor(profile.wpm(QStringLiteral("sv"))), 150) << "the pace is kept in memory";
}
