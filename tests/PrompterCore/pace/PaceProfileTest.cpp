// ctest-labels: pace
#include "PrompterCore/pace/PaceProfile.h"

#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace velmora;
using velmora::test::readAll;
using velmora::test::TempDir;
using velmora::test::writeAll;

namespace {

// Waits for the asynchronous lookup to finish, so that the tests can compare its result directly.
std::optional<int> wpm(PaceProfile& profile, const QString& code)
{
    return QCoro::waitFor(profile.wpm(code));
}

// Records, and delivers the signals of the work.
void record(PaceProfile& profile, int pace, const QString& code)
{
    QCoro::waitFor(profile.record(pace, code));
    QCoreApplication::sendPostedEvents();
}

// A missing or malformed file gives an empty object here, so a comparison with expected entries
// fails instead of crashing.
QJsonObject fileObject(const QString& path)
{
    return QJsonDocument::fromJson(readAll(path)).object();
}

// A profile on "pace.json" in a temporary folder.
struct ProfileFixture {
    // Must stay declared before the path, whose initializer calls it: members are initialized in
    // order of declaration.
    TempDir dir;
    QString path = dir.file(QStringLiteral("pace.json"));
    // Each call gives a profile with a table of its own on the same file, which is how the tests
    // stand in for a later start or a second user of the file.
    std::unique_ptr<PaceProfile> make() const { return std::make_unique<PaceProfile>(QUrl::fromLocalFile(path)); }
};

} // namespace

TEST(PaceProfileTest, LanguageKeyIsTheFirstTwoCharactersLowerCased)
{
    // A code shorter than two characters is used whole, and an empty one gives an empty key.
    const struct {
        const char* code;
        const char* key;
    } cases[] = { { "sv-SE", "sv" }, { "sv", "sv" }, { "SV", "sv" }, { "en-GB", "en" }, { "en-US", "en" }, { "X", "x" },
        { "", "" } };
    for (const auto& c : cases)
        EXPECT_EQ(PaceProfile::languageKey(QString::fromUtf8(c.code)), QString::fromUtf8(c.key)) << c.code;
}

TEST(PaceProfileTest, FreshFileIsWrittenByTheFirstAcceptedPace)
{
    ProfileFixture f;
    auto profile = f.make();
    EXPECT_EQ(wpm(*profile, QStringLiteral("sv")), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(f.path)) << "reading creates no file";

    record(*profile, 150, QStringLiteral("sv-SE"));
    EXPECT_EQ(fileObject(f.path), (QJsonObject { { QStringLiteral("sv"), 150 } }));
    EXPECT_EQ(wpm(*profile, QStringLiteral("sv")), 150);
    EXPECT_EQ(wpm(*profile, QStringLiteral("en")), std::nullopt);
    // The new profile has nothing in memory, so the pace must come from the file. The odd code
    // also shows that lookups go through the same key as recording: SV-fi becomes sv.
    EXPECT_EQ(wpm(*f.make(), QStringLiteral("SV-fi")), 150) << "a later profile finds it";
}

TEST(PaceProfileTest, OnlyPlausiblePacesAreStoredAndTheLastOneWins)
{
    // The accepted range is 60 to 260 with both ends included. The last column counts change
    // signals: 150 then 170 gives two, 150 twice gives one, and a refused pace gives none.
    const struct {
        const char* name;
        std::vector<int> recorded;
        std::optional<int> stored;
        int changes;
    } cases[] = {
        { "59 is too slow", { 59 }, std::nullopt, 0 },
        { "261 is too fast", { 261 }, std::nullopt, 0 },
        { "60 is the least", { 60 }, 60, 1 },
        { "260 is the most", { 260 }, 260, 1 },
        { "a later pace replaces, no averaging", { 150, 170 }, 170, 2 },
        { "an implausible pace changes nothing", { 150, 261, 59 }, 150, 1 },
        { "the same pace again changes nothing", { 150, 150 }, 150, 1 },
    };
    for (const auto& c : cases) {
        // A new folder for each case, or a pace stored by an earlier one would be found again.
        ProfileFixture f;
        auto profile = f.make();
        // The spy has to be connected before the first pace is recorded, since it counts only the
        // signals sent from then on.
        QSignalSpy changed(profile.get(), &PaceProfile::changed);
        for (const int pace : c.recorded)
            record(*profile, pace, QStringLiteral("sv"));
        EXPECT_EQ(wpm(*profile, QStringLiteral("sv")), c.stored) << c.name;
        EXPECT_EQ(changed.count(), c.changes) << c.name;
        EXPECT_EQ(QFileInfo::exists(f.path), c.stored.has_value()) << c.name << ": nothing written for nothing stored";
        if (c.stored) {
            EXPECT_EQ(fileObject(f.path).value(QStringLiteral("sv")).toInt(), *c.stored) << c.name;
        }
    }
}

TEST(PaceProfileTest, FileIsReadOnlyWhileNothingIsKnown)
{
    ProfileFixture f;
    writeAll(f.path, R"({"sv": 142})");
    auto profile = f.make();
    EXPECT_EQ(wpm(*profile, QStringLiteral("sv")), 142);
    // Changes the file behind the profile's back. The lookup after it must still answer from
    // memory.
    writeAll(f.path, R"({"sv": 200})");
    EXPECT_EQ(wpm(*profile, QStringLiteral("sv")), 142) << "a known table is not read again";

    // An empty table (missing file, or {}) is read again on every call.
    ProfileFixture g;
    // This profile never gets an entry from its first two lookups, so it keeps looking and picks
    // up the pace as soon as the file holds one.
    auto empty = g.make();
    EXPECT_EQ(wpm(*empty, QStringLiteral("sv")), std::nullopt);
    writeAll(g.path, "{}");
    EXPECT_EQ(wpm(*empty, QStringLiteral("sv")), std::nullopt);
    writeAll(g.path, R"({"sv": 150})");
    EXPECT_EQ(wpm(*empty, QStringLiteral("sv")), 150);
}

// A file that is not an object of integers teaches nothing and is never written over: the first
// accepted pace moves it aside, byte for byte, and starts a new file.
TEST(PaceProfileTest, UndecodableFileIsMovedAsideNotOverwritten)
{
    // One bad value spoils the whole file: the valid en entry in the first case is not used
    // either. 1e12 is a whole number but does not fit a 32-bit int. A file of no bytes counts as
    // undecodable, unlike a missing file or an empty object.
    const QByteArray contents[] = {
        R"({"sv": 150.5, "en": 155})",
        R"({"sv": "150"})",
        R"({"sv": null})",
        R"({"sv": 1e12})",
        R"([150])",
        "{\"sv\": 15",
        "",
    };
    for (const QByteArray& bad : contents) {
        ProfileFixture f;
        writeAll(f.path, bad);
        auto profile = f.make();
        EXPECT_EQ(wpm(*profile, QStringLiteral("sv")), std::nullopt) << bad.constData();
        EXPECT_EQ(wpm(*profile, QStringLiteral("en")), std::nullopt) << bad.constData();
        // Lookups alone must not move the file. That waits until there is a pace to write in its
        // place.
        EXPECT_EQ(readAll(f.path), bad) << "reading leaves the file alone";

        QSignalSpy movedAside(profile.get(), &FileStore::movedAside);
        record(*profile, 160, QStringLiteral("de"));
        EXPECT_EQ(readAll(f.path + QStringLiteral(".corrupt")), bad);
        // An assertion that ends the test, because the next line takes the first signal and there
        // must be one. Its second argument is the path the file was moved to.
        ASSERT_EQ(movedAside.count(), 1);
        EXPECT_EQ(movedAside.first().at(1).toString(), f.path + QStringLiteral(".corrupt"));
        EXPECT_TRUE(profile->readError().contains(f.path + QStringLiteral(".corrupt")));
        // The new file holds only the pace just recorded. Nothing is salvaged from the old one.
        EXPECT_EQ(fileObject(f.path), (QJsonObject { { QStringLiteral("de"), 160 } })) << bad.constData();
    }
}

TEST(PaceProfileTest, ImplausiblePacesInTheFileReadAsAbsent)
{
    ProfileFixture f;
    // All values are integers, so the file decodes and only the entries outside 60 to 260 are left
    // out. Compare a value of the wrong type, which rejects the file as a whole.
    writeAll(f.path, R"({"sv": 59, "en": 155, "de": 261, "fr": -5, "it": 60, "es": 260})");
    auto profile = f.make();
    const std::pair<const char*, std::optional<int>> cases[] = {
        { "sv", std::nullopt },
        { "en", 155 },
        { "de", std::nullopt },
        { "fr", std::nullopt },
        { "it", 60 },
        { "es", 260 },
    };
    for (const auto& [code, pace] : cases)
        EXPECT_EQ(wpm(*profile, QString::fromLatin1(code)), pace) << code;

    // Recording rewrites the file from the filtered entries, so sv, de and fr disappear from it
    // while the pace for nl is added.
    record(*profile, 150, QStringLiteral("nl"));
    EXPECT_EQ(fileObject(f.path),
        (QJsonObject { { QStringLiteral("en"), 155 }, { QStringLiteral("es"), 260 }, { QStringLiteral("it"), 60 },
            { QStringLiteral("nl"), 150 } }));
    EXPECT_FALSE(QFileInfo::exists(f.path + QStringLiteral(".corrupt"))) << "the file was readable";
}

TEST(PaceProfileTest, UnreadableFileIsNeverWrittenOver)
{
    ProfileFixture f;
    // A folder where the file should be cannot be read, whoever runs the test.
    QDir().mkpath(f.path);
    auto profile = f.make();
    // The write fails because the current content cannot be read first. The pace is reported as
    // unsaved but still serves lookups from memory.
    QSignalSpy writeFailed(profile.get(), &PaceProfile::writeFailed);
    record(*profile, 150, QStringLiteral("sv"));
    EXPECT_EQ(writeFailed.count(), 1);
    EXPECT_FALSE(profile->lastWriteError().isEmpty());
    EXPECT_TRUE(QFileInfo(f.path).isDir());
    EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files), QStringList {}) << "nothing moved aside or written";
    EXPECT_EQ(wpm(*profile, QStringLiteral("sv")), 150) << "kept in memory";
}

// Several profiles share the file: each write starts from the file as it is now.
TEST(PaceProfileTest, ProfilesSharingTheFileKeepEachOthersPaces)
{
    // The first profile remembers 120 for sv while the second stores 142. If the first then wrote
    // its own table along with en, sv would fall back to 120, so it has to merge its pace into the
    // file as read at that moment.
    ProfileFixture f;
    writeAll(f.path, R"({"sv": 120})");
    auto first = f.make();
    auto second = f.make();
    EXPECT_EQ(wpm(*first, QStringLiteral("sv")), 120);
    EXPECT_EQ(wpm(*second, QStringLiteral("en")), std::nullopt);

    record(*second, 142, QStringLiteral("sv"));
    record(*first, 155, QStringLiteral("en"));
    EXPECT_EQ(fileObject(f.path), (QJsonObject { { QStringLiteral("en"), 155 }, { QStringLiteral("sv"), 142 } }));
    EXPECT_EQ(wpm(*first, QStringLiteral("sv")), 142) << "a write brings the table up to date";
    EXPECT_EQ(wpm(*f.make(), QStringLiteral("en")), 155);
}

TEST(PaceProfileTest, ConcurrentWritersLoseNothing)
{
    ProfileFixture f;
    const QStringList languages[] = { { "sv", "en" }, { "de", "fr" }, { "fi", "nb" } };
    // Declared before the tasks so that the profiles are destroyed after them. Holding them by
    // pointer keeps each profile in place while the vector grows.
    std::vector<std::unique_ptr<PaceProfile>> profiles;
    // All six writes are started before the first is waited for, so they can overlap both within a
    // profile and between profiles. Paces are numbered from 100 in order of starting: sv gets 100,
    // en 101, and so on up to 105 for nb.
    std::vector<QCoro::Task<>> writes;
    for (const QStringList& codes : languages) {
        profiles.push_back(f.make());
        for (const QString& code : codes)
            writes.push_back(profiles.back()->record(100 + int(writes.size()), code));
    }
    for (QCoro::Task<>& write : writes)
        QCoro::waitFor(write);

    const QJsonObject file = fileObject(f.path);
    EXPECT_EQ(file.size(), 6);
    // Walks the languages in the same order as the writes were started, so counting up gives the
    // pace each one must have.
    int pace = 100;
    for (const QStringList& codes : languages) {
        for (const QString& code : codes)
            EXPECT_EQ(file.value(code).toInt(), pace++) << code.toStdString();
    }
}

TEST(PaceProfileTest, FailedWriteIsRepeatedWithTheNextPace)
{
    ProfileFixture f;
    const QString folder = f.dir.file(QStringLiteral("data"));
    const QString path = folder + QStringLiteral("/pace.json");
    // A plain file occupies the folder's name, so the folder cannot be made and the first write
    // has to fail.
    writeAll(folder, "a file where the folder should be");
    PaceProfile profile(path);
    QSignalSpy writeFailed(&profile, &PaceProfile::writeFailed);
    record(profile, 150, QStringLiteral("sv"));
    EXPECT_EQ(wpm(profile, QStringLiteral("sv")), 150) << "kept in memory";
    ASSERT_EQ(writeFailed.count(), 1);
    EXPECT_EQ(writeFailed.at(0).at(0).toString(), profile.lastWriteError());

    // With the obstacle gone, the next write must carry the unsaved sv pace along with en, and a
    // success clears the last error without another failure signal.
    QFile::remove(folder);
    record(profile, 160, QStringLiteral("en"));
    EXPECT_EQ(fileObject(path), (QJsonObject { { QStringLiteral("en"), 160 }, { QStringLiteral("sv"), 150 } }));
    EXPECT_EQ(writeFailed.count(), 1);
    EXPECT_TRUE(profile.lastWriteError().isEmpty());
}

TEST(PaceProfileTest, MissingFoldersAreMadeByTheFirstWrite)
{
    ProfileFixture f;
    // Two levels are missing, so making only the innermost folder would not be enough.
    const QString path = f.dir.file(QStringLiteral("Tindrel/inner/pace.json"));
    PaceProfile profile(path);
    EXPECT_EQ(profile.filePath(), path);
    EXPECT_FALSE(QFileInfo::exists(f.dir.file(QStringLiteral("Tindrel")))) << "constructing creates nothing";
    record(profile, 140, QStringLiteral("sv"));
    EXPECT_EQ(fileObject(path), (QJsonObject { { QStringLiteral("sv"), 140 } }));
    EXPECT_TRUE(profile.lastWriteError().isEmpty());
}
