// ctest-labels: core
#include "platform/files/SafeFile.h"

#include "support/QtPrinters.h"
#include "support/Results.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::readAll;
using velmora::test::TempDir;
using velmora::test::writeAll;

// Checks writing, reading and moving aside of files in a temporary folder. Successful writes must
// replace the whole file and leave nothing beside it, and failures must carry a kind and, for
// reads and writes, a reason. Failures are provoked by putting a file where a folder is needed or
// a folder where a file is needed, which works for root too, unlike permission bits. Moving aside
// is run repeatedly to show that no earlier copy is lost.
TEST(SafeFileTest, WriteReplacesWholeFileAndCreatesFolders)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("a/b/data.json"));
    // Neither folder exists yet. The first content is the longer one, so writing over it in place
    // without truncating would leave a tail behind.
    ASSERT_TRUE(SafeFile::write(path, "first, longer content"));
    ASSERT_TRUE(SafeFile::write(path, "second"));
    EXPECT_EQ(readAll(path), "second");
    // Hidden files are listed as well, so a temporary left by either write would fail this.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("a/b"))).entryList(QDir::Files | QDir::Hidden), QStringList { "data.json" });
}

TEST(SafeFileTest, FailedWritesSayWhyAndLeaveWhatWasThere)
{
    TempDir dir;
    // A file where the folder should be: the folder cannot be made, whoever runs the test.
    writeAll(dir.file(QStringLiteral("blocker")), "keep");
    const FileResult<void> noFolder = SafeFile::write(dir.file(QStringLiteral("blocker/data.json")), "new");
    // Fatal, so that failure() is read only from a failed result.
    ASSERT_FALSE(noFolder);
    EXPECT_EQ(noFolder.failure().kind, FileFailure::Unwritable);
    EXPECT_FALSE(noFolder.detail().isEmpty());
    EXPECT_EQ(readAll(dir.file(QStringLiteral("blocker"))), "keep");

    // A folder where the file should be cannot be replaced by a file.
    QDir(dir.path()).mkdir(QStringLiteral("taken"));
    const FileResult<void> onFolder = SafeFile::write(dir.file(QStringLiteral("taken")), "new");
    ASSERT_FALSE(onFolder);
    EXPECT_EQ(onFolder.failure().kind, FileFailure::Unwritable);
    EXPECT_FALSE(onFolder.detail().isEmpty());
    // The failed write must not have removed the folder to make room.
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("taken"))).isDir());
}

TEST(SafeFileTest, ReadTellsMissingFromUnreadable)
{
    TempDir dir;
    const auto missing = SafeFile::read(dir.file(QStringLiteral("none")));
    ASSERT_FALSE(missing);
    // A missing file has its own kind, so callers can tell it from one that exists but cannot be
    // read.
    EXPECT_EQ(missing.failure().kind, FileFailure::Missing);

    writeAll(dir.file(QStringLiteral("ok")), "bytes");
    const auto ok = SafeFile::read(dir.file(QStringLiteral("ok")));
    EXPECT_EQ(failureOf(ok), std::nullopt);
    EXPECT_EQ(*ok, "bytes");

    // A folder where a file is expected cannot be read, whoever runs the test.
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const auto unreadable = SafeFile::read(dir.file(QStringLiteral("folder")));
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.failure().kind, FileFailure::Unreadable);
    EXPECT_FALSE(unreadable.detail().isEmpty());
}

TEST(SafeFileTest, MoveAsideKeepsEveryEarlierCopy)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("scripts.json"));
    writeAll(path, "bad 1");
    EXPECT_EQ(SafeFile::moveAside(path), FileResult<QString>(path + QStringLiteral(".corrupt")));
    EXPECT_FALSE(QFileInfo::exists(path));

    // The newest copy takes the plain .corrupt name each time, and the one already there moves to
    // a suffixed name. After three rounds "bad 3" is in .corrupt and the other two have suffixes.
    for (const QByteArray bad : { "bad 2", "bad 3" }) {
        writeAll(path, bad);
        EXPECT_EQ(SafeFile::moveAside(path), FileResult<QString>(path + QStringLiteral(".corrupt")));
    }
    EXPECT_EQ(readAll(path + QStringLiteral(".corrupt")), "bad 3");

    QStringList older
        = QDir(dir.path()).entryList({ QStringLiteral("scripts.json.corrupt-*") }, QDir::Files, QDir::Name);
    // The rounds follow each other without a pause, so the suffixes must differ even within the
    // same moment.
    ASSERT_EQ(older.size(), 2);
    // A set, because the test does not fix which suffixed name holds which content.
    QSet<QByteArray> contents;
    for (const QString& name : older)
        contents.insert(readAll(dir.file(name)));
    EXPECT_EQ(contents, (QSet<QByteArray> { "bad 1", "bad 2" }));
}

TEST(SafeFileTest, MoveAsideOfMissingFileFails)
{
    TempDir dir;
    const FileResult<QString> moved = SafeFile::moveAside(dir.file(QStringLiteral("none")));
    ASSERT_FALSE(moved);
    // Here a missing source counts as Unwritable, not as Missing as it does for read.
    EXPECT_EQ(moved.failure().kind, FileFailure::Unwritable);
}
