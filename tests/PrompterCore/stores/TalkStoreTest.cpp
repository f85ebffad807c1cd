// ctest-labels: talks-doc
#include "PrompterCore/stores/TalkStore.h"
#include "PrompterCore/documents/PreferredLanguages.h"

#include "platform/clock/VirtualClock.h"

#include "support/Await.h"
#include "support/Ids.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::await;
using velmora::test::ids;
using velmora::test::readAll;
using velmora::test::TempDir;
using velmora::test::writeAll;

namespace {

// Exercises the talks store on a temporary folder with a virtual clock, which moves only when a
// test advances it. One group of tests takes talks from JSON through load, upsert and remove, then
// reads the file with a second TalkStore so that the answer cannot come from memory. The other
// group covers the folder and file names under which a talk's images are kept, and how these
// outlive the talk itself.
const QUuid talkId(QStringLiteral("{6f1c2a34-9b7e-4d21-8a3f-0c5e7d9b1a22}"));
// The same id as talkId, in the upper-case form without braces that folder names use; change both
// together.
const QString talkIdText = QStringLiteral("6F1C2A34-9B7E-4D21-8A3F-0C5E7D9B1A22");

// The fixed dates serve only as a starting point, since upsert overwrites updatedAt with the
// clock's time. The image slide makes the round trip through the file cover slides too.
Talk makeTalk(const QString& title)
{
    Talk talk;
    talk.id = QUuid::createUuid();
    talk.title = title;
    talk.slides = { Slide {
        QUuid::createUuid(), SlideLayout::Image, {}, {}, {}, QStringLiteral("sida-001.png"), SlidePrompt::free() } };
    talk.createdAt = talk.updatedAt = QDateTime(QDate(2025, 6, 1), QTime(9, 30), Qt::UTC);
    return talk;
}

class TalkStoreTest : public ::testing::Test {
protected:
    // The override is static and would otherwise outlast the test, changing which sample later
    // tests get.
    void TearDown() override { PreferredLanguages::setOverride(std::nullopt); }

    // The talks file with `content`, its folder made.
    void writeTalks(const QByteArray& content)
    {
        // The fixture itself leaves the folder unmade, because one test checks that naming an
        // assets folder creates nothing.
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeAll(path, content);
    }

    TempDir dir;
    const QString path = dir.file(QStringLiteral("Tindrel/talks.json"));
    VirtualClock clock;
    // Takes path and clock, so it must stay declared after both.
    TalkStore store { path, clock };
};

} // namespace

TEST_F(TalkStoreTest, MissingFileIsSeededWithTheSampleTalk)
{
    // Set before load, because the language decides which sample is seeded.
    PreferredLanguages::setOverride(QStringList { QStringLiteral("sv-SE") });
    const QList<Talk> list = await(store.load());
    EXPECT_EQ(list, QList<Talk> { Talk::swedishSample(clock) });
    EXPECT_EQ(await(TalkStore(path, clock).load()), list) << "the file holds exactly the sample";
}

TEST_F(TalkStoreTest, UpsertStampsAndOrdersAndTheFileReadsBackEqual)
{
    // Keeps the sample out of the list, so that the order below concerns just the two talks.
    writeTalks("[]");
    EXPECT_TRUE(await(store.load()).isEmpty()) << "an empty list is not seeded";
    Talk first = makeTalk(QStringLiteral("Första"));
    const Talk second = makeTalk(QStringLiteral("Andra"));
    await(store.upsert(first));
    clock.advance(seconds(5));
    await(store.upsert(second));
    clock.advance(seconds(60));
    first.title = QStringLiteral("Första, ändrad");
    const QList<Talk> list = await(store.upsert(first));
    // Stamps, in seconds from the start: first 0, second 5, first again 65. A new talk goes in
    // front, giving second, first; the later edit replaces first where it stands instead of moving
    // it up, although its stamp is now the newest.
    EXPECT_EQ(ids(list), (QList<QUuid> { second.id, first.id }));
    EXPECT_EQ(list[1].title, first.title);
    EXPECT_EQ(list[1].updatedAt, clock.now());
    // Second keeps its own stamp: 65 - 60 = 5.
    EXPECT_EQ(list[0].updatedAt, clock.now().addSecs(-60));
    EXPECT_EQ(await(TalkStore(path, clock).load()), list);
}

TEST_F(TalkStoreTest, DatesAreReadAsTextOnlyAndMissingKeysTakeTheirDefaults)
{
    // An id in lower case is read as well, and is the one key an item cannot do without.
    writeTalks(R"([{"id": "6f1c2a34-9b7e-4d21-8a3f-0c5e7d9b1a22"}])");
    const QList<Talk> list = await(store.load());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].id, talkId);
    EXPECT_TRUE(list[0].title.isEmpty());
    EXPECT_TRUE(list[0].slides.isEmpty());
    EXPECT_EQ(list[0].camera, CameraLayout::defaultCircle());
    EXPECT_EQ(list[0].createdAt, clock.now());

    // Seconds since 2001, which the script store accepts, make the talks file undecodable.
    TempDir other;
    // A folder of its own, so that the .corrupt file lands apart from the fixture's store.
    const QString numeric = other.file(QStringLiteral("talks.json"));
    const QByteArray content = R"([{"id": "6F1C2A34-9B7E-4D21-8A3F-0C5E7D9B1A22", "createdAt": 0}])";
    writeAll(numeric, content);
    EXPECT_EQ(await(TalkStore(numeric, clock).load()), QList<Talk> { Talk::sample(clock) });
    EXPECT_EQ(readAll(numeric + QStringLiteral(".corrupt")), content);
}

TEST_F(TalkStoreTest, AssetsFolderIsNamedByTheUpperCaseIdAndMadeForTheUserAlone)
{
    const QString expected = dir.file(QStringLiteral("Tindrel/talks/")) + talkIdText;
    EXPECT_EQ(store.assetsDirectory(talkId), expected);
    // assetsDirectory only computes a path; makeAssetsDirectory is the call that touches the disk.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("Tindrel")))) << "naming it creates nothing";

    const FileResult<QString> made = store.makeAssetsDirectory(talkId);
    ASSERT_TRUE(made) << made.detail().toStdString();
    EXPECT_EQ(made.value(), expected);
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Both levels are checked, since the parent folder is created by the same call and must be as
    // private as the talk's own.
    for (const QString& folder : { dir.file(QStringLiteral("Tindrel/talks")), expected }) {
        const QFileInfo info(folder);
        EXPECT_TRUE(info.isDir()) << folder.toStdString();
        // Qt also reports what the current user may do, in separate User bits. Those are masked
        // off; a bit for the group or for others would still break the equality.
        EXPECT_EQ(info.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), ownerOnly)
            << folder.toStdString();
    }
    EXPECT_TRUE(store.makeAssetsDirectory(talkId)) << "an existing folder is fine";

    // Something else where the folder should be.
    const QUuid blockedId = QUuid::createUuid();
    // Works only after the successful call above, which made the parent folder this file is
    // written into.
    writeAll(store.assetsDirectory(blockedId), "a file");
    EXPECT_FALSE(store.makeAssetsDirectory(blockedId));
}

TEST_F(TalkStoreTest, ImagePathAcceptsOnlyPlainFileNames)
{
    // Dots are refused only when they are the whole name, so "..bild.png" passes while ".." does
    // not. A backslash is refused like a slash, and a null character because system calls would
    // end the path there: the last name would be cut to "bild.png".
    const struct {
        QString name;
        bool accepted;
    } cases[] = {
        { QStringLiteral("bild.png"), true },
        { QStringLiteral("sida-001.png"), true },
        { QStringLiteral("..bild.png"), true },
        { QStringLiteral("Bild med mellanslag.JPG"), true },
        { QStringLiteral("../x"), false },
        { QStringLiteral("/etc/passwd"), false },
        { QStringLiteral("a/b"), false },
        { QStringLiteral(".."), false },
        { QStringLiteral("."), false },
        { QString(), false },
        { QStringLiteral("..\\x"), false },
        { QStringLiteral("bild.png") + QChar(0) + QStringLiteral("/../../x"), false },
    };
    for (const auto& c : cases) {
        // None of these files exists: the answer depends on the name alone.
        const std::optional<QString> resolved = store.imagePath(talkId, c.name);
        EXPECT_EQ(resolved.has_value(), c.accepted) << c.name.toStdString();
        EXPECT_EQ(TalkStore::isPlainFileName(c.name), c.accepted);
        if (resolved) {
            // With the last component taken off, exactly the assets folder must remain, so an
            // accepted name cannot lead elsewhere.
            EXPECT_EQ(QFileInfo(*resolved).absolutePath(), store.assetsDirectory(talkId)) << c.name.toStdString();
        }
    }
}

TEST_F(TalkStoreTest, RemovingATalkLeavesItsAssetsFolder)
{
    writeTalks("[]");
    const Talk talk = makeTalk(QStringLiteral("Med bild"));
    await(store.upsert(talk));
    // Dereferenced unchecked, which holds because makeTalk gives the slide a plain file name.
    const QString picture = *store.imagePath(talk.id, talk.slides[0].image.value());
    ASSERT_TRUE(store.makeAssetsDirectory(talk.id));
    writeAll(picture, "png");

    EXPECT_TRUE(await(store.remove(talk.id)).isEmpty());
    // An empty list was written; had the file been deleted instead, this load would seed the
    // sample.
    EXPECT_TRUE(await(TalkStore(path, clock).load()).isEmpty());
    EXPECT_EQ(readAll(picture), "png");
}
