// ctest-labels: composer
#include "PrompterCore/takes/TakeFolders.h"
#include "platform/paths/AppPaths.h"

#include "support/TempDir.h"

#include <QDir>
#include <QTimeZone>

#include <gmock/gmock.h>

using namespace velmora;
using namespace velmora::test;

namespace {

TEST(TakeFolders, SlugsOfTitles)
{
    const QString longTitle = QString(150, u'å'); // 300 bytes in UTF-8
    const QString decomposedFirst = QStringLiteral("Min fo\u0308rsta film!");
    struct Case {
        QString title;
        QString slug;
    };
    const Case cases[] = {
        { "Min första film!", "min-första-film-" },
        { "  Hej,  då  ", "-hej-då-" },
        { "A--B", "a-b" },
        { "", "manus" },
        { "!!!", "-" },
        { "Été 2026 · Ψυχή", "été-2026-ψυχή" },
        // Compared in NFC: a decomposed title names the same folder as the composed one.
        { decomposedFirst, "min-första-film-" },
        // Cut on a character boundary to at most 200 bytes.
        { longTitle, QString(100, u'å') },
        { "x" + QString(150, u'å'), "x" + QString(99, u'å') },
        // A letter with a combining mark is one character and stays whole.
        { QString(99, u'a') + QString("e\u0301").repeated(60), QString(99, u'a') + QString("é").repeated(50) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const QString slug = TakeFolders::slug(c.title);
        EXPECT_EQ(slug, c.slug);
        EXPECT_LE(slug.toUtf8().size(), TakeFolders::maximumSlugBytes);
    }
    EXPECT_EQ(TakeFolders::takesDirectory("/lib", "Hej då"), "/lib/hej-då");
    EXPECT_EQ(TakeFolders::takesDirectory("/lib", "Hej då!"), TakeFolders::takesDirectory("/lib", "hej då?"));
}

// The videos folder of a temporary home, with an older library in it.
TEST(TakeFolders, TheOlderLibraryMovesOnceToTheNewName)
{
    TempDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString movies = AppPaths::moviesDir();
    qputenv("HOME", savedHome);
    ASSERT_TRUE(movies.startsWith(home.path())) << movies.toStdString();
    const QString velmora = movies + "/Velmora";
    const QString tindrel = movies + "/Tindrel";

    // Neither: nothing is created.
    EXPECT_EQ(TakeFolders::libraryFolder(movies), velmora);
    EXPECT_FALSE(QFileInfo::exists(velmora));

    ASSERT_TRUE(QDir().mkpath(tindrel + "/manus"));
    writeAll(tindrel + "/manus/tagning-20261216-101500.mov", "take");
    EXPECT_EQ(TakeFolders::libraryFolder(movies), velmora);
    EXPECT_EQ(readAll(velmora + "/manus/tagning-20261216-101500.mov"), "take");
    EXPECT_FALSE(QFileInfo::exists(tindrel));

    // Both there: nothing moves.
    ASSERT_TRUE(QDir().mkpath(tindrel));
    writeAll(tindrel + "/old.mov", "old");
    EXPECT_EQ(TakeFolders::libraryFolder(movies), velmora);
    EXPECT_EQ(readAll(tindrel + "/old.mov"), "old");
    EXPECT_FALSE(QFileInfo::exists(velmora + "/old.mov"));
}

TEST(TakeFolders, NewTakeNamesCarryTheStartAndNeverReuseAStem)
{
    TempDir folder;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime beforeMidnight(QDate(2026, 12, 16), QTime(23, 59, 58), zone);
    const QDateTime afterMidnight(QDate(2026, 12, 17), QTime(0, 0, 3), zone);
    EXPECT_EQ(TakeFolders::newTakeFileName(folder.path(), beforeMidnight), "tagning-20261216-235958.mov");
    EXPECT_EQ(TakeFolders::newTakeFileName(folder.path(), afterMidnight), "tagning-20261217-000003.mov");
    EXPECT_EQ(TakeFolders::newTakeFileName(folder.path() + "/missing", afterMidnight), "tagning-20261217-000003.mov");

    const QString stem = "tagning-20261216-235958";
    struct Case {
        QStringList present;
        QString expected;
    };
    const Case cases[] = {
        { { stem + ".mov" }, stem + "-2.mov" },
        // Any file of the stem counts: a side file or a version left without its movie.
        { { stem + ".srt" }, stem + "-2.mov" },
        { { stem + ".skärm.mov" }, stem + "-2.mov" },
        { { stem + "-scen.mov" }, stem + "-2.mov" },
        // A decomposed name (copied from elsewhere) is the same name.
        { { stem + QString::fromUtf8("-sta\u030Aende.mov") }, stem + "-2.mov" },
        { { stem + ".mov", stem + "-2.mov", stem + "-2.srt" }, stem + "-3.mov" },
        // Another take's number is not a file of this stem.
        { { stem + "-2.mov" }, stem + ".mov" },
        { { stem + "0.mov", "tagning-20261216-235957.mov" }, stem + ".mov" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present.join(", ").toStdString());
        TempDir dir;
        for (const QString& name : c.present)
            writeAll(dir.file(name), "x");
        EXPECT_EQ(TakeFolders::newTakeFileName(dir.path(), beforeMidnight), c.expected);
    }
}

} // namespace
