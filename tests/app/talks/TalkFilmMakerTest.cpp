// ctest-labels: talk-films
#include "app/talks/TalkFilmMaker.h"
#include "app/talks/SlidePalette.h"

#include "PrompterCore/stores/TalkStore.h"
#include "platform/clock/VirtualClock.h"
#include "platform/media/FfmpegMediaEngine.h"

#include "support/Await.h"
#include "support/Ffmpeg.h"
#include "support/QtPrinters.h"
#include "support/Results.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <map>
#include <set>

using namespace velmora;
using namespace velmora::test;

namespace {

// The two colours lie 170 apart in red and in blue, far beyond the tolerance of near(), so a frame
// that shows the wrong slide cannot pass for the right one.
const QColor red(210, 40, 40);
const QColor blue(40, 60, 210);

// The FFmpeg engine, counting what is asked of it.
class CountingEngine final : public MediaEngine {
public:
    // Counts by bare file name, so files of the same name in two folders would share a count. The
    // inner block ends the lock before the real probe starts: a slow probe holds up neither
    // another probe nor probesOf(), and one that finds no movie has still been counted.
    MediaProbe::Info probe(const QString& path, MediaContainer container) override
    {
        {
            const QMutexLocker lock(&m_mutex);
            ++m_probes[QFileInfo(path).fileName()];
        }
        return m_engine.probe(path, container);
    }

    MediaResult<void> render(const RenderJob& job, std::stop_token stop) override
    {
        // Counted on entry, so a render that fails or is stopped counts as well; a value of 0
        // therefore means the engine was not asked at all.
        ++renders;
        return m_engine.render(job, stop);
    }

    int probesOf(const QString& name)
    {
        const QMutexLocker lock(&m_mutex);
        return m_probes.value(name);
    }
    int allProbes()
    {
        const QMutexLocker lock(&m_mutex);
        int sum = 0;
        // as_const makes the loop use const iterators, which keeps the shared hash from detaching
        // into a copy.
        for (const int count : std::as_const(m_probes))
            sum += count;
        return sum;
    }

    std::atomic<int> renders = 0;

private:
    FfmpegMediaEngine m_engine;
    QMutex m_mutex;
    QHash<QString, int> m_probes;
};

// A movie of `seconds` in the lavfi test picture at a small size, with a tone.
QString makeMovie(const QString& path, double seconds)
{
    const QString length = QString::number(seconds);
    // Picture and tone are given the same length, and -shortest ends the file with the shorter of
    // the two, so the movie lasts close to `seconds`. At 320x180 with the ultrafast preset it is
    // quick to make.
    const bool made = runFfmpeg({ "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=" + length, "-f", "lavfi",
        "-i", "sine=frequency=440:duration=" + length, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
        "-c:a", "aac", "-shortest", path });
    // An expectation and not an assertion, since gtest's ASSERT macros need a function that
    // returns void. After a failure the path is still returned, and the caller goes on with a
    // movie that may be missing.
    EXPECT_TRUE(made) << path.toStdString();
    return path;
}

// Each call gives a new id, so two slides with the same heading are still different slides when a
// film is merged. The default prompt is a script, which counts as read aloud; a test about
// subtitle coverage has to ask for keywords or a free slide itself.
Slide makeSlide(const QString& heading, SlidePrompt prompt = SlidePrompt::script(QStringLiteral("Hej och välkomna.")),
    SlideLayout layout = SlideLayout::Blank, std::optional<QString> image = std::nullopt)
{
    Slide slide;
    slide.id = QUuid::createUuid();
    slide.layout = layout;
    slide.heading = heading;
    slide.prompt = std::move(prompt);
    slide.image = std::move(image);
    return slide;
}

// Compares channel by channel, since video compression shifts flat colours a little and an exact
// match would fail. With the default tolerance a red of 210 may come back as 198 to 222.
bool near(QColor actual, QColor expected, int tolerance = 12)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

std::string hex(const QImage& image, QPoint at)
{
    return image.pixelColor(at).name().toStdString();
}

// Hidden and system entries are included so that a temporary file left behind under a dotted name,
// or a dangling link, shows up when two snapshots are compared. A set leaves the order out of it.
// Just names are held, so changed contents have to be checked separately.
QSet<QString> folderEntries(const QString& folder)
{
    const QStringList names
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return { names.cbegin(), names.cend() };
}

// "HH:MM:SS.mmm" of seconds, written here apart from the exporter.
QString vtt(double seconds)
{
    // Rounds to whole milliseconds before splitting, so that a carry reaches the larger units:
    // 59.9996 s becomes 60000 ms and prints as 00:01:00.000, not as 60 in the seconds field.
    const qint64 ms = std::llround(seconds * 1000);
    return QString::asprintf(
        "%02lld:%02lld:%02lld.%03lld", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
}

// Gives each test its own folder, virtual clock, counting engine, store and maker, plus a talk of
// one slide whose take folder already exists. Tests place movies and sidecars in that folder, then
// call takes() or render(), which wait for the maker's coroutine to end. The movie copied for
// takes is the one thing the tests share, and they must work on copies of it, since several of
// them cut their take short.
class TalkFilmMakerTest : public ::testing::Test {
protected:
    // One second of movie, made once and copied where a test needs a take.
    static void SetUpTestSuite()
    {
        // Encoding is slow next to copying, so the suite pays for it once. The folder is separate
        // from m_dir, which goes away with each test.
        s_movies = new TempDir;
        makeMovie(s_movies->file(QStringLiteral("one.mov")), 1);
    }
    static void TearDownTestSuite()
    {
        delete s_movies;
        s_movies = nullptr;
    }

    TalkFilmMakerTest()
    {
        m_talk.id = QUuid::createUuid();
        m_talk.title = QStringLiteral("Mitt föredrag");
        // Both dates come from the virtual clock, so the JSON written from this talk holds a known
        // time that a test can compare as text.
        m_talk.createdAt = m_talk.updatedAt = m_clock.now();
        m_talk.slides = { makeSlide(QStringLiteral("Början")) };
        // The members are already built when the constructor body runs, so m_maker can be asked
        // for the folder here. Creating it first matters because QFile::copy does not make missing
        // folders.
        QDir().mkpath(folder());
    }

    // The folder depends on the title of m_talk. A copy of the talk with another id or other
    // slides still shares it, while a copy with a new title leads to a folder that has not been
    // made.
    QString folder() const { return m_maker.takesDirectory(m_talk); }
    QString inFolder(const QString& name) const { return QDir(folder()).filePath(name); }

    // A copy of the one-second movie in the take folder.
    QString oneSecondTake(const QString& name) const
    {
        // QFile::copy refuses to overwrite, so a name can be used once per test; a second call
        // with it fails the expectation.
        const QString path = inFolder(name);
        EXPECT_TRUE(QFile::copy(s_movies->file(QStringLiteral("one.mov")), path));
        return path;
    }

    // An event is a time in seconds and a slide index. The default shows slide 0 from the start
    // and never changes; { 2.5, 1 } would switch to the second slide after two and a half seconds.
    TalkFilmMaker::Sidecar sidecarOf(const Talk& talk, std::vector<SlideTimeline::Event> events = { { 0, 0 } }) const
    {
        return { talk, SlideTimeline(std::move(events)) };
    }

    QList<TalkFilmMaker::Take> takes(const Talk& talk) { return await(m_maker.takes(talk)); }
    TalkFilmMaker::FilmResult render(const QString& take, const Talk& current)
    {
        // The take is built by hand from its path, with no date, a length of 0 and no film, so a
        // film can be made without a listing before it. The temporary lives until the whole
        // expression ends, which is after await() has returned.
        return await(m_maker.render(TalkFilmMaker::Take { take, {}, 0, {} }, current));
    }

    static inline TempDir* s_movies = nullptr;
    TempDir m_dir;
    VirtualClock m_clock;
    CountingEngine m_engine;
    TalkStore m_store { m_dir.file(QStringLiteral("data/talks.json")), m_clock };
    // Members are built in the order they are declared, and the maker is handed the engine, store
    // and clock, so it has to stay below them. m_dir comes first for the same reason and is
    // removed last.
    TalkFilmMaker m_maker { m_engine, m_store, m_clock, m_dir.file(QStringLiteral("Velmora")) };
    Talk m_talk;
};

// --- Sidecars and names ---------------------------------------------------------------------

TEST(TalkFilmMakerNames, TheSideFilesOfATakeAreNamedFromItsStem)
{
    struct Row {
        QString take, sidecar, film, chapters, subtitles;
    };
    // The stem ends at the last dot, so a.b.mov keeps a.b. The extension is dropped whatever its
    // case, and the film gets a lower-case .mov even when the take ends in .MOV.
    const Row rows[] = {
        { "/t/tagning-X.mov", "/t/tagning-X.foredrag.json", "/t/tagning-X-film.mov", "/t/tagning-X-film.kapitel.vtt",
            "/t/tagning-X-film.srt" },
        { "/t/a.b.mov", "/t/a.b.foredrag.json", "/t/a.b-film.mov", "/t/a.b-film.kapitel.vtt", "/t/a.b-film.srt" },
        { "/t/tagning-Y.MOV", "/t/tagning-Y.foredrag.json", "/t/tagning-Y-film.mov", "/t/tagning-Y-film.kapitel.vtt",
            "/t/tagning-Y-film.srt" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.take.toStdString());
        EXPECT_EQ(TalkFilmMaker::sidecarPath(row.take), row.sidecar);
        EXPECT_EQ(TalkFilmMaker::filmPath(row.take), row.film);
        EXPECT_EQ(TalkFilmMaker::chaptersPath(row.take), row.chapters);
        EXPECT_EQ(TalkFilmMaker::subtitlesCopyPath(row.take), row.subtitles);
    }
}

TEST(TalkFilmMakerNames, ATakeIsDatedByTheTimeInItsName)
{
    // The time in a name is local time, so the expected value is built in local time and then
    // turned into UTC; the test holds in whatever time zone it runs. A counter such as -2 after
    // the time is accepted, while month 13 and the -film ending give no date.
    const QDateTime ten = QDateTime(QDate(2026, 12, 1), QTime(10, 0, 5)).toUTC();
    const std::pair<QString, std::optional<QDateTime>> rows[] = {
        { "tagning-20261201-100005.mov", ten },
        { "tagning-20261201-100005-2.mov", ten },
        { "tagning-20261301-100005.mov", std::nullopt },
        { "tagning-X.mov", std::nullopt },
        { "tagning-20261201-100005-film.mov", std::nullopt },
    };
    for (const auto& [name, date] : rows)
        EXPECT_EQ(TalkFilmMaker::dateInName(name), date) << name.toStdString();
}

TEST(TalkFilmMakerNames, TakesOfEqualDatesKeepTheirOrder)
{
    const QDateTime early(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
    const QDateTime late = early.addSecs(60);
    QList<TalkFilmMaker::Take> takes {
        { "a", early, 0, {} },
        { "b", late, 0, {} },
        { "c", early, 0, {} },
        { "d", TalkFilmMaker::distantPast(), 0, {} },
        { "e", late, 0, {} },
    };
    // b and e share the later date, a and c the earlier one. Within each pair the order they came
    // in must survive, which takes a stable sort; another sort could swap them from one listing to
    // the next. d holds the distant past and so lands last.
    TalkFilmMaker::sortNewestFirst(takes);
    QStringList order;
    for (const TalkFilmMaker::Take& take : takes)
        order << take.camera;
    EXPECT_EQ(order, QStringList({ "b", "e", "a", "c", "d" }));
}

TEST_F(TalkFilmMakerTest, ASidecarIsWrittenBesideItsTakeAndReadBackWhole)
{
    const QString take = inFolder(QStringLiteral("a.b.mov"));
    Talk talk = m_talk;
    // The second slide fills in keywords, an image and a camera of its own, and the talk a
    // language, so that a field lost on the way to JSON or back makes the comparison of the whole
    // sidecar fail.
    talk.slides = { makeSlide(QStringLiteral("Ett")),
        makeSlide(QStringLiteral("Två"), SlidePrompt::keywords({ "a", "b" }), SlideLayout::Image, "bild.png") };
    talk.slides[1].camera = CameraLayout::thirds(CameraLayout::Side::Left);
    talk.languageOverride = QStringLiteral("sv-SE");
    const TalkFilmMaker::Sidecar full = sidecarOf(talk, { { 0, 0 }, { 2.5, 1 } });
    ASSERT_TRUE(TalkFilmMaker::writeSidecar(full, take));
    const QByteArray written = readAll(inFolder(QStringLiteral("a.b.foredrag.json")));
    // indexOf gives -1 for a missing key, so this would also hold without \"talk\"; the decoding
    // below is what proves both parts are there.
    EXPECT_LT(written.indexOf("\"talk\""), written.indexOf("\"timeline\""));
    EXPECT_TRUE(written.contains("\"createdAt\": \"2026-01-01T12:00:00Z\"")) << written.toStdString();
    EXPECT_EQ(TalkFilmMaker::Sidecar::decode(written, m_clock).value(), full);

    // A second write replaces the whole file; an empty talk and timeline round-trip too.
    Talk empty = m_talk;
    empty.slides.clear();
    const TalkFilmMaker::Sidecar bare = sidecarOf(empty, {});
    ASSERT_TRUE(TalkFilmMaker::writeSidecar(bare, take));
    EXPECT_EQ(
        TalkFilmMaker::Sidecar::decode(readAll(inFolder(QStringLiteral("a.b.foredrag.json"))), m_clock).value(), bare);

    // A sidecar that cannot be written is reported and leaves the earlier one as it was.
    const QByteArray before = readAll(inFolder(QStringLiteral("a.b.foredrag.json")));
    Talk undated = empty;
    // An invalid date cannot be encoded, so this write has to fail without touching the file. The
    // next one fails for another reason: its folder would have to lie inside a plain file, which
    // the system refuses even for root.
    undated.createdAt = QDateTime();
    EXPECT_FALSE(TalkFilmMaker::writeSidecar(sidecarOf(undated), take));
    writeAll(m_dir.file(QStringLiteral("plain")), "not a folder");
    EXPECT_FALSE(TalkFilmMaker::writeSidecar(bare, m_dir.file(QStringLiteral("plain/tagning-X.mov"))));
    EXPECT_EQ(readAll(inFolder(QStringLiteral("a.b.foredrag.json"))), before);
}

// --- The listing ------------------------------------------------------------------------------

TEST_F(TalkFilmMakerTest, TheListingHoldsTheMoviesWithASidecarOfThisTalk)
{
    Talk other = m_talk;
    other.id = QUuid::createUuid();
    const QByteArray good = sidecarOf(m_talk).encoded().value();
    // The optional separates two cases: nullopt writes no sidecar at all, while an empty array
    // writes a sidecar of zero bytes.
    const auto take = [&](const QString& name, const std::optional<QByteArray>& sidecar) {
        oneSecondTake(name);
        if (sidecar)
            writeAll(TalkFilmMaker::sidecarPath(inFolder(name)), *sidecar);
    };
    take("tagning-20261201-100000.mov", good);
    take("tagning-20261201-100001.mov", good);
    // A film has no sidecar of its own, so it must not be listed as a take. It should turn up as
    // the film of tagning-20261201-100001.mov instead.
    oneSecondTake("tagning-20261201-100001-film.mov");
    take("tagning-Y.MOV", good);
    take("tagning-empty.mov", QByteArray());
    // Half of a valid sidecar is JSON that breaks off in the middle, so it cannot be decoded and
    // its movie is left out.
    take("tagning-truncated.mov", good.left(good.size() / 2));
    take("tagning-foreign.mov", sidecarOf(other).encoded().value());
    take("tagning-none.mov", std::nullopt);
    // Not a movie, but its sidecar is good. Such a take stays in the list with a length of 0, so
    // an unreadable movie does not vanish from the user's view.
    writeAll(inFolder("tagning-broken.mov"), QByteArray(4096, 'x'));
    writeAll(TalkFilmMaker::sidecarPath(inFolder("tagning-broken.mov")), good);
    // A pipe is never opened: it would block the listing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(inFolder("tagning-pipe.mov")).constData(), 0600), 0);
    writeAll(TalkFilmMaker::sidecarPath(inFolder("tagning-pipe.mov")), good);
    writeAll(inFolder("tagning-notes.txt"), "x");
    writeAll(TalkFilmMaker::sidecarPath(inFolder("tagning-notes.txt")), good);

    const QList<TalkFilmMaker::Take> listed = takes(m_talk);
    std::map<QString, TalkFilmMaker::Take> byName;
    for (const TalkFilmMaker::Take& found : listed)
        byName.emplace(QFileInfo(found.camera).fileName(), found);
    std::set<QString> names;
    for (const auto& [name, found] : byName)
        names.insert(name);
    EXPECT_EQ(names,
        std::set<QString>(
            { "tagning-20261201-100000.mov", "tagning-20261201-100001.mov", "tagning-Y.MOV", "tagning-broken.mov" }));

    EXPECT_NEAR(byName["tagning-Y.MOV"].duration, 1.0, 0.1);
    EXPECT_EQ(byName["tagning-broken.mov"].duration, 0.0);
    EXPECT_EQ(byName["tagning-20261201-100001.mov"].film, inFolder("tagning-20261201-100001-film.mov"));
    EXPECT_EQ(byName["tagning-20261201-100000.mov"].film, std::nullopt);
    // Each take needs a valid date, also tagning-Y.MOV, whose name holds no time. Neighbours may
    // share a date, hence the test for newer or equal and not for strictly newer.
    for (qsizetype i = 0; i < listed.size(); ++i) {
        EXPECT_TRUE(listed[i].date.isValid());
        EXPECT_EQ(listed[i].camera, inFolder(QFileInfo(listed[i].camera).fileName()));
        if (i > 0) {
            EXPECT_GE(listed[i - 1].date, listed[i].date);
        }
    }

    // A talk whose folder does not exist has no takes.
    Talk renamed = m_talk;
    renamed.title = QStringLiteral("Ett annat namn");
    EXPECT_TRUE(takes(renamed).isEmpty());
}

TEST_F(TalkFilmMakerTest, AListingOpensOnlyTheFilesThatChanged)
{
    const QByteArray good = sidecarOf(m_talk).encoded().value();
    for (const char* name : { "tagning-1.mov", "tagning-2.mov" }) {
        oneSecondTake(name);
        writeAll(TalkFilmMaker::sidecarPath(inFolder(name)), good);
    }
    const QList<TalkFilmMaker::Take> first = takes(m_talk);
    ASSERT_EQ(first.size(), 2);
    // One probe for each take. The second listing must give equal takes without raising this
    // number, which shows that lengths are remembered between calls on the same maker.
    EXPECT_EQ(m_engine.allProbes(), 2);

    EXPECT_EQ(takes(m_talk), first);
    EXPECT_EQ(m_engine.allProbes(), 2);

    // The movie was cut meanwhile: its length is read anew.
    QFile::resize(inFolder("tagning-2.mov"), 100);
    const QList<TalkFilmMaker::Take> after = takes(m_talk);
    EXPECT_EQ(m_engine.probesOf("tagning-1.mov"), 1);
    EXPECT_EQ(m_engine.probesOf("tagning-2.mov"), 2);
    // Compares two truth values: the length must be above 0 for tagning-1.mov and must not be for
    // the cut one.
    for (const TalkFilmMaker::Take& take : after)
        EXPECT_EQ(take.duration > 0, take.camera.endsWith(QStringLiteral("tagning-1.mov")));

    // A sidecar rewritten for another talk is read anew: the take is no longer this talk's.
    Talk other = m_talk;
    other.id = QUuid::createUuid();
    // The movie stays as it is and its sidecar alone changes, so a memory that watched just the
    // movie file would still list this take.
    ASSERT_TRUE(TalkFilmMaker::writeSidecar(sidecarOf(other), inFolder("tagning-1.mov")));
    const QList<TalkFilmMaker::Take> remaining = takes(m_talk);
    ASSERT_EQ(remaining.size(), 1);
    EXPECT_EQ(remaining.front().camera, inFolder("tagning-2.mov"));
}

// --- Films -------------------------------------------------------------------------------------

TEST_F(TalkFilmMakerTest, AFilmShowsEachSlideForItsStretchWithChaptersAndSubtitles)
{
    const QString assets = m_store.makeAssetsDirectory(m_talk.id).value();
    // The pictures go into the talk's assets folder under the names its slides refer to. At 64x36
    // they have the film's 16:9 shape, so scaling by 30 fills 1920x1080 with no border.
    for (const auto& [name, colour] : { std::pair { "rod.png", red }, std::pair { "bla.png", blue } }) {
        QImage picture(64, 36, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(QDir(assets).filePath(name)));
    }
    Talk talk = m_talk;
    // The blanks and line break around the first heading must not reach the chapter file, where
    // the cue is expected to read just Röd.
    talk.slides = { makeSlide(QStringLiteral("  Röd \n"), SlidePrompt::script("Ett."), SlideLayout::Image, "rod.png"),
        makeSlide(QStringLiteral("Blå"), SlidePrompt::script("Två."), SlideLayout::Image, "bla.png") };
    const QString take = makeMovie(inFolder("tagning-20261201-100000.mov"), 4);
    const QByteArray subtitles = "1\n00:00:00,000 --> 00:00:02,000\nEtt.\n\n2\n00:00:02,000 --> 00:00:04,000\nTvå.\n";
    writeAll(inFolder("tagning-20261201-100000.srt"), subtitles);
    // The first slide holds from 0 to 2 seconds and the second from 2 to the end at about 4. The
    // sampled frames and the chapter times below follow from these two events.
    ASSERT_TRUE(TalkFilmMaker::writeSidecar(sidecarOf(talk, { { 0, 0 }, { 2, 1 } }), take));

    const QList<TalkFilmMaker::Take> listed = takes(talk);
    ASSERT_EQ(listed.size(), 1);
    const TalkFilmMaker::FilmResult made = await(m_maker.render(listed.front(), talk));
    ASSERT_EQ(failureOf(made), std::nullopt);
    const TalkFilmMaker::Film& film = made.value();
    EXPECT_EQ(film.url, inFolder("tagning-20261201-100000-film.mov"));
    EXPECT_EQ(film.chapters, inFolder("tagning-20261201-100000-film.kapitel.vtt"));
    EXPECT_EQ(film.subtitles, inFolder("tagning-20261201-100000-film.srt"));
    EXPECT_TRUE(film.subtitlesComplete);

    const QJsonObject probe = ffprobe(film.url);
    bool audio = false;
    for (const QJsonValue& stream : probe.value("streams").toArray()) {
        const QJsonObject s = stream.toObject();
        if (s.value("codec_type") == "audio")
            audio = true;
        // The size is that of the film and not of the camera movie, which is just 320x180 here.
        if (s.value("codec_type") == "video") {
            EXPECT_EQ(s.value("width").toInt(), 1920);
            EXPECT_EQ(s.value("height").toInt(), 1080);
            EXPECT_EQ(s.value("r_frame_rate").toString(), "30/1");
        }
    }
    EXPECT_TRUE(audio);
    const double seconds = probe.value("format").toObject().value("duration").toString().toDouble();
    EXPECT_NEAR(seconds, 4.0, 0.1);
    EXPECT_NEAR(film.duration, seconds, 0.01);

    // The slide fills the frame; the camera circle sits at the bottom right.
    const QImage first = frameAt(film.url, 1);
    const QImage second = frameAt(film.url, 3);
    ASSERT_EQ(first.size(), QSize(1920, 1080));
    QDir().mkpath(VELMORA_TEST_OUTPUT_DIR);
    first.save(QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/talk-film-1s.png"));
    for (const QPoint at : { QPoint(300, 300), QPoint(1000, 540), QPoint(1400, 150) }) {
        EXPECT_TRUE(near(first.pixelColor(at), red)) << at.x() << "," << at.y() << " " << hex(first, at);
        EXPECT_TRUE(near(second.pixelColor(at), blue)) << at.x() << "," << at.y() << " " << hex(second, at);
    }

    // The last chapter ends with the film itself, whose encoded length may differ a little from 4
    // seconds, so its end is worked out from film.duration.
    EXPECT_EQ(QString::fromUtf8(readAll(film.chapters)),
        "WEBVTT\n\n1\n00:00:00.000 --> 00:00:02.000\nRöd\n\n2\n00:00:02.000 --> " + vtt(film.duration) + "\nBlå\n");
    EXPECT_EQ(readAll(*film.subtitles), subtitles);

    // The listing now names the film.
    EXPECT_EQ(takes(talk).front().film, film.url);
}

TEST_F(TalkFilmMakerTest, SubtitlesCoverTheFilmOnlyWhenEveryRecordedSlideWasRead)
{
    struct Row {
        const char* name;
        QList<Slide> recorded;
        bool complete;
    };
    Slide keywords = makeSlide("Ord", SlidePrompt::keywords({ "ett", "två" }));
    // A copy of the keyword slide that keeps its id but now has a script, so a merge by id finds
    // it as the same slide.
    const Slide keywordsNowRead = [&] {
        Slide now = keywords;
        now.prompt = SlidePrompt::script("Nu läst.");
        return now;
    }();
    // With no slides nothing was left unread, so the subtitles count as complete. The timeline
    // still names slide 0 in that row, and the film must be made all the same.
    const Row rows[] = {
        { "a keyword slide, read since", { makeSlide("Ett"), keywords }, false },
        { "a free slide", { makeSlide("Ett"), makeSlide("Fritt", SlidePrompt::free()) }, false },
        { "no slides", {}, true },
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString take = oneSecondTake(QStringLiteral("tagning-%1.mov").arg(++n));
        writeAll(inFolder(QStringLiteral("tagning-%1.srt").arg(n)), "1\n00:00:00,000 --> 00:00:01,000\nHej.\n");
        Talk recorded = m_talk;
        recorded.slides = row.recorded;
        ASSERT_TRUE(TalkFilmMaker::writeSidecar(sidecarOf(recorded), take));
        Talk current = recorded;
        // Gives the current talk the slide that is read by now. Coverage must still be false,
        // because the subtitles come from the recording, where that slide held keywords.
        for (Slide& slide : current.slides) {
            if (slide.id == keywords.id)
                slide = keywordsNowRead;
        }
        const TalkFilmMaker::FilmResult made = render(take, current);
        ASSERT_EQ(failureOf(made), std::nullopt);
        // Subtitles that do not cover the whole film are copied all the same; the flag alone tells
        // the caller about the gap.
        EXPECT_TRUE(made->subtitles.has_value());
        EXPECT_EQ(made->subtitlesComplete, row.complete);
    }
}

TEST(TalkFilmMakerMerge, AFilmKeepsTheRecordedSlidesInTheirOrderWithTheirCurrentContent)
{
    Talk recorded;
    recorded.id = QUuid::createUuid();
    recorded.title = QStringLiteral("Inspelad");
    recorded.slides = { makeSlide("A"), makeSlide("B"), makeSlide("C") };
    recorded.theme = SlideTheme::Warm;

    // Starting from a copy keeps the slide ids, which is what ties an edited slide to its recorded
    // one.
    Talk current = recorded;
    current.title = QStringLiteral("Nu");
    current.theme = SlideTheme::Nature;
    current.camera = CameraLayout::slideOnly();
    Slide corrected = recorded.slides[0];
    corrected.heading = QStringLiteral("A rättad");
    corrected.layout = SlideLayout::Quote;
    // B deleted, C moved first, a new slide inserted.
    current.slides = { recorded.slides[2], makeSlide("Ny"), corrected };

    const Talk film = TalkFilmMaker::talkForFilm(recorded, current);
    // The timeline refers to slides by index, so the recorded order has to stand: with C moved to
    // the front, index 0 would show the wrong slide. A takes its corrected content, B comes from
    // the recording because it is gone from the talk, and the new slide is left out.
    EXPECT_EQ(film.slides, QList<Slide>({ corrected, recorded.slides[1], recorded.slides[2] }));
    EXPECT_EQ(film.theme, SlideTheme::Nature);
    EXPECT_EQ(film.camera, CameraLayout::slideOnly());
    EXPECT_EQ(film.title, recorded.title);
    EXPECT_EQ(film.id, recorded.id);
}

TEST_F(TalkFilmMakerTest, EditsAfterTheTakeReachTheFilmAndItsChapters)
{
    Talk recorded = m_talk;
    // The default timeline stays on slide 0, so the second slide is never shown and must get no
    // chapter. The edited slide sits at index 1 in the current talk, yet the film has to show it
    // for index 0.
    recorded.slides = { makeSlide("Gammal rubrik"), makeSlide("Bort") };
    const QString take = oneSecondTake("tagning-1.mov");
    ASSERT_TRUE(TalkFilmMaker::writeSidecar(sidecarOf(recorded), take));
    Talk current = recorded;
    current.slides = { makeSlide("Ny först"), recorded.slides[0] };
    current.slides[1].heading = QStringLiteral("Ny rubrik");
    current.theme = SlideTheme::Dark;

    const TalkFilmMaker::FilmResult made = render(take, current);
    ASSERT_EQ(failureOf(made), std::nullopt);
    EXPECT_EQ(QString::fromUtf8(readAll(made->chapters)),
        "WEBVTT\n\n1\n00:00:00.000 --> " + vtt(made->duration) + "\nNy rubrik\n");
    // A blank slide in the new theme on the new background.
    const QImage frame = frameAt(made->url, 0.5);
    EXPECT_TRUE(near(frame.pixelColor(300, 300), SlidePalette::of(SlideTheme::Dark).background))
        << hex(frame, QPoint(300, 300));
    // No subtitles beside the take: none beside the film.
    EXPECT_EQ(made->subtitles, std::nullopt);
    EXPECT_FALSE(made->subtitlesComplete);
}

TEST_F(TalkFilmMakerTest, ATakeWithoutASidecarHasNoFilmAndTouchesNothing)
{
    const QString take = oneSecondTake("tagning-1.mov");
    // Valid JSON, but with neither a talk nor a timeline in it. It has to end in the same failure
    // as a sidecar that does not exist.
    writeAll(inFolder("tagning-2.foredrag.json"), "{}");
    const QString broken = oneSecondTake("tagning-2.mov");
    const QSet<QString> before = folderEntries(folder());
    for (const QString& path : { take, broken }) {
        const TalkFilmMaker::FilmResult made = render(path, m_talk);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.failure().kind, TalkFilmError::NoTimeline);
        EXPECT_EQ(made.failure().userText, QStringLiteral("Hittar inte slidesens tidslinje för tagningen."));
    }
    EXPECT_EQ(folderEntries(folder()), before);
    // The request is turned down before the engine is asked for anything, so no half-made film can
    // appear in the folder.
    EXPECT_EQ(m_engine.renders.load(), 0);
}

TEST_F(TalkFilmMakerTest, AFailedRenderKeepsTheEarlierFilmAndItsSideFiles)
{
    const QString take = oneSecondTake("tagning-1.mov");
    writeAll(inFolder("tagning-1.srt"), "1\n00:00:00,000 --> 00:00:01,000\nHej.\n");
    ASSERT_TRUE(TalkFilmMaker::writeSidecar(sidecarOf(m_talk), take));
    const TalkFilmMaker::FilmResult first = render(take, m_talk);
    ASSERT_EQ(failureOf(first), std::nullopt);
    const QByteArray film = readAll(first->url);
    const QByteArray chapters = readAll(first->chapters);
    const QByteArray subtitles = readAll(*first->subtitles);
    ASSERT_FALSE(film.isEmpty());

    // The camera movie is cut short meanwhile, and its subtitles change.
    ASSERT_TRUE(QFile::resize(take, QFileInfo(take).size() / 3));
    // New subtitles, and a new heading below, make an early write visible: if side files were
    // replaced before the film was ready, the comparisons at the end would differ.
    writeAll(inFolder("tagning-1.srt"), "changed");
    const QSet<QString> before = folderEntries(folder());
    Talk changed = m_talk;
    changed.slides[0].heading = QStringLiteral("Ändrad");
    const TalkFilmMaker::FilmResult second = render(take, changed);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.failure().kind, TalkFilmError::RenderFailed);
    EXPECT_FALSE(second.failure().userText.isEmpty());
    EXPECT_EQ(readAll(first->url), film);
    EXPECT_EQ(readAll(first->chapters), chapters);
    EXPECT_EQ(readAll(*first->subtitles), subtitles);
    // Same names as before the attempt, so the failed render leaves no temporary file behind.
    EXPECT_EQ(folderEntries(folder()), before);
}

TEST_F(TalkFilmMakerTest, ConcurrentRendersOfOneTakeShareOneRender)
{
    const QString take = oneSecondTake("tagning-1.mov");
    ASSERT_TRUE(TalkFilmMaker::writeSidecar(sidecarOf(m_talk), take));
    const TalkFilmMaker::Take listed { take, {}, 0, {} };
    // A QCoro task starts running when it is called, so both requests are under way before either
    // is awaited. Awaiting the first before asking for the second would give two renders in turn
    // and would not test the sharing.
    QCoro::Task<TalkFilmMaker::FilmResult> stage = m_maker.render(listed, m_talk);
    QCoro::Task<TalkFilmMaker::FilmResult> tool = m_maker.render(listed, m_talk);
    const TalkFilmMaker::FilmResult fromStage = await(std::move(stage));
    const TalkFilmMaker::FilmResult fromTool = await(std::move(tool));
    ASSERT_EQ(failureOf(fromStage), std::nullopt);
    EXPECT_EQ(fromTool, fromStage);
    EXPECT_EQ(m_engine.renders.load(), 1);

    // Once it has ended, a new request renders again.
    EXPECT_EQ(failureOf(render(take, m_talk)), std::nullopt);
    EXPECT_EQ(m_engine.renders.load(), 2);
}

} // namespace
