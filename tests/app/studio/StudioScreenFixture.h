#pragma once

#include "app/studio/StudioContent.h"
#include "app/studio/StudioModel.h"
#include "app/studio/ThumbnailCache.h"

#include "FakeCapture.h"
#include "FakeScreenContent.h"
#include "app/shell/AppModelFixture.h"
#include "platform/capture/FfmpegCaptureEngine.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "platform/media/FfmpegMediaEngine.h"
#include "support/Ffmpeg.h"
#include "support/ThemeGrab.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <memory>

namespace velmora::test {

// Studio screens on an application model with fake surfaces and virtual time. A studio records
// on the fake capture back end (`capture`), or on the synthetic FFmpeg sources when `synthetic`
// is set before it is made; its takes live in a temporary library and their frames are read by
// the real media engine. Members are declared so that the model goes before what it uses.
class StudioScreenFixture : public ::testing::Test {
protected:
    StudioScreenFixture()
    {
        model = std::make_unique<AppModel>(AppModel::Services { clock, store, paceProfile, overlay, rig, screens,
            makePrompter, [this](const Script& s) -> std::unique_ptr<ScriptStudio> { return makeStudio(s); } });
    }

    std::unique_ptr<StudioModel> makeStudio(const Script& s)
    {
        std::unique_ptr<CaptureBackEnd> backEnd;
        capture = nullptr;
        if (synthetic) {
            FfmpegCaptureEngine::Options options;
            options.highSize = QSize(320, 180);
            options.x264Preset = QStringLiteral("ultrafast");
            backEnd = std::make_unique<FfmpegCaptureEngine>(std::make_unique<SyntheticCaptureDevices>(), options);
        } else {
            auto fake = std::make_unique<FakeCapture>();
            capture = fake.get();
            backEnd = std::move(fake);
        }
        auto studio = std::make_unique<StudioModel>(
            s, StudioModel::Environment { makePrompter, std::move(backEnd), media, clock, library(), screenContent });
        QSignalSpy restored(studio.get(), &StudioModel::takesRestored);
        if (!studio->hasRestoredTakes()) {
            EXPECT_TRUE(restored.wait(30000));
        }
        return studio;
    }

    StudioModel& studioOf(const Script& s) { return static_cast<StudioModel&>(model->studio(s)); }

    // A studio screen in a window of its own, not shown yet.
    std::unique_ptr<StudioContent> makeScreen(StudioModel& studio, QSize size = QSize(1100, 720))
    {
        auto screen = std::make_unique<StudioContent>(
            studio, *model, clock, thumbnails, [this](const QUrl& url) { revealed << url; });
        screen->resize(size);
        return screen;
    }

    // A shown studio screen whose start (camera set-up and the prompter's place) has ended.
    std::unique_ptr<StudioContent> startedScreen(StudioModel& studio, QSize size = QSize(1100, 720))
    {
        auto screen = makeScreen(studio, size);
        QSignalSpy started(screen.get(), &StudioContent::started);
        screen->show();
        EXPECT_TRUE(started.count() > 0 || started.wait(30000));
        return screen;
    }

    QString library() const { return dir.file(QStringLiteral("Velmora")); }

    // A short movie made by ffmpeg at `path`: a test pattern, `seconds` long.
    static void makeMovie(const QString& path, double seconds = 1.0, QSize size = QSize(320, 180))
    {
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(runFfmpeg({ "-f", "lavfi", "-i",
            QStringLiteral("testsrc2=size=%1x%2:rate=30:duration=%3").arg(size.width()).arg(size.height()).arg(seconds),
            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path }));
    }

    // Saves a grab for a person to look at.
    static void save(QWidget& widget, const QString& name)
    {
        QDir().mkpath(QStringLiteral(VELMORA_TEST_OUTPUT_DIR));
        const QString path = QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/") + name + QStringLiteral(".png");
        EXPECT_TRUE(grabImage(widget).save(path)) << path.toStdString();
    }

    TempDir dir;
    const QString dataDir = dir.file(QStringLiteral("Tindrel"));
    Settings settings { dir.file(QStringLiteral("settings.ini")) };
    VirtualClock clock;
    FakeSpeech speech { clock };
    ScriptStore store { dataDir + QStringLiteral("/scripts.json"), clock };
    PaceProfile paceProfile { dataDir + QStringLiteral("/pace.json") };
    FakeScreenSource screens;
    FakeOverlay overlay;
    FakeRig rig;
    FfmpegMediaEngine media;
    FakeScreenContent screenContent;
    ThumbnailCache thumbnails { media };
    AppModel::PrompterFactory makePrompter = [this](const Script& s) {
        return std::make_unique<PrompterModel>(
            s, PrompterModel::Environment { speech.services(), settings, clock, paceProfile });
    };
    bool synthetic = false;
    FakeCapture* capture = nullptr;
    QList<QUrl> revealed;
    std::unique_ptr<AppModel> model;
};

} // namespace velmora::test
