// ctest-labels: composer
#include "PrompterCore/composition/SceneComposer.h"
#include "platform/media/FfmpegMediaEngine.h"

#include "support/Ffmpeg.h"
#include "support/Results.h"
#include "support/TempDir.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QJsonArray>

#include <gmock/gmock.h>

#include <memory>

using namespace velmora;
using namespace velmora::test;
using Corner = SceneComposer::PipCorner;
using Style = SceneComposer::SceneStyle;

namespace {

// Films made once for the whole program with ffmpeg's lavfi sources.
class Films {
public:
    // Each command's outcome is and-ed into the flag, so later films are still attempted after a
    // failure, and one failure is enough to fail the fixtures.
    Films()
    {
        // Plain colours tell which film a pixel of the scene came from. The two sizes differ, so
        // both films have to be scaled by their own factor.
        const QString red = QStringLiteral("color=red:s=640x360:r=30");
        const QString blue = QStringLiteral("color=blue:s=1280x720:r=30");
        const QStringList x264 { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p" };
        // A red camera with a 440 Hz tone, 1 s.
        made &= runFfmpeg(QStringList { "-f", "lavfi", "-i", red + ":d=1", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=48000:duration=1" }
            + x264 + QStringList { "-c:a", "aac", camera() });
        // A blue screen with a tone of its own that the scene must not carry, 1.5 s and 0.5 s.
        made &= runFfmpeg(QStringList { "-f", "lavfi", "-i", blue + ":d=1.5", "-f", "lavfi", "-i",
                              "sine=frequency=880:sample_rate=48000:duration=1.5" }
            + x264 + QStringList { "-c:a", "aac", screen() });
        made &= runFfmpeg(QStringList { "-f", "lavfi", "-i", blue + ":d=0.5" } + x264 + QStringList { shortScreen() });
        // A silent camera stored a quarter turn rotated: red over green, shown red left of green.
        const QString stored = dir.file(QStringLiteral("stored.mov"));
        // The box covers rows 180 to 359 of the 360, which leaves the upper half red and makes the
        // lower half green.
        made &= runFfmpeg(QStringList { "-f", "lavfi", "-i", red + ":d=1,drawbox=y=180:h=180:color=lime:t=fill" } + x264
            + QStringList { stored });
        // Copying the stream leaves the pictures stored as 640x360 and records the turn in the
        // metadata alone. The scene is right only if the composer applies that turn and treats the
        // camera as 360x640.
        made &= runFfmpeg({ "-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated() });
        // Sound without a picture, and bytes that are no film at all.
        made &= runFfmpeg(
            { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:a", "aac", soundOnly() });
        // A fixed formula fills the 64 KiB, so the bytes are the same in every run.
        QByteArray noise(64 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) ^ (i >> 5));
        // The local array hides the method of the same name, hence the explicit this.
        writeAll(this->noise(), noise);
    }

    QString camera() const { return dir.file(QStringLiteral("camera.mov")); }
    QString screen() const { return dir.file(QStringLiteral("screen.mov")); }
    QString shortScreen() const { return dir.file(QStringLiteral("short-screen.mov")); }
    QString rotated() const { return dir.file(QStringLiteral("rotated.mov")); }
    QString soundOnly() const { return dir.file(QStringLiteral("sound.mov")); }
    QString noise() const { return dir.file(QStringLiteral("noise.mov")); }

    TempDir dir;
    bool made = true;
};

// The films are made at the first call and shared from then on. The layout tests do not call this
// and so run without ffmpeg.
const Films& films()
{
    static const Films made;
    return made;
}

// Lossy encoding and the conversion to YUV and back shift colours a little. With a tolerance of
// 48, a red channel of 207 still passes for 255 and 206 does not.
bool near(QColor actual, QColor expected)
{
    constexpr int tolerance = 48;
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// Hidden and system entries are listed too, so a leftover temporary file shows up even when its
// name begins with a dot.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class SceneComposerTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so missing films are reported
    // once, with this message.
    void SetUp() override { ASSERT_TRUE(films().made) << "ffmpeg could not make the fixtures"; }
    FfmpegMediaEngine engine;
};

// The thirds cases follow from a column of 1920 / 3 = 640. The 720-high camera is scaled by 1080 /
// 720 = 1.5, so about 427 of its pixels fill the column; the crop starts at 426 and is moved by
// -426 * 1.5 = -639. The portrait camera is scaled by 1.6875 and would need 379 pixels but has
// 360, so its crop starts at -10 and the picture sits 16.875 to the right.
TEST(SceneComposerLayout, PlacesCameraAndScreenAsTheStylesSay)
{
    const QSizeF render(1920, 1080);
    const QSizeF camera(1280, 720);
    // 0.28 of 1920 is 537.6, taken as 538 whole pixels. The inset camera is then 720 * k = 302.625
    // high, so at the bottom right its corner lies at (1350, 745.375).
    const double k = 538.0 / 1280.0;
    struct Case {
        const char* name;
        SceneComposer::Layout actual;
        SceneComposer::Layout expected;
    };
    // A transform reads scale, dx, dy. Behind the inset the screen keeps its shape: 960x720 is
    // limited by the height, scaled by 1.5 to 1440 wide and centred with (1920 - 1440) / 2 = 240
    // on the left. 1920x800 already fills the width and is centred with (1080 - 800) / 2 = 140
    // above.
    const Case cases[] = {
        { "pip bottom right: 538 wide, 32 from both edges",
            SceneComposer::pipLayout(camera, QSizeF(1920, 1080), render, Corner::bottomRight, 0.28),
            { QRectF(0, 0, 1280, 720), { k, 1920 - 538 - 32, 1080 - 720 * k - 32 }, { 1, 0, 0 } } },
        { "pip top left at (32, 32)",
            SceneComposer::pipLayout(camera, QSizeF(1920, 1080), render, Corner::topLeft, 0.28),
            { QRectF(0, 0, 1280, 720), { k, 32, 32 }, { 1, 0, 0 } } },
        { "pip over a narrow screen: pillar-boxed",
            SceneComposer::pipLayout(camera, QSizeF(960, 720), render, Corner::topRight, 0.28),
            { QRectF(0, 0, 1280, 720), { k, 1920 - 538 - 32, 32 }, { 1.5, 240, 0 } } },
        { "pip over a wide screen: letter-boxed",
            SceneComposer::pipLayout(camera, QSizeF(1920, 800), render, Corner::bottomLeft, 0.28),
            { QRectF(0, 0, 1280, 720), { k, 32, 1080 - 720 * k - 32 }, { 1, 0, 140 } } },
        { "thirds: a 640 column of the camera's middle, the screen centred in the rest",
            SceneComposer::layout(camera, QSizeF(1920, 1080), render, 1.0 / 3.0),
            { QRectF(426, 0, 427, 720), { 1.5, -639, 0 }, { 2.0 / 3.0, 640, 180 } } },
        { "thirds with a portrait camera narrower than the column",
            SceneComposer::layout(QSizeF(360, 640), QSizeF(1280, 1080), render, 1.0 / 3.0),
            { QRectF(-10, 0, 379, 640), { 1.6875, 16.875, 0 }, { 1, 640, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& a = c.actual;
        const auto& e = c.expected;
        EXPECT_EQ(a.cameraCrop, e.cameraCrop);
        // Scales such as 2/3 have no exact binary form, so transforms are compared with a small
        // tolerance, while the crops are whole numbers and must be equal.
        for (const auto& [x, y] : { std::pair { a.cameraTransform, e.cameraTransform },
                 std::pair { a.screenTransform, e.screenTransform } }) {
            EXPECT_NEAR(x.scale, y.scale, 1e-9);
            EXPECT_NEAR(x.dx, y.dx, 1e-9);
            EXPECT_NEAR(x.dy, y.dy, 1e-9);
        }
    }
}

TEST(SceneComposerLayout, StylesAndCornersCompareAndReadAsTheyShould)
{
    // Comparison covers kind, corner and the number, so a thirds style equals a hand-built one
    // only with exactly these values.
    EXPECT_EQ(Style::thirds(), (Style { Style::Kind::thirds, Corner::topLeft, 0.5 }));
    EXPECT_EQ(Style::pip(Corner::topLeft, 0.28), Style::pip(Corner::topLeft, 0.28));
    EXPECT_NE(Style::pip(Corner::topLeft, 0.28), Style::pip(Corner::topRight, 0.28));
    EXPECT_NE(Style::pip(Corner::topLeft, 0.28), Style::pip(Corner::topLeft, 0.3));
    EXPECT_NE(Style::pip(Corner::topLeft, 0.28), Style::thirds());

    QStringList raw;
    // Checks that names survive the round trip, and collects them so that their spelling and order
    // can be compared below.
    for (const Corner corner : allCases<Corner>()) {
        raw << rawValue(corner);
        EXPECT_EQ(fromRawValue<Corner>(rawValue(corner)), corner);
    }
    EXPECT_EQ(raw, QStringList({ "bottomRight", "bottomLeft", "topRight", "topLeft" }));
    EXPECT_EQ(fromRawValue<Corner>(u"middle"), std::nullopt);
}

// Every composed scene: what ffprobe says of it and what its pictures show at 0.4 s.
TEST_F(SceneComposerTest, ComposedScenesHaveTheFormatLengthSoundAndPicturesOfTheirLayout)
{
    const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 255, 0), black(0, 0, 0);
    struct Probe {
        QPoint at;
        QColor colour;
    };
    struct Case {
        const char* name;
        QString camera;
        QString screen;
        Style style;
        double duration;
        bool sound;
        std::vector<Probe> probes;
    };
    const Films& f = films();
    // Probe points follow from the layout. The inset at the bottom right spans x 1350 to 1888 and
    // y 745 to 1048, so (1619, 896) is its middle and (1904, 1064) lies in the 32-pixel margin,
    // where the screen shows. In thirds the screen fills y 180 to 900 right of x 640, which leaves
    // black at 90 and 1000. The rotated camera is about 607 wide in its 640 column: 5 is black,
    // 170 red and 470 green.
    const std::vector<Case> cases = {
        { "pip bottom right, camera shorter", f.camera(), f.screen(), Style::pip(Corner::bottomRight, 0.28), 1.0, true,
            { { { 1619, 896 }, red }, { { 1904, 1064 }, blue }, { { 16, 16 }, blue } } },
        { "pip bottom left", f.camera(), f.screen(), Style::pip(Corner::bottomLeft, 0.28), 1.0, true,
            { { { 301, 896 }, red }, { { 16, 1064 }, blue }, { { 1904, 16 }, blue } } },
        { "pip top right", f.camera(), f.screen(), Style::pip(Corner::topRight, 0.28), 1.0, true,
            { { { 1619, 183 }, red }, { { 1904, 16 }, blue }, { { 16, 1064 }, blue } } },
        { "pip top left", f.camera(), f.screen(), Style::pip(Corner::topLeft, 0.28), 1.0, true,
            { { { 301, 183 }, red }, { { 16, 16 }, blue }, { { 1904, 1064 }, blue } } },
        { "thirds, screen shorter", f.camera(), f.shortScreen(), Style::thirds(), 0.5, true,
            { { { 320, 540 }, red }, { { 1280, 540 }, blue }, { { 1280, 90 }, black }, { { 1280, 1000 }, black } } },
        { "thirds, rotated silent camera", f.rotated(), f.screen(), Style::thirds(), 1.0, false,
            { { { 170, 540 }, red }, { { 470, 540 }, green }, { { 5, 540 }, black }, { { 1280, 540 }, blue } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        const QString output = out.file(QStringLiteral("scene.mov"));
        // An existing file makes the test cover replacement as well as creation.
        writeAll(output, "an older scene");

        const MediaResult<void> made
            = SceneComposer::compositeNow(engine, c.camera, c.screen, output, c.style, QSize(1920, 1080));
        ASSERT_EQ(failureOf(made), std::nullopt);
        // The finished scene must be the only entry, so nothing temporary may remain beside it.
        EXPECT_EQ(entries(out.path()), QStringList { "scene.mov" });

        const QJsonObject probed = ffprobe(output);
        int videos = 0, sounds = 0;
        for (const QJsonValue& stream : probed.value("streams").toArray()) {
            const QJsonObject s = stream.toObject();
            if (s.value("codec_type") == "video") {
                ++videos;
                EXPECT_EQ(s.value("codec_name").toString(), "h264");
                EXPECT_EQ(s.value("width").toInt(), 1920);
                EXPECT_EQ(s.value("height").toInt(), 1080);
                EXPECT_EQ(s.value("r_frame_rate").toString(), "30/1");
                // The expected length is that of the shorter film. A margin of 0.05 s leaves room
                // for one video frame of 33 ms, or for two AAC frames of 21 ms.
                EXPECT_NEAR(s.value("duration").toString().toDouble(), c.duration, 0.05);
            } else if (s.value("codec_type") == "audio") {
                ++sounds;
                EXPECT_EQ(s.value("codec_name").toString(), "aac");
                EXPECT_NEAR(s.value("duration").toString().toDouble(), c.duration, 0.05);
            }
        }
        EXPECT_EQ(videos, 1);
        // The silent camera is paired with a screen film that has a tone, so a count of 0 there
        // shows that the screen's sound is left out.
        EXPECT_EQ(sounds, c.sound ? 1 : 0);
        // ffprobe names this container by a comma-separated list of related formats, so only a
        // part of it is compared.
        EXPECT_THAT(probed.value("format").toObject().value("format_name").toString().toStdString(),
            ::testing::HasSubstr("mov"));

        // 0.4 s lies inside even the shortest scene, which lasts 0.5 s.
        const QImage picture = frameAt(output, 0.4);
        // Stops here on a wrong size, since the probe points are meaningful only in a 1920x1080
        // picture.
        ASSERT_EQ(picture.size(), QSize(1920, 1080));
        for (const Probe& probe : c.probes) {
            const QColor seen = picture.pixelColor(probe.at);
            EXPECT_TRUE(near(seen, probe.colour))
                << "at " << probe.at.x() << "," << probe.at.y() << ": " << seen.name().toStdString() << " instead of "
                << probe.colour.name().toStdString();
        }
    }
}

// A render that fails or is stopped leaves the older film as it was and no file of its own.
TEST_F(SceneComposerTest, FailedAndCancelledScenesLeaveThePreviousOutputAndNoTemporaryFile)
{
    struct Case {
        const char* name;
        QString camera;
        QString screen;
        MediaError error;
    };
    const Films& f = films();
    const Case cases[] = {
        { "stopped half-way", f.camera(), f.screen(), MediaError::Cancelled },
        { "a screen film without a picture", f.camera(), f.soundOnly(), MediaError::NoVideoTrack },
        { "a camera film that is random bytes", f.noise(), f.screen(), MediaError::Unreadable },
        { "a camera film that is missing", f.dir.file("gone.mov"), f.screen(), MediaError::Unreadable },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        const QString output = out.file(QStringLiteral("scene.mov"));
        writeAll(output, "the previous scene");
        std::stop_source stop;
        double reached = 0;
        // Asks for the stop from inside the render once half is done, so the cancelled case
        // interrupts work under way without depending on timing. The cases with bad input share
        // the handler but expect their own error.
        auto progress = [&](double fraction) {
            reached = fraction;
            if (fraction >= 0.5)
                stop.request_stop();
        };
        std::optional<MediaResult<void>> made;
        // The coroutine uses the lambda's captures by reference, so the lambda must outlive it. It
        // does, because waitFor blocks until the task is finished, within the same expression.
        QCoro::waitFor([&]() -> QCoro::Task<> {
            made = co_await SceneComposer::composite(
                engine, c.camera, c.screen, output, Style::thirds(), QSize(1920, 1080), stop.get_token(), progress);
        }());
        // Separates a coroutine that did not deliver a result from one that delivered a failure,
        // and guards the accesses below.
        ASSERT_TRUE(made.has_value());
        ASSERT_FALSE(made->ok());
        EXPECT_EQ(made->failure().kind, c.error) << made->failure().detail.toStdString();
        EXPECT_FALSE(made->failure().userText.isEmpty());
        // The old bytes must be intact, so output may reach this path only once a render has
        // succeeded.
        EXPECT_EQ(readAll(output), "the previous scene");
        EXPECT_EQ(entries(out.path()), QStringList { "scene.mov" });
        if (c.error == MediaError::Cancelled) {
            // Progress short of 1.0 shows that the render really ended early instead of finishing
            // and then reporting a cancellation.
            EXPECT_LT(reached, 1.0);
        }
    }
}

} // namespace
