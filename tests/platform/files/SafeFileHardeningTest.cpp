// ctest-labels: hardening
#include "platform/files/SafeFile.h"

#include "support/MissingService.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::readAll;
using velmora::test::TempDir;
using velmora::test::writeAll;

namespace {

// Covers two hard cases of SafeFile: writing to a full disk and clearing leftover temporary files.
// FullDisk mounts a tiny file system so that a write really runs out of room, and the test is
// skipped where mounting fails. Both tests compare complete folder listings, hidden files
// included, so a stray temporary or a wrongly deleted file shows up.
QStringList entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// A file system of 64 KiB of its own, mounted for the test (as root) and unmounted after it.
class FullDisk {
public:
    FullDisk()
        : m_folder(m_dir.file(QStringLiteral("disk")))
    {
        QDir().mkpath(m_folder);
        // Only exit status 0 counts as mounted; execute() returns a negative value when the
        // program cannot be run.
        m_mounted = QProcess::execute(QStringLiteral("mount"),
                        { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                            QStringLiteral("size=64k"), QStringLiteral("tmpfs"), m_folder })
            == 0;
    }
    ~FullDisk()
    {
        // The destructor body runs before the members are destroyed, so the disk is unmounted
        // before m_dir goes.
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), { m_folder });
    }
    bool mounted() const { return m_mounted; }
    QString file(const char* name) const { return m_folder + QLatin1Char('/') + QLatin1String(name); }
    QString folder() const { return m_folder; }

private:
    // Must stay declared before m_folder, whose initializer uses it.
    TempDir m_dir;
    QString m_folder;
    bool m_mounted = false;
};

} // namespace

TEST(SafeFileHardeningTest, AFullDiskIsReportedWithTheSystemsReasonAndTheOldFileKept)
{
    FullDisk disk;
    if (!disk.mounted())
        VELMORA_SKIP_WITHOUT_SERVICE("a small tmpfs could not be mounted (it takes root)");
    const QString path = disk.file("scripts.json");
    ASSERT_TRUE(SafeFile::write(path, "[]\n"));

    // Larger than the disk, twice: the first refusal left nothing behind that takes room.
    for (const qsizetype size : { 200 * 1024, 128 * 1024 }) {
        SCOPED_TRACE(size);
        // Both sizes exceed the 64 KiB disk, so each write must fail, whatever the previous one
        // did.
        const FileResult<void> written = SafeFile::write(path, QByteArray(size, 'x'));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.failure().kind, FileFailure::Unwritable);
        EXPECT_TRUE(written.detail().contains(QStringLiteral("No space left on device")))
            << written.detail().toStdString();
        EXPECT_FALSE(written.detail().contains(QStringLiteral("Unknown error")));
        // The old content has to survive, so a write may not touch the target before the new bytes
        // are complete.
        EXPECT_EQ(readAll(path), "[]\n");
        EXPECT_EQ(entries(disk.folder()), QStringList { QStringLiteral("scripts.json") });
    }
}

TEST(SafeFileHardeningTest, StaleTemporariesOfOurFilesAreRemovedAndNothingElse)
{
    TempDir dir;
    // A stale name is one of the given file names, a dot and exactly six letters or digits. The
    // kept names each miss that by a little: five or seven characters, a hyphen, no dot, or a file
    // name that is not in the list.
    const QStringList stale { "pace.json.Zq81aB", "scripts.json.AbCdEf", "scripts.json.x1Y2z3", "talks.json.QWERTY" };
    QStringList kept { "other.json.AbCdEf", "pace.json.lock", "scripts.json", "scripts.json.AbCdE",
        "scripts.json.AbCdEfG", "scripts.json.ab-cde", "scripts.json.corrupt", "scripts.json.corrupt-20250101-101010",
        "scripts.jsonAbCdEfG" };
    for (const QString& name : stale + kept)
        writeAll(dir.file(name), "{}");

    const QStringList names { "scripts.json", "talks.json", "pace.json" };
    QStringList removed = SafeFile::removeStaleTemporaries(dir.path(), names);
    // The order of removal is not part of the check; the expected list is already written in
    // sorted order.
    removed.sort();
    QStringList expected;
    for (const QString& name : stale)
        expected.append(dir.file(name));
    EXPECT_EQ(removed, expected);
    kept.sort();
    EXPECT_EQ(entries(dir.path()), kept);
    // A folder that does not exist yields an empty list.
    EXPECT_TRUE(SafeFile::removeStaleTemporaries(dir.file(QStringLiteral("missing")), names).isEmpty());
}
