#pragma once

#include "app/talks/TalkStageModel.h"

#include "PrompterCore/stores/TalkStore.h"
#include "app/studio/StudioFixture.h"
#include "platform/media/FfmpegMediaEngine.h"
#include "support/Ffmpeg.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <atomic>
#include <functional>

namespace velmora::test {

// The FFmpeg engine, counting the films it is asked to render.
class CountingMediaEngine final : public MediaEngine {
public:
    MediaProbe::Info probe(const QString& path, MediaContainer container) override
    {
        return m_engine.probe(path, container);
    }
    MediaResult<void> render(const RenderJob& job, std::stop_token stop) override
    {
        ++renders;
        return m_engine.render(job, stop);
    }

    std::atomic<int> renders = 0;

private:
    FfmpegMediaEngine m_engine;
};

// Talk stages on the studio fixture: a fake capture back end, virtual time, fake speech unless a
// test brings its own prompters, and one film maker on the shared take library.
class StageFixture : public StudioFixture {
protected:
    // One second of a small movie, made once and copied wherever a test needs a take movie.
    static void SetUpTestSuite()
    {
        s_movies = new TempDir;
        const bool made = runFfmpeg({ "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=1", "-f", "lavfi",
            "-i", "sine=frequency=440:duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-shortest", s_movies->file(QStringLiteral("one.mov")) });
        ASSERT_TRUE(made);
    }
    static void TearDownTestSuite()
    {
        delete s_movies;
        s_movies = nullptr;
    }

    // A stage for `talk` whose studio has listed its takes; `capture` points at its back end.
    std::unique_ptr<TalkStageModel> makeStage(
        const Talk& talk, std::function<std::unique_ptr<PrompterModel>(const Script&)> prompters = {})
    {
        auto fake = std::make_unique<FakeCapture>();
        capture = fake.get();
        if (!prompters)
            prompters = [this](const Script& script) { return make(script); };
        StudioModel::Environment studio { std::move(prompters), std::move(fake), media, clock, library(),
            screenContent };
        auto stage = std::make_unique<TalkStageModel>(
            talk, dir.file(QStringLiteral("assets")), TalkStageModel::Environment { std::move(studio), films });
        QSignalSpy restored(&stage->studio(), &StudioModel::takesRestored);
        if (!stage->studio().hasRestoredTakes()) {
            EXPECT_TRUE(restored.wait(30000));
        }
        return stage;
    }

    // A stage whose camera runs, ready to record.
    std::unique_ptr<TalkStageModel> readyStage(const Talk& talk)
    {
        auto stage = makeStage(talk);
        await(stage->studio().start());
        EXPECT_TRUE(stage->studio().cameraReady());
        return stage;
    }

    // A copy of the one-second movie named `name` in the take folder of `talk`.
    QString takeMovie(const Talk& talk, const QString& name)
    {
        const QString folder = films.takesDirectory(talk);
        QDir().mkpath(folder);
        const QString path = folder + u'/' + name;
        EXPECT_TRUE(QFile::copy(s_movies->file(QStringLiteral("one.mov")), path));
        return path;
    }

    // Ends the running take of `stage` with the movie `name`, as the engine does once it is written.
    QString finishTake(TalkStageModel& stage, const QString& name)
    {
        stage.studio().stopRecording();
        const QString movie = takeMovie(stage.talk(), name);
        emit capture->recordingFinished(movie, std::nullopt);
        return movie;
    }

    static Slide slideOf(const QString& heading, SlidePrompt prompt, std::optional<CameraLayout> camera = std::nullopt)
    {
        Slide slide;
        slide.id = QUuid::createUuid();
        slide.layout = SlideLayout::Bullets;
        slide.heading = heading;
        slide.prompt = std::move(prompt);
        slide.camera = std::move(camera);
        return slide;
    }

    Talk talkOf(QList<Slide> slides) const
    {
        Talk talk;
        talk.id = QUuid::createUuid();
        talk.title = QStringLiteral("Hamnpromenad");
        talk.slides = std::move(slides);
        talk.camera = CameraLayout::defaultCircle();
        talk.languageOverride = QStringLiteral("en-US");
        talk.createdAt = talk.updatedAt = clock.now();
        return talk;
    }

    static inline TempDir* s_movies = nullptr;
    CountingMediaEngine filmEngine;
    TalkStore store { dir.file(QStringLiteral("data/talks.json")), clock };
    TalkFilmMaker films { filmEngine, store, clock, library() };
};

} // namespace velmora::test
