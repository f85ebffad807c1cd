// ctest-labels: studio-model
#include "StudioFixture.h"

#include "PrompterCore/takes/TakeFolders.h"
#include "support/Ffmpeg.h"

#include <QDir>
#include <QFile>

namespace velmora::test {
namespace {

// The take folder of a script titled "Mitt manus", filled by the tests with ffmpeg-made movies
// (160 × 90, a tone) of 1 s and 2 s, copied under the names of a real folder.
class StudioTakesTest : public StudioFixture {
protected:
    static void SetUpTestSuite()
    {
        fixtures = new TempDir;
        for (const int seconds : { 1, 2 }) {
            ASSERT_TRUE(runFfmpeg({ "-f", "lavfi", "-i",
                QStringLiteral("testsrc=size=160x90:rate=15:duration=%1").arg(seconds), "-f", "lavfi", "-i",
                QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-c:v", "libx264", "-preset",
                "ultrafast", "-c:a", "aac", "-shortest", fixtures->file(QStringLiteral("%1s.mov").arg(seconds)) }));
        }
    }
    static void TearDownTestSuite()
    {
        delete fixtures;
        fixtures = nullptr;
    }

    QString folder() const { return TakeFolders::takesDirectory(library(), script.title); }

    // Puts a copy of the fixture movie of `seconds` (0: a file that is not a movie) into the take
    // folder as `name`; each call makes a file newer than the one before.
    void add(const QString& name, int seconds)
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        const QString path = folder() + QLatin1Char('/') + name;
        if (seconds > 0) {
            ASSERT_TRUE(QFile::copy(fixtures->file(QStringLiteral("%1s.mov").arg(seconds)), path));
        } else {
            QFile broken(path);
            ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
            broken.write(QByteArray(4096, 'x'));
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(
            QDateTime(QDate(2026, 12, 1), QTime(10, 0)).addSecs(60 * ++made), QFileDevice::FileModificationTime));
    }

    static QStringList names(const QList<Take>& takes)
    {
        QStringList result;
        for (const Take& take : takes)
            result << QFileInfo(take.url.toLocalFile()).fileName();
        return result;
    }

    static inline TempDir* fixtures = nullptr;
    const Script script { QUuid::createUuid(), "Mitt manus", "ett två tre", QStringLiteral("sv-SE"), {}, {} };
    int made = 0;
};

TEST_F(StudioTakesTest, ListsTheMoviesOfTheFolderNewestFirstWithTheirLengths)
{
    add("tagning-20261201-100000.mov", 1);
    add("tagning-20261201-100000.srt", 0);
    add("tagning-20261201-100000-stående.mov", 2);
    add("tagning-20261201-100000-scen.mov", 1);
    add("tagning-20261201-100000.skärm.mov", 1);
    // The same screen recording, its name decomposed as some systems write it.
    add(QStringLiteral("tagning-20261201-110000.ska\u0308rm.mov"), 1);
    add(".tagning-dold.mov", 1);
    add("anteckningar.txt", 0);
    add("IMPORT.MOV", 2);
    add("trasig.mov", 0);

    auto studio = makeStudio(script);
    const QList<Take>& takes = studio->takes();
    EXPECT_EQ(names(takes),
        (QStringList { "trasig.mov", "IMPORT.MOV", "tagning-20261201-100000-scen.mov",
            "tagning-20261201-100000-stående.mov", "tagning-20261201-100000.mov" }));
    ASSERT_EQ(takes.size(), 5);

    struct Expected {
        double duration;
        bool subtitles;
    };
    const Expected expected[] = { { 0, false }, { 2, false }, { 1, false }, { 2, false }, { 1, true } };
    for (qsizetype i = 0; i < takes.size(); ++i) {
        SCOPED_TRACE(names(takes)[i].toStdString());
        EXPECT_NEAR(takes[i].duration, expected[i].duration, 0.1);
        EXPECT_EQ(takes[i].srtURL.has_value(), expected[i].subtitles);
        EXPECT_TRUE(takes[i].date.isValid());
        EXPECT_FALSE(takes[i].id.isNull());
    }
    EXPECT_EQ(takes.last().srtURL->toLocalFile(), folder() + "/tagning-20261201-100000.srt");
}

TEST_F(StudioTakesTest, ListingAgainAddsOnlyNewMoviesAndKeepsTheListedOnes)
{
    add("tagning-a.mov", 1);
    auto studio = makeStudio(script);
    const QList<Take> first = studio->takes();
    ASSERT_EQ(first.size(), 1);

    add("tagning-b.mov", 2);
    await(studio->restoreTakesFromDisk());
    const QList<Take>& again = studio->takes();
    EXPECT_EQ(names(again), (QStringList { "tagning-b.mov", "tagning-a.mov" }));
    // The take listed before is the same value, id included.
    EXPECT_EQ(again.last(), first.first());
}

TEST_F(StudioTakesTest, AFolderThatDoesNotExistLeavesNoTakesAndNoMessage)
{
    auto studio = makeStudio(script);
    EXPECT_TRUE(studio->takes().isEmpty());
    EXPECT_EQ(studio->statusMessage(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

} // namespace
} // namespace velmora::test
