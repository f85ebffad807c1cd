// ctest-labels: scene-x11
#include "StudioFixture.h"

#include "X11TestWindows.h"
#include "platform/capture/FfmpegCaptureEngine.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "platform/screens/X11ShareableContent.h"
#include "support/Ffmpeg.h"
#include "support/MissingService.h"
#include "support/X11Session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTest>

// Scene takes on a real X server: the test starts its own Xvfb and openbox, opens a coloured
// window on it as another program would, and records takes on the synthetic camera while the
// studio records that window beside them.

namespace velmora::test {
namespace {

constexpr std::uint32_t red = 0xd02020;

// The first video stream of a film as ffprobe reads it.
QJsonObject videoStream(const QString& path)
{
    for (const QJsonValue& stream : ffprobe(path).value("streams").toArray())
        if (stream.toObject().value("codec_type").toString() == QLatin1String("video"))
            return stream.toObject();
    return {};
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SceneTakeX11Test : public StudioFixture {
protected:
    void SetUp() override
    {
        m_display = qgetenv("DISPLAY");
        m_hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
    }
    void TearDown() override
    {
        if (m_hadDisplay)
            qputenv("DISPLAY", m_display);
        else
            qunsetenv("DISPLAY");
    }

    // A studio on the synthetic camera (its landscape and portrait sizes alike: 480 × 270) that
    // records the screen of `screens`; the prompter follows by voice.
    std::unique_ptr<StudioModel> sceneStudio(ShareableContentSource& screens)
    {
        FfmpegCaptureEngine::Options options;
        options.highSize = QSize(480, 270);
        options.ultraHDSize = QSize(480, 270);
        options.x264Preset = QStringLiteral("ultrafast");
        auto studio = makeStudio(
            Script { QUuid::createUuid(), QStringLiteral("Scen"),
                QStringLiteral("Hello and welcome to the course. Today we start."), QStringLiteral("en-US"), {}, {} },
            &screens, std::make_unique<FfmpegCaptureEngine>(std::make_unique<SyntheticCaptureDevices>(), options));
        studio->prompter().setMode(PromptMode::Voice);
        // The takes end when the test says so, not at the script's end.
        studio->setAutoStopDelay(0);
        await(studio->start());
        EXPECT_TRUE(studio->cameraReady()) << studio->statusMessage().value_or(QString()).toStdString();
        return studio;
    }

    // Records a take of about two seconds in which the speaker is followed through the script;
    // the take as listed.
    std::optional<Take> recordTake(StudioModel& studio)
    {
        QSignalSpy saved(&studio, &StudioModel::takeSaved);
        studio.startRecording();
        if (!studio.isRecording())
            return std::nullopt;
        qsizetype word = 0;
        const bool recorded = QTest::qWaitFor(
            [&] {
                clock.advance(seconds(0.5));
                if (word < 9)
                    speech.session().commit(at(word++));
                return studio.elapsed() >= 2.0 && word >= 9;
            },
            60000);
        studio.stopRecording();
        if (!recorded || !(saved.count() == 1 || saved.wait(30000)))
            return std::nullopt;
        return saved.first().first().value<Take>();
    }

    // A scene studio on an X server of the test's own with a red window, "slides", open on it
    // and chosen as the screen to record; none when that cannot be set up (the test has failed or
    // been skipped then).
    void studioOnSlides(std::unique_ptr<StudioModel>& studio)
    {
        x11 = std::make_unique<X11Session>();
        if (!x11->start())
            VELMORA_SKIP_WITHOUT_SERVICE(x11->failure().toStdString());
        qputenv("DISPLAY", x11->display().toLocal8Bit());
        windows = std::make_unique<TestWindows>(x11->display());
        ASSERT_TRUE(windows->connected());
        ASSERT_TRUE(windows->awaitManager());
        slides = windows->open({ 640, 400 }, "Presentation", "Slides", 4242, red);
        desktop = std::make_unique<X11ShareableContent>(x11->display().toLocal8Bit());
        std::unique_ptr<StudioModel> made = sceneStudio(*desktop);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                await(made->refreshScreenSources());
                return std::any_of(made->screenSources().cbegin(), made->screenSources().cend(),
                    [&](const StudioScreenSource& s) { return s.windowID == slides; });
            },
            10000));
        made->setSelectedScreenSourceID(QStringLiteral("window-%1").arg(slides));
        studio = std::move(made);
    }

    // Records a take whose screen part fails: one of the status lines on the way is `failure`,
    // and the take is the camera's alone, with no screen movie and no scene version.
    template<typename Failure> void expectCameraOnlyTake(StudioModel& studio, Failure failure)
    {
        QStringList said;
        QObject listening;
        QObject::connect(&studio, &StudioModel::statusMessageChanged, &listening,
            [&] { said << studio.statusMessage().value_or(QString()); });
        const std::optional<Take> take = recordTake(studio);
        ASSERT_TRUE(take);
        EXPECT_TRUE(std::any_of(said.cbegin(), said.cend(), failure)) << said.join(u'|').toStdString();
        EXPECT_EQ(studio.statusMessage(), QStringLiteral("Tagning sparad med undertexter ✓"));
        EXPECT_EQ(studio.takes().size(), 1);
        EXPECT_EQ(QDir(studio.takesDirectory()).entryList({ QStringLiteral("*.mov") }, QDir::Files),
            QStringList { QFileInfo(take->url.toLocalFile()).fileName() })
            << "no screen movie, never the whole display in the window's place";
    }

    // Waits until the takes list has `count` entries (the versions are made in the background).
    static bool awaitTakes(const StudioModel& studio, qsizetype count)
    {
        return QTest::qWaitFor([&] { return studio.takes().size() >= count; }, 120000);
    }

    QByteArray m_display;
    bool m_hadDisplay = false;
    std::unique_ptr<X11Session> x11;
    std::unique_ptr<TestWindows> windows;
    xcb_window_t slides = 0;
    std::unique_ptr<X11ShareableContent> desktop;
};

TEST_F(SceneTakeX11Test, SceneTakesRecordTheWindowWithThePanelMaskedAndGetTheirVersions)
{
    std::unique_ptr<StudioModel> studio;
    studioOnSlides(studio);
    if (!studio)
        return;
    // The prompter's panel lies over the middle of the recorded window.
    const ScreenContentResult content = X11ShareableContent::read(x11->display().toLocal8Bit());
    ASSERT_TRUE(content);
    const auto window = std::find_if(content->windows.cbegin(), content->windows.cend(),
        [&](const ShareableContent::Window& w) { return w.windowID == slides; });
    ASSERT_NE(window, content->windows.cend());
    const QRect panel(window->frame.topLeft() + QPoint(220, 150), QSize(200, 100));
    studio->setPrivateScreenAreas({ panel });
    studio->setSceneLayout(SceneLayout::pip);
    studio->setFormat(RecordingFormat::portrait);

    const std::optional<Take> first = recordTake(*studio);
    ASSERT_TRUE(first) << studio->statusMessage().value_or(QString()).toStdString();
    // The second take follows at once, while the first one's versions are still being made.
    studio->setFormat(RecordingFormat::landscape);
    const std::optional<Take> second = recordTake(*studio);
    ASSERT_TRUE(second) << studio->statusMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(awaitTakes(*studio, 5)) << studio->statusMessage().value_or(QString()).toStdString();

    QStringList names;
    for (const Take& take : studio->takes())
        names << QFileInfo(take.url.toLocalFile()).fileName();
    for (const Take& take : { *first, *second }) {
        const QString stem = QFileInfo(take.url.toLocalFile()).completeBaseName();
        const QString folder = QFileInfo(take.url.toLocalFile()).absolutePath() + QLatin1Char('/');
        SCOPED_TRACE(stem.toStdString());
        ASSERT_TRUE(take.srtURL);
        const QByteArray srt = bytesOf(take.srtURL->toLocalFile());
        ASSERT_FALSE(srt.isEmpty());

        EXPECT_TRUE(QFileInfo::exists(folder + stem + QStringLiteral(".skärm.mov")));
        EXPECT_TRUE(names.contains(stem + QStringLiteral("-scen.mov"))) << names.join(' ').toStdString();
        const QJsonObject scene = videoStream(folder + stem + QStringLiteral("-scen.mov"));
        EXPECT_EQ(scene.value("width").toInt(), 1920);
        EXPECT_EQ(scene.value("height").toInt(), 1080);
        EXPECT_EQ(bytesOf(folder + stem + QStringLiteral("-scen.srt")), srt);
    }
    EXPECT_FALSE(names.contains(QFileInfo(first->url.toLocalFile()).completeBaseName() + QStringLiteral(".skärm.mov")));

    // Only the first take was portrait: 270 high, 151.875 wide rounded down to an even 150.
    const QString firstStem = QFileInfo(first->url.toLocalFile()).absolutePath() + QLatin1Char('/')
        + QFileInfo(first->url.toLocalFile()).completeBaseName();
    const QJsonObject portrait = videoStream(firstStem + QStringLiteral("-stående.mov"));
    EXPECT_EQ(portrait.value("width").toInt(), 150);
    EXPECT_EQ(portrait.value("height").toInt(), 270);
    const QStringList rate = portrait.value("r_frame_rate").toString().split(u'/');
    ASSERT_EQ(rate.size(), 2);
    EXPECT_EQ(rate[0].toInt() % qMax(1, rate[1].toInt()), 0) << "a whole number of pictures a second";
    EXPECT_GE(rate[0].toInt() / qMax(1, rate[1].toInt()), 24);
    EXPECT_EQ(bytesOf(firstStem + QStringLiteral("-stående.srt")), bytesOf(first->srtURL->toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(second->url.toLocalFile()).absolutePath() + QLatin1Char('/')
        + QFileInfo(second->url.toLocalFile()).completeBaseName() + QStringLiteral("-stående.mov")));

    // The screen movie shows the window, red, with the panel's rectangle black.
    const QImage screen = frameAt(firstStem + QStringLiteral(".skärm.mov"), 0.5);
    ASSERT_FALSE(screen.isNull());
    EXPECT_EQ(screen.size(), window->frame.size());
    const QRect inWindow = panel.translated(-window->frame.topLeft());
    for (const QPoint at :
        { inWindow.center(), inWindow.topLeft() + QPoint(6, 6), inWindow.bottomRight() - QPoint(6, 6) }) {
        const QColor colour = screen.pixelColor(at);
        EXPECT_LT(colour.red() + colour.green() + colour.blue(), 40) << "panel at " << at.x() << "," << at.y();
    }
    for (const QPoint at : { QPoint(20, 20), QPoint(600, 360), inWindow.topLeft() - QPoint(20, 20) }) {
        const QColor colour = screen.pixelColor(at);
        EXPECT_GT(colour.red(), 160) << "window at " << at.x() << "," << at.y();
        EXPECT_LT(colour.green(), 80) << "window at " << at.x() << "," << at.y();
    }
}

TEST_F(SceneTakeX11Test, AChosenWindowClosedBeforeTheTakeGivesAMessageAndACameraOnlyTake)
{
    std::unique_ptr<StudioModel> studio;
    studioOnSlides(studio);
    if (!studio)
        return;
    studio->setSceneLayout(SceneLayout::thirds);
    windows->close(slides);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const ScreenContentResult now = X11ShareableContent::read(x11->display().toLocal8Bit());
            return now && now->windows.isEmpty();
        },
        10000));

    expectCameraOnlyTake(*studio, [](const QString& text) {
        return text.startsWith(QStringLiteral("Skärminspelning misslyckades: fönstret "))
            && text.contains(QStringLiteral("finns inte längre"));
    });
}

TEST_F(SceneTakeX11Test, WithoutADisplayTheScreenPartFailsWithTheAccessMessage)
{
    qunsetenv("DISPLAY");
    X11ShareableContent noDisplay;
    auto studio = sceneStudio(noDisplay);
    studio->setSceneLayout(SceneLayout::pip);
    expectCameraOnlyTake(*studio, [](const QString& text) {
        return text.startsWith(QStringLiteral("Skärminspelning misslyckades: "))
            && text.endsWith(QStringLiteral(" — ge Velmora åtkomst under Integritet → Skärminspelning."));
    });
}

} // namespace
} // namespace velmora::test
