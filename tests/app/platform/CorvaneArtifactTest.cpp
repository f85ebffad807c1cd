// ctest-labels: course-film
#include "app/platform/CorvaneArtifact.h"
#include "app/platform/CorvaneLanguage.h"

#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace velmora;

namespace {

// Runs a program from an argument list and answers its standard output, or nothing when it
// fails or takes more than a minute.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started also makes the wait fail. The exit status comes before the
    // exit code because the code means nothing after a crash.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// The clips, made once with ffmpeg's lavfi sources for every test of this program.
class Clips {
public:
    Clips()
    {
        const QString ffmpeg = QStringLiteral("ffmpeg");
        // With -y ffmpeg overwrites without asking. A question would leave it waiting for input
        // until the time limit.
        const QStringList quiet { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y") };
        // After the first failure the remaining commands are skipped, and `ok` stays false. A
        // successful run with no output still counts, because only the presence of the optional is
        // tested.
        const auto make = [&](const QStringList& arguments) { ok = ok && run(ffmpeg, quiet + arguments); };
        const QString picture = QStringLiteral("testsrc2=size=160x90:rate=10");
        const QStringList x264 { QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
            QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p") };
        // This clip must come first, since the rotated and faststart ones are copied from it. Two
        // seconds at 160x90 are the values later checks expect.
        make(QStringList { "-f", "lavfi", "-i", picture, "-t", "2" } + x264 + QStringList { path("plain.mp4") });
        // The streams are copied without re-encoding, so the stored frames remain 160x90 and only
        // the rotation is new.
        make({ "-i", path("plain.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90", path("rotated.mp4") });
        // Puts the index ahead of the media data, so a file cut in half still has it. The
        // damaged-film test depends on this.
        make({ "-i", path("plain.mp4"), "-c", "copy", "-movflags", "+faststart", path("faststart.mp4") });
        make(QStringList { "-f", "lavfi", "-i", "testsrc2=size=176x144:rate=10", "-t", "1.5" } + x264
            + QStringList { path("clip.mov") });
        make({ "-f", "lavfi", "-i", "testsrc2=size=128x72:rate=10", "-t", "1", "-c:v", "libvpx", "-deadline",
            "realtime", "-cpu-used", "8", path("clip.webm") });
        // Has no video stream, so it is the clip for which width and height must be absent.
        make({ "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", path("sound.mp4") });
    }

    // Only builds the path, so it also serves for files that are meant to be missing.
    QString path(const QString& name) const { return dir.file(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }

    // A copy of `from` cut to `bytes` bytes, or a file of `bytes` random bytes when `from` is
    // empty.
    QString copy(const QString& from, const QString& name, qint64 bytes) const
    {
        QByteArray data;
        if (from.isEmpty()) {
            data.resize(bytes);
            // Seeded with the size, so a given size yields the same bytes in every run and a
            // failure can be repeated.
            QRandomGenerator generator { quint32(bytes) };
            for (char& c : data)
                c = char(generator.bounded(256));
        } else {
            // A limit above the file's size keeps the whole file, which is why callers pass 1 <<
            // 30 for a full copy. A limit of 0 gives an empty file.
            data = test::readAll(path(from)).left(bytes);
        }
        test::writeAll(path(name), data);
        // Returns the name and not the full path, ready to be passed to url() or path().
        return name;
    }

    test::TempDir dir;
    bool ok = true;
};

// Made before the first test of the suite and deleted after the last, so it is null outside that
// span.
Clips* clips = nullptr;

// A field is empty when ffprobe failed or gave no such value, so absence can be compared with the
// artifact's own.
struct Probed {
    std::optional<double> duration;
    std::optional<qint64> width;
    std::optional<qint64> height;
};

// What ffprobe says of a file: the container's duration and the first video stream's size,
// swapped for a quarter turn.
Probed ffprobe(const QString& path)
{
    const auto output = run(QStringLiteral("ffprobe"),
        { "-v", "error", "-show_entries", "format=duration:stream=codec_type,width,height:stream_side_data=rotation",
            "-of", "json", path });
    Probed probed;
    if (!output)
        return probed;
    const QJsonObject root = QJsonDocument::fromJson(*output).object();
    const QJsonValue duration = root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration"));
    // ffprobe writes the duration as a JSON string such as "2.000000", so a plain number lookup
    // would miss it.
    if (duration.isString())
        probed.duration = duration.toString().toDouble();
    for (const QJsonValue& value : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        if (stream.value(QStringLiteral("codec_type")).toString() != QLatin1String("video"))
            continue;
        qint64 width = stream.value(QStringLiteral("width")).toInteger();
        qint64 height = stream.value(QStringLiteral("height")).toInteger();
        for (const QJsonValue& side : stream.value(QStringLiteral("side_data_list")).toArray()) {
            // Rotations of 90, -90 and 270 all leave a remainder of 90 and swap the sides. 0 and
            // 180 leave 0 and keep them.
            if (std::abs(side.toObject().value(QStringLiteral("rotation")).toInteger()) % 180 == 90)
                std::swap(width, height);
        }
        probed.width = width;
        probed.height = height;
        // Only the first video stream counts; later ones would overwrite its size.
        break;
    }
    return probed;
}

QString sha256sum(const QString& path)
{
    const auto output = run(QStringLiteral("sha256sum"), { path });
    // The tool prints 64 hex digits followed by the file name, so the rest is cut off. A failed
    // run gives an empty string, which equals no digest.
    return output ? QString::fromLatin1(output->left(64)) : QString();
}

// Lets the tests call the asynchronous inspect as a plain function. Values left out are passed as
// absent and so get measured.
Result<CorvaneArtifact, CorvaneArtifactError> inspect(const QUrl& url, std::optional<double> duration = std::nullopt,
    std::optional<qint64> width = std::nullopt, std::optional<qint64> height = std::nullopt)
{
    std::optional<Result<CorvaneArtifact, CorvaneArtifactError>> inspected;
    // The closure is a temporary that lives until the end of this statement, and waitFor returns
    // only when the task is done. Storing the task and waiting in a later statement would leave
    // the coroutine with captures that no longer exist.
    QCoro::waitFor(
        [&]() -> QCoro::Task<> { inspected = co_await CorvaneArtifact::inspect(url, duration, width, height); }());
    return std::move(*inspected);
}

class CorvaneArtifactTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { clips = new Clips; }
    static void TearDownTestSuite()
    {
        // Deleting the clips also ends the temporary directory object that holds them.
        delete clips;
        clips = nullptr;
    }
    // Checked before every test, so a missing or failing ffmpeg is named as the cause instead of
    // showing up as odd mismatches.
    void SetUp() override { ASSERT_TRUE(clips->ok) << "ffmpeg could not make the clips"; }
};

} // namespace

TEST_F(CorvaneArtifactTest, FilmsAreDescribedAsFfprobeAndSha256sumSeeThem)
{
    // A full copy under an upper-case name, which must be accepted like ".mp4" and keep its
    // spelling in the artifact.
    clips->copy(QStringLiteral("plain.mp4"), QStringLiteral("CAPITALS.MP4"), 1 << 30);
    const struct {
        const char* name;
        const char* contentType;
        bool picture;
    } cases[] = {
        { "rotated.mp4", "video/mp4", true },
        { "plain.mp4", "video/mp4", true },
        { "CAPITALS.MP4", "video/mp4", true },
        { "clip.mov", "video/quicktime", true },
        { "clip.webm", "video/webm", true },
        { "sound.mp4", "video/mp4", false },
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const auto artifact = inspect(clips->url(name));
        ASSERT_TRUE(artifact) << c.name << ' ' << artifact.failure().text().toStdString();
        const Probed expected = ffprobe(clips->path(name));
        EXPECT_EQ(artifact->fileURL, clips->url(name));
        EXPECT_EQ(artifact->filename, name);
        EXPECT_EQ(artifact->contentType, QLatin1String(c.contentType)) << c.name;
        EXPECT_EQ(artifact->byteSize, QFileInfo(clips->path(name)).size()) << c.name;
        EXPECT_EQ(artifact->sha256, sha256sum(clips->path(name))) << c.name;
        // Both durations must be present before they are dereferenced below, so a missing one
        // fails here.
        ASSERT_TRUE(expected.duration && artifact->durationSeconds) << c.name;
        // ffprobe prints six decimals, so the comparison can be no finer than that.
        EXPECT_NEAR(*artifact->durationSeconds, *expected.duration, 1e-6) << c.name;
        EXPECT_EQ(artifact->width, expected.width) << c.name;
        EXPECT_EQ(artifact->height, expected.height) << c.name;
        // Two absent widths compare equal above. This line makes sure that a film with a picture
        // really reports one, and that the sound clip does not.
        EXPECT_EQ(artifact->width.has_value(), c.picture) << c.name;
    }
    // A quarter turn reports the displayed orientation: the stored 160x90 shows as 90x160.
    const auto rotated = inspect(clips->url(QStringLiteral("rotated.mp4")));
    EXPECT_EQ(rotated->width, 90);
    EXPECT_EQ(rotated->height, 160);
}

TEST_F(CorvaneArtifactTest, FilesThatCannotBeSentFailWithTheirError)
{
    using E = CorvaneArtifactError;
    clips->copy(QStringLiteral("plain.mp4"), QStringLiteral("empty.mp4"), 0);
    // The bytes are a valid WebM film, so the refusal of the .mkv can come only from its name.
    clips->copy(QStringLiteral("clip.webm"), QStringLiteral("clip.mkv"), 1 << 30);
    clips->copy(QStringLiteral("plain.mp4"), QStringLiteral("noextension"), 1 << 30);
    // A directory with an accepted extension passes the check of the name and has to be caught
    // when the file itself is looked at.
    QDir(clips->dir.path()).mkdir(QStringLiteral("folder.mov"));
    const QString language = CorvaneLanguage::current();
    // For the missing .mp4 the text is the system's own message, while the other cases take theirs
    // from describe(). The web address has an accepted extension and fails because it is not a
    // local file.
    const struct {
        QUrl url;
        E kind;
        QString text;
    } cases[] = {
        { clips->url(QStringLiteral("empty.mp4")), E::EmptyFile, describe(E::EmptyFile, language) },
        { clips->url(QStringLiteral("folder.mov")), E::UnreadableFile, describe(E::UnreadableFile, language) },
        { clips->url(QStringLiteral("clip.mkv")), E::UnsupportedContentType,
            describe(E::UnsupportedContentType, language) },
        // The name is judged before the file: a missing .mkv is unsupported too.
        { clips->url(QStringLiteral("missing.mkv")), E::UnsupportedContentType,
            describe(E::UnsupportedContentType, language) },
        { clips->url(QStringLiteral("noextension")), E::UnsupportedContentType,
            describe(E::UnsupportedContentType, language) },
        { clips->url(QStringLiteral("missing.mp4")), E::FileSystem, QStringLiteral("No such file or directory") },
        { QUrl(QStringLiteral("https://example.com/film.mp4")), E::UnreadableFile,
            describe(E::UnreadableFile, language) },
    };
    for (const auto& c : cases) {
        const auto artifact = inspect(c.url);
        ASSERT_FALSE(artifact) << c.url.toString().toStdString();
        EXPECT_EQ(artifact.failure().kind, c.kind) << c.url.toString().toStdString();
        EXPECT_EQ(artifact.failure().userText, c.text) << c.url.toString().toStdString();
    }
    // No such file exists, so the type is worked out from the name alone, in any mix of upper and
    // lower case.
    EXPECT_EQ(CorvaneArtifact::contentTypeFor(QUrl::fromLocalFile(QStringLiteral("/a/b.MoV"))).value(),
        QStringLiteral("video/quicktime"));
    EXPECT_EQ(CorvaneArtifact::sha256Of(clips->path(QStringLiteral("missing.mp4"))).failure().kind, E::FileSystem);
}

TEST_F(CorvaneArtifactTest, DamagedFilmsLeaveWhatCannotBeReadAbsent)
{
    // Measured on the rotated clip but used to cut the faststart one too. Both are stream copies
    // of the same film.
    const qint64 whole = QFileInfo(clips->path(QStringLiteral("rotated.mp4"))).size();
    const QString cuts[] = {
        clips->copy(QStringLiteral("rotated.mp4"), QStringLiteral("cut-1.mp4"), 1),
        clips->copy(QStringLiteral("rotated.mp4"), QStringLiteral("cut-100.mp4"), 100),
        clips->copy(QStringLiteral("rotated.mp4"), QStringLiteral("cut-half.mp4"), whole / 2),
        clips->copy(QStringLiteral("rotated.mp4"), QStringLiteral("cut-end.mp4"), whole - 1),
        clips->copy(QStringLiteral("faststart.mp4"), QStringLiteral("faststart-half.mp4"), whole / 2),
        clips->copy(QStringLiteral("clip.webm"), QStringLiteral("cut-half.webm"),
            QFileInfo(clips->path(QStringLiteral("clip.webm"))).size() / 2),
        clips->copy(QStringLiteral("clip.mov"), QStringLiteral("cut-200.mov"), 200),
        clips->copy(QString(), QStringLiteral("noise.mp4"), 10000),
        clips->copy(QString(), QStringLiteral("noise.webm"), 10000),
    };
    for (const QString& name : cuts) {
        const auto artifact = inspect(clips->url(name));
        // Damage is not an error: the file can still be sent, so inspection succeeds and only the
        // unreadable values are missing.
        ASSERT_TRUE(artifact) << name.toStdString() << ' ' << artifact.failure().text().toStdString();
        EXPECT_EQ(artifact->sha256, sha256sum(clips->path(name))) << name.toStdString();
        const Probed expected = ffprobe(clips->path(name));
        // The artifact may lack a duration that ffprobe finds, but it may not claim one that
        // ffprobe does not: that case lands in the else branch and fails.
        if (artifact->durationSeconds && expected.duration)
            EXPECT_NEAR(*artifact->durationSeconds, *expected.duration, 1e-6) << name.toStdString();
        else
            EXPECT_FALSE(artifact->durationSeconds.has_value()) << name.toStdString();
        // A missing width is accepted for a damaged film, but one that is reported has to agree
        // with ffprobe.
        if (artifact->width) {
            EXPECT_EQ(artifact->width, expected.width) << name.toStdString();
        }
        if (artifact->height) {
            EXPECT_EQ(artifact->height, expected.height) << name.toStdString();
        }
    }
    // Random bytes must not be mistaken for a picture size.
    EXPECT_EQ(inspect(clips->url(QStringLiteral("noise.mp4")))->width, std::nullopt);
    // With its index in front, half a film still says what it is.
    const auto half = inspect(clips->url(QStringLiteral("faststart-half.mp4")));
    // This clip comes from the plain film and not the rotated one, so the sides are not swapped.
    EXPECT_EQ(half->width, 160);
    EXPECT_EQ(half->height, 90);
    EXPECT_TRUE(half->durationSeconds.has_value());
}

TEST_F(CorvaneArtifactTest, GivenValuesAreUsedAndOnlyMissingOnesMeasured)
{
    const QUrl rotated = clips->url(QStringLiteral("rotated.mp4"));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Given sizes are kept as they are, even 0 or negative. A given duration of 0, -1, NaN or
    // infinity is dropped and not measured instead: the third row expects none, although the film
    // lasts 2 seconds. In the second row only the width is given, so 2.0 and the displayed height
    // of 160 are measured.
    const struct {
        std::optional<double> duration;
        std::optional<qint64> width;
        std::optional<qint64> height;
        std::optional<double> expectedDuration;
        std::optional<qint64> expectedWidth;
        std::optional<qint64> expectedHeight;
    } cases[] = {
        { 3.5, 1000, 0, 3.5, 1000, 0 },
        { std::nullopt, 1000, std::nullopt, 2.0, 1000, 160 },
        { 0, std::nullopt, std::nullopt, std::nullopt, 90, 160 },
        { -1, -5, -6, std::nullopt, -5, -6 },
        { nan, 1, 1, std::nullopt, 1, 1 },
        { infinity, 1, 1, std::nullopt, 1, 1 },
    };
    for (const auto& c : cases) {
        const auto artifact = inspect(rotated, c.duration, c.width, c.height);
        ASSERT_TRUE(artifact);
        // If only one side has a duration, the else branch compares the optionals and fails. NaN
        // cannot slip through, since the expected value there is empty.
        if (c.expectedDuration && artifact->durationSeconds)
            EXPECT_NEAR(*artifact->durationSeconds, *c.expectedDuration, 1e-6);
        else
            EXPECT_EQ(artifact->durationSeconds, c.expectedDuration);
        EXPECT_EQ(artifact->width, c.expectedWidth);
        EXPECT_EQ(artifact->height, c.expectedHeight);
    }
    // A given duration is kept even for a file no container can be read from.
    const QString noise = clips->copy(QString(), QStringLiteral("given.mp4"), 4096);
    EXPECT_EQ(inspect(clips->url(noise), 12.0, 640, 360)->durationSeconds, 12.0);
}

TEST_F(CorvaneArtifactTest, DigestIsReadInPiecesOfOneMebibyte)
{
    // The sizes lie just below, on and just above one piece, where a reading loop could lose or
    // repeat bytes. Three whole pieces check that the digest carries on across several reads.
    for (const qint64 size : { qint64(1), CorvaneArtifact::hashPieceBytes - 1, CorvaneArtifact::hashPieceBytes,
             CorvaneArtifact::hashPieceBytes + 1, 3 * CorvaneArtifact::hashPieceBytes }) {
        // The size is part of the name, so each case has its own file, and the accepted extension
        // lets inspect() take it as well.
        const QString name = clips->copy(QString(), QStringLiteral("bytes-%1.webm").arg(size), size);
        const auto digest = CorvaneArtifact::sha256Of(clips->path(name));
        ASSERT_TRUE(digest) << size;
        EXPECT_EQ(digest.value(), sha256sum(clips->path(name))) << size;
        // The digest inside the artifact must be the same one that sha256Of() gives for the file.
        EXPECT_EQ(inspect(clips->url(name))->sha256, digest.value()) << size;
    }
    // Halves round up to 1920, while 1919.4 goes down to 1919.
    EXPECT_EQ(CorvaneArtifact::pixelLength(1919.5), 1920);
    EXPECT_EQ(CorvaneArtifact::pixelLength(1919.4), 1919);
    EXPECT_EQ(CorvaneArtifact::pixelLength(-1080), 1080);
    // The sign is dropped and the half rounds away from zero, so the result is 1 and not 0.
    EXPECT_EQ(CorvaneArtifact::pixelLength(-0.5), 1);
    // An infinite length has no whole-pixel value, so the answer is absent.
    EXPECT_EQ(CorvaneArtifact::pixelLength(std::numeric_limits<double>::infinity()), std::nullopt);
}
