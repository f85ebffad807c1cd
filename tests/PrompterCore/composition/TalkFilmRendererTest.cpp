// ctest-labels: film
#include "PrompterCore/composition/TalkFilmRenderer.h"
#include "platform/media/FfmpegMediaEngine.h"

#include "support/Ffmpeg.h"
#include "support/Results.h"
#include "support/TempDir.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QJsonArray>
#include <QPainter>

#include <gmock/gmock.h>

#include <cmath>
#include <map>

using namespace velmora;
using namespace velmora::test;

namespace {

const QColor background(250, 220, 40);
const QColor firstSlide(220, 30, 30);
const QColor secondSlide(30, 30, 220);
const QColor cameraMiddle(30, 200, 60);
const QColor cameraEdge(220, 30, 220);
// The camera film: 3 s of 1280x720 green with magenta bars over its outer eighths, and a tone.
constexpr double takeSeconds = 3.0;
constexpr double changeSeconds = 1.5;

// The camera picture as decoding would hand it over, at any size.
QImage cameraPicture(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(cameraMiddle);
    QPainter painter(&picture);
    const int bar = size.width() / 8;
    painter.fillRect(0, 0, bar, size.height(), cameraEdge);
    painter.fillRect(size.width() - bar, 0, bar, size.height(), cameraEdge);
    return picture;
}

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

Slide slide(const QString& heading, std::optional<CameraLayout> camera = std::nullopt)
{
    Slide made;
    made.id = QUuid::createUuid();
    made.heading = heading;
    made.prompt = SlidePrompt::free();
    made.camera = camera;
    return made;
}

// Two slides, the first shown until 1.5 s, the second from then on.
TalkFilmRenderer::Job twoSlideJob(const CameraLayout& camera, std::optional<CameraLayout> secondOwn = std::nullopt)
{
    TalkFilmRenderer::Job job;
    job.talk.id = QUuid::createUuid();
    job.talk.camera = camera;
    job.talk.slides = { slide(QStringLiteral("Ett")), slide(QStringLiteral("Två"), secondOwn) };
    job.timeline = SlideTimeline({ { 0, 0 }, { changeSeconds, 1 } });
    job.slides = TalkFilmRenderer::paintImages(
        { { 0, solid(QSize(1920, 1080), firstSlide) }, { 1, solid(QSize(1920, 1080), secondSlide) } });
    job.background = background;
    return job;
}

// An engine that only composes: every picture of the job is painted from the synthetic camera
// picture at the size the job asks for, and the canvases asked for are kept. No decoding, no
// encoding, so the pictures are exact.
class ComposingEngine final : public MediaEngine {
public:
    MediaProbe::Info probe(const QString&, MediaContainer) override
    {
        MediaProbe::Info info;
        info.readable = true;
        info.durationSeconds = takeSeconds;
        info.displayWidth = 1280;
        info.displayHeight = 720;
        info.hasAudio = true;
        return info;
    }

    MediaResult<void> render(const RenderJob& job, std::stop_token) override
    {
        lastJob = job;
        const std::vector<QImage> frames { cameraPicture(job.videos.at(0).size) };
        QImage canvas(job.renderSize, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        const auto count = std::llround(job.durationSeconds * job.framesPerSecond);
        for (qint64 n = 0; n < count; ++n) {
            job.compose(canvas, frames, double(n) / job.framesPerSecond);
            if (keep.contains(int(n)))
                kept[int(n)] = canvas.copy();
        }
        return {};
    }

    QList<int> keep;
    std::map<int, QImage> kept;
    RenderJob lastJob;
};

bool near(QColor actual, QColor expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

struct Probe {
    QPoint at;
    QColor before;
    QColor after;
};

struct LayoutCase {
    const char* name;
    CameraLayout camera;
    std::optional<CameraLayout> secondSlideOwn;
    std::vector<Probe> probes;
};

// The default circle at 1920x1080 bounds the square (1478, 669, 346, 346), centre (1651, 842).
std::vector<LayoutCase> layoutCases()
{
    const QColor b = background, s1 = firstSlide, s2 = secondSlide, c = cameraMiddle, e = cameraEdge;
    return {
        { "circle over the slide", CameraLayout::defaultCircle(), std::nullopt,
            { { { 1651, 842 }, c, c }, { { 1651 - 160, 842 }, c, c }, { { 1651, 842 + 160 }, c, c },
                { { 1484, 675 }, s1, s2 }, { { 1651 + 185, 842 }, s1, s2 }, { { 200, 200 }, s1, s2 } } },
        { "camera in the left third, the middle of its picture", CameraLayout::thirds(CameraLayout::Side::Left),
            std::nullopt,
            { { { 320, 540 }, c, c }, { { 8, 540 }, c, c }, { { 630, 540 }, c, c }, { { 1280, 540 }, s1, s2 },
                { { 1280, 90 }, b, b }, { { 1280, 1000 }, b, b } } },
        { "camera in the right third", CameraLayout::thirds(CameraLayout::Side::Right), std::nullopt,
            { { { 1600, 540 }, c, c }, { { 1912, 540 }, c, c }, { { 640, 540 }, s1, s2 }, { { 640, 90 }, b, b } } },
        { "camera only, filling the frame", CameraLayout::cameraOnly(), std::nullopt,
            { { { 960, 540 }, c, c }, { { 100, 540 }, e, e }, { { 1820, 540 }, e, e }, { { 960, 20 }, c, c } } },
        { "slide only", CameraLayout::slideOnly(), std::nullopt,
            { { { 960, 540 }, s1, s2 }, { { 1651, 842 }, s1, s2 }, { { 10, 10 }, s1, s2 } } },
        { "a slide with a layout of its own", CameraLayout::defaultCircle(), CameraLayout::slideOnly(),
            { { { 1651, 842 }, c, s2 }, { { 200, 200 }, s1, s2 } } },
    };
}

QString describe(QColor colour)
{
    return colour.name();
}

void expectProbes(const QImage& picture, const std::vector<Probe>& probes, bool after, int tolerance)
{
    for (const Probe& probe : probes) {
        const QColor expected = after ? probe.after : probe.before;
        const QColor seen = picture.pixelColor(probe.at);
        EXPECT_TRUE(near(seen, expected, tolerance))
            << (after ? "after" : "before") << " the change at " << probe.at.x() << "," << probe.at.y() << ": "
            << describe(seen).toStdString() << " instead of " << describe(expected).toStdString();
    }
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The composed pictures themselves, exact: the last frame before the change and the first at it.
TEST(TalkFilmComposition, EachLayoutPlacesSlideCameraAndBackgroundAndSwitchesOnTheFrameOfTheChange)
{
    for (const LayoutCase& c : layoutCases()) {
        SCOPED_TRACE(c.name);
        ComposingEngine engine;
        engine.keep = { 44, 45 };
        ASSERT_EQ(
            failureOf(TalkFilmRenderer::renderNow(engine, twoSlideJob(c.camera, c.secondSlideOwn))), std::nullopt);
        EXPECT_EQ(engine.lastJob.framesPerSecond, 30);
        EXPECT_EQ(engine.lastJob.renderSize, QSize(1920, 1080));
        EXPECT_DOUBLE_EQ(engine.lastJob.durationSeconds, takeSeconds);
        EXPECT_EQ(engine.lastJob.audioFrom, std::optional<QString>(engine.lastJob.videos.at(0).path));
        expectProbes(engine.kept.at(44), c.probes, false, 2);
        expectProbes(engine.kept.at(45), c.probes, true, 2);
    }
}

// The circle's edge is soft over 1.5 pixels: opaque camera up to 1.5 px inside the radius, the
// slide from the radius outward, a blend of the two between.
TEST(TalkFilmComposition, TheCircleHasASoftEdgeOneAndAHalfPixelsWide)
{
    ComposingEngine engine;
    engine.keep = { 10 };
    ASSERT_EQ(failureOf(TalkFilmRenderer::renderNow(engine, twoSlideJob(CameraLayout::defaultCircle()))), std::nullopt);
    const QImage& picture = engine.kept.at(10);
    // Pixels right of the centre (1651, 842) on its row; their centres lie 0.5 px further out.
    struct Case {
        int offset;
        double lowest;
        double highest;
    };
    const Case cases[] = {
        { 0, 1, 1 },
        { 170, 1, 1 },
        { 171, 0.9, 1 },
        { 172, 0.2, 0.45 },
        { 173, 0, 0 },
        { 180, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // The share of camera green in the pixel, read on the green channel.
        const double green = picture.pixelColor(1651 + c.offset, 842).green();
        const double share = (green - firstSlide.green()) / (cameraMiddle.green() - firstSlide.green());
        EXPECT_GE(share, c.lowest - 0.01);
        EXPECT_LE(share, c.highest + 0.01);
    }
    // The same edge in every direction: straight up and at 45 degrees.
    EXPECT_TRUE(near(picture.pixelColor(1651, 842 - 171), cameraMiddle, 30));
    EXPECT_TRUE(near(picture.pixelColor(1651, 842 - 175), firstSlide, 0));
    EXPECT_TRUE(near(picture.pixelColor(1651 + 120, 842 + 120), cameraMiddle, 0));
    EXPECT_TRUE(near(picture.pixelColor(1651 + 124, 842 + 124), firstSlide, 0));
}

// Which slide each frame shows: before the first change the first change's slide; without
// changes slide 0; an index the talk does not have shows the background with the camera still
// placed by the talk's layout.
TEST(TalkFilmComposition, FramesShowTheSlideOfTheTimelineAtTheirTime)
{
    const QColor b = background, s1 = firstSlide, s2 = secondSlide;
    struct Case {
        const char* name;
        std::vector<SlideTimeline::Event> events;
        std::vector<std::pair<int, QColor>> frames; // frame number, colour at (200, 200)
    };
    const Case cases[] = {
        { "no changes: slide 0 throughout", {}, { { 0, s1 }, { 89, s1 } } },
        { "before the first change: its slide", { { 1.0, 1 } }, { { 0, s2 }, { 29, s2 }, { 30, s2 } } },
        { "a change at 1.0 s switches on frame 30", { { 0, 1 }, { 1.0, 0 } }, { { 29, s2 }, { 30, s1 } } },
        { "an index past the slides: the background", { { 0, 0 }, { 2.0, 7 } }, { { 59, s1 }, { 60, b }, { 89, b } } },
        { "a change after the film's end never shows", { { 0, 1 }, { 5.0, 0 } }, { { 89, s2 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComposingEngine engine;
        for (const auto& [frame, colour] : c.frames)
            engine.keep << frame;
        TalkFilmRenderer::Job job = twoSlideJob(CameraLayout::defaultCircle());
        job.timeline = SlideTimeline(c.events);
        ASSERT_EQ(failureOf(TalkFilmRenderer::renderNow(engine, job)), std::nullopt);
        for (const auto& [frame, colour] : c.frames) {
            const QImage& picture = engine.kept.at(frame);
            EXPECT_TRUE(near(picture.pixelColor(200, 200), colour, 2)) << "frame " << frame;
            EXPECT_TRUE(near(picture.pixelColor(1651, 842), cameraMiddle, 2)) << "frame " << frame;
        }
    }
}

// Only slides the film shows are painted, each into its rectangle, once for each time it comes on
// (a slide the film returns to is kept); slides past the talk's end are never asked for.
TEST(TalkFilmComposition, PaintsOnlyTheShownSlidesIntoTheirRectangles)
{
    ComposingEngine engine;
    TalkFilmRenderer::Job job;
    job.talk.camera = CameraLayout::thirds(CameraLayout::Side::Left);
    for (int i = 0; i < 6; ++i)
        job.talk.slides << slide(QString::number(i));
    job.talk.slides[2].camera = CameraLayout::slideOnly();
    job.timeline = SlideTimeline({ { 0, 0 }, { 0.5, 1 }, { 1.0, 0 }, { 1.5, 2 }, { 2.0, 9 }, { 2.5, 0 } });
    std::vector<std::pair<int, QRect>> calls;
    job.slides = [&calls](int index, QPainter& painter, const QRect& target) {
        calls.emplace_back(index, target);
        painter.fillRect(target, Qt::white);
    };
    job.background = background;
    ASSERT_EQ(failureOf(TalkFilmRenderer::renderNow(engine, job)), std::nullopt);
    const QRect beside(640, 180, 1280, 720), whole(0, 0, 1920, 1080);
    EXPECT_EQ(calls, (std::vector<std::pair<int, QRect>> { { 0, beside }, { 1, beside }, { 2, whole } }));
}

// Ready-made pictures are fitted, uncropped and centred, into the slide's rectangle; a slide
// without a picture shows the background, and the camera stays where its layout puts it.
TEST(TalkFilmComposition, PicturesAreFittedAndAMissingOneLeavesTheBackground)
{
    ComposingEngine engine;
    engine.keep = { 10, 60 };
    TalkFilmRenderer::Job job = twoSlideJob(CameraLayout::defaultCircle());
    job.slides = TalkFilmRenderer::paintImages({ { 0, solid(QSize(800, 600), firstSlide) } });
    ASSERT_EQ(failureOf(TalkFilmRenderer::renderNow(engine, job)), std::nullopt);
    // 4:3 in 1920x1080: 1440x1080 from x = 240.
    const std::vector<Probe> probes = {
        { { 100, 540 }, background, background },
        { { 245, 540 }, firstSlide, background },
        { { 960, 540 }, firstSlide, background },
        { { 1675, 100 }, firstSlide, background },
        { { 1800, 100 }, background, background },
        { { 1651, 842 }, cameraMiddle, cameraMiddle },
    };
    expectProbes(engine.kept.at(10), probes, false, 2);
    expectProbes(engine.kept.at(60), probes, true, 2);
}

// Films made once for the program with ffmpeg's lavfi sources.
class Takes {
public:
    Takes()
    {
        const QStringList x264 { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p" };
        const QString picture = QStringLiteral("color=0x1EC83C:s=1280x720:r=30:d=3,"
                                               "drawbox=x=0:y=0:w=160:h=720:color=0xDC1EDC:t=fill,"
                                               "drawbox=x=1120:y=0:w=160:h=720:color=0xDC1EDC:t=fill");
        made &= runFfmpeg(QStringList { "-f", "lavfi", "-i", picture, "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=48000:duration=3" }
            + x264 + QStringList { "-c:a", "aac", camera() });
        made &= runFfmpeg(
            { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:a", "aac", soundOnly() });
        QByteArray noise(64 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) ^ (i >> 5));
        writeAll(this->noise(), noise);
    }

    QString camera() const { return dir.file(QStringLiteral("tagning.mov")); }
    QString soundOnly() const { return dir.file(QStringLiteral("sound.mov")); }
    QString noise() const { return dir.file(QStringLiteral("noise.mov")); }

    TempDir dir;
    bool made = true;
};

const Takes& takes()
{
    static const Takes made;
    return made;
}

class TalkFilmRendererTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(takes().made) << "ffmpeg could not make the fixtures"; }
    FfmpegMediaEngine engine;
};

// Real films: what ffprobe says of them and what ffmpeg decodes before and after the change.
TEST_F(TalkFilmRendererTest, FilmsHaveTheTakesLengthSoundFormatAndPicturesOfTheirLayout)
{
    for (const LayoutCase& c : layoutCases()) {
        SCOPED_TRACE(c.name);
        TempDir out;
        TalkFilmRenderer::Job job = twoSlideJob(c.camera, c.secondSlideOwn);
        job.cameraPath = takes().camera();
        job.outputPath = out.file(QStringLiteral("tagning-film.mov"));
        writeAll(job.outputPath, "an older film");

        ASSERT_EQ(failureOf(QCoro::waitFor(TalkFilmRenderer::render(engine, job))), std::nullopt);
        EXPECT_EQ(entries(out.path()), QStringList { "tagning-film.mov" });

        const QJsonObject probed = ffprobe(job.outputPath);
        int videos = 0, sounds = 0;
        for (const QJsonValue& stream : probed.value("streams").toArray()) {
            const QJsonObject s = stream.toObject();
            if (s.value("codec_type") == "video") {
                ++videos;
                EXPECT_EQ(s.value("codec_name").toString(), "h264");
                EXPECT_EQ(s.value("width").toInt(), 1920);
                EXPECT_EQ(s.value("height").toInt(), 1080);
                EXPECT_EQ(s.value("r_frame_rate").toString(), "30/1");
                EXPECT_NEAR(s.value("duration").toString().toDouble(), takeSeconds, 0.05);
            } else if (s.value("codec_type") == "audio") {
                ++sounds;
                EXPECT_NEAR(s.value("duration").toString().toDouble(), takeSeconds, 0.05);
            }
        }
        EXPECT_EQ(videos, 1);
        EXPECT_EQ(sounds, 1);
        EXPECT_THAT(probed.value("format").toObject().value("format_name").toString().toStdString(),
            ::testing::HasSubstr("mov"));

        const QImage before = frameAt(job.outputPath, 1.0);
        const QImage after = frameAt(job.outputPath, 2.0);
        ASSERT_EQ(before.size(), QSize(1920, 1080));
        ASSERT_EQ(after.size(), QSize(1920, 1080));
        expectProbes(before, c.probes, false, 40);
        expectProbes(after, c.probes, true, 40);
    }
}

// A camera film that cannot be used fails before anything is written; a stopped render leaves no
// file; a failed re-render keeps the film that was there.
TEST_F(TalkFilmRendererTest, FailuresAndCancellingKeepThePreviousFilmAndLeaveNoFile)
{
    struct Case {
        const char* name;
        QString camera;
        std::optional<QByteArray> previous;
        MediaError error;
    };
    const Case cases[] = {
        { "stopped half-way, nothing there before", takes().camera(), std::nullopt, MediaError::Cancelled },
        { "stopped half-way over an earlier film", takes().camera(), QByteArray("the earlier film"),
            MediaError::Cancelled },
        { "a camera film without a picture", takes().soundOnly(), QByteArray("the earlier film"),
            MediaError::NoVideoTrack },
        { "a camera film that is random bytes", takes().noise(), std::nullopt, MediaError::Unreadable },
        { "a camera film that is missing", takes().dir.file(QStringLiteral("gone.mov")), std::nullopt,
            MediaError::Unreadable },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        TalkFilmRenderer::Job job = twoSlideJob(CameraLayout::defaultCircle());
        job.cameraPath = c.camera;
        job.outputPath = out.file(QStringLiteral("tagning-film.mov"));
        if (c.previous)
            writeAll(job.outputPath, *c.previous);
        std::stop_source stop;
        auto progress = [&stop](double fraction) {
            if (fraction >= 0.5)
                stop.request_stop();
        };
        const MediaResult<void> made = TalkFilmRenderer::renderNow(engine, job, stop.get_token(), progress);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.failure().kind, c.error);
        if (c.previous) {
            EXPECT_EQ(entries(out.path()), QStringList { "tagning-film.mov" });
            EXPECT_EQ(readAll(job.outputPath), *c.previous);
        } else {
            EXPECT_EQ(entries(out.path()), QStringList {});
        }
    }
}

} // namespace
