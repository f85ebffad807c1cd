// ctest-labels: core
#include "platform/files/SafeFile.h"

#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::readAll;
using velmora::test::TempDir;
using velmora::test::writeAll;

TEST(SafeFileTest, WriteReplacesWholeFileAndCreatesFolders)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("a/b/data.json"));
    ASSERT_TRUE(SafeFile::write(path, "first, longer content"));
    ASSERT_TRUE(SafeFile::write(path, "second"));
    EXPECT_EQ(readAll(path), "second");
    EXPECT_EQ(QDir(dir.file(QStringLiteral("a/b"))).entryList(QDir::Files | QDir::Hidden), QStringList { "data.json" });
}

TEST(SafeFileTest, FailedWritesSayWhyAndLeaveWhatWasThere)
{
    TempDir dir;
    // A file where the folder should be: the folder cannot be made, whoever runs the test.
    writeAll(dir.file(QStringLiteral("blocker")), "keep");
    const SafeFile::WriteResult noFolder = SafeFile::write(dir.file(QStringLiteral("blocker/data.json")), "new");
    EXPECT_FALSE(noFolder);
    EXPECT_FALSE(noFolder.error.isEmpty());
    EXPECT_EQ(readAll(dir.file(QStringLiteral("blocker"))), "keep");

    // A folder where the file should be cannot be replaced by a file.
    QDir(dir.path()).mkdir(QStringLiteral("taken"));
    const SafeFile::WriteResult onFolder = SafeFile::write(dir.file(QStringLiteral("taken")), "new");
    EXPECT_FALSE(onFolder);
    EXPECT_FALSE(onFolder.error.isEmpty());
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("taken"))).isDir());
}

TEST(SafeFileTest, ReadTellsMissingFromUnreadable)
{
    TempDir dir;
    EXPECT_EQ(SafeFile::read(dir.file(QStringLiteral("none"))).status, SafeFile::ReadResult::Status::Missing);

    writeAll(dir.file(QStringLiteral("ok")), "bytes");
    const auto ok = SafeFile::read(dir.file(QStringLiteral("ok")));
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.data, "bytes");

    // A folder where a file is expected cannot be read, whoever runs the test.
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const auto unreadable = SafeFile::read(dir.file(QStringLiteral("folder")));
    EXPECT_EQ(unreadable.status, SafeFile::ReadResult::Status::Unreadable);
}

TEST(SafeFileTest, MoveAsideKeepsEveryEarlierCopy)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("scripts.json"));
    writeAll(path, "bad 1");
    EXPECT_EQ(SafeFile::moveAside(path), path + QStringLiteral(".corrupt"));
    EXPECT_FALSE(QFileInfo::exists(path));

    for (const QByteArray bad : { "bad 2", "bad 3" }) {
        writeAll(path, bad);
        EXPECT_EQ(SafeFile::moveAside(path), path + QStringLiteral(".corrupt"));
    }
    EXPECT_EQ(readAll(path + QStringLiteral(".corrupt")), "bad 3");

    QStringList older
        = QDir(dir.path()).entryList({ QStringLiteral("scripts.json.corrupt-*") }, QDir::Files, QDir::Name);
    ASSERT_EQ(older.size(), 2);
    QSet<QByteArray> contents;
    for (const QString& name : older)
        contents.insert(readAll(dir.file(name)));
    EXPECT_EQ(contents, (QSet<QByteArray> { "bad 1", "bad 2" }));
}

TEST(SafeFileTest, MoveAsideOfMissingFileFails)
{
    TempDir dir;
    EXPECT_TRUE(SafeFile::moveAside(dir.file(QStringLiteral("none"))).isEmpty());
}
