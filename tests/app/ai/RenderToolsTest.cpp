// ctest-labels: ai-render
#include "ToolsFixture.h"

#include "app/ai/RenderTools.h"
#include "app/talks/TalkFilmMaker.h"

#include "PrompterCore/exports/SlideTimeline.h"
#include "platform/media/FfmpegMediaEngine.h"
#include "support/Ffmpeg.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace velmora;
using namespace velmora::test;

namespace {

// Exercises the render_slides, list_takes and make_film tools and the status they report, with
// films rendered by the real FFmpeg engine. talkOf builds talks in memory, and addTake gives a
// talk a recording by copying a short movie generated once for the suite. run waits for a tool's
// answer, while start leaves the call pending so that a test can look at the status during a
// render. For that the engine wrapper can hold renders back, and a held render must be released
// before its result is awaited.
Talk talkOf(int slides)
{
    Talk talk;
    talk.id = QUuid::createUuid();
    talk.title = QStringLiteral("Föredrag med %1").arg(slides);
    talk.camera = CameraLayout::defaultCircle();
    talk.createdAt = talk.updatedAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < slides; ++i) {
        Slide slide;
        slide.id = QUuid::createUuid();
        slide.layout = SlideLayout::Title;
        slide.heading = QStringLiteral("Rubrik %1").arg(i);
        slide.prompt = SlidePrompt::script(QStringLiteral("Hej och välkomna."));
        talk.slides.append(slide);
    }
    return talk;
}

QJsonObject arguments(const Talk& talk, const char* json = "{}")
{
    QJsonObject given = object(json);
    // QUuid writes lower case, so the upper-case id checks that the tools find a talk whatever the
    // case of its id. An id already in the JSON would be replaced.
    given.insert(QStringLiteral("talk_id"), talk.id.toString(QUuid::WithoutBraces).toUpper());
    return given;
}

// The FFmpeg engine; armed, probing a movie removes its sidecar, as if it went after the listing.
class SidecarDroppingEngine final : public MediaEngine {
public:
    MediaProbe::Info probe(const QString& path, MediaContainer container) override
    {
        // Removed before the real probe runs, so the probe still succeeds and the loss only shows
        // when the timeline is needed afterwards.
        if (dropSidecars)
            QFile::remove(TalkFilmMaker::sidecarPath(path));
        return m_engine.probe(path, container);
    }
    MediaResult<void> render(const RenderJob& job, std::stop_token stop) override
    {
        // Counted before the wait, so a test can see that a render has begun while it is still
        // held.
        ++renders;
        // Returns at once when nothing is held; otherwise it blocks the calling thread until
        // release(). The stop token is not looked at during the wait.
        held.wait(true);
        return m_engine.render(job, stop);
    }
    void release()
    {
        // The value has to change before the notification: a woken waiter checks it again and
        // would go back to sleep if it were still true.
        held = false;
        held.notify_all();
    }
    // The flags and the counter are atomic because the test's thread uses them while engine calls
    // may be running on another.
    std::atomic<bool> dropSidecars = false;
    // While held, renders wait.
    std::atomic<bool> held = false;
    std::atomic<int> renders = 0;

private:
    FfmpegMediaEngine m_engine;
};

class RenderToolsTest : public ::testing::Test, public ToolsFixture {
protected:
    static void SetUpTestSuite()
    {
        s_movies = new TempDir;
        // One second of 160x90 test picture at 15 frames a second with a sine tone, so that each
        // render stays quick but has both video and audio.
        const bool made = runFfmpeg({ "-f", "lavfi", "-i", "testsrc=size=160x90:rate=15:duration=1", "-f", "lavfi",
            "-i", "sine=frequency=440:duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-shortest", s_movies->file(QStringLiteral("one.mov")) });
        ASSERT_TRUE(made);
    }
    static void TearDownTestSuite()
    {
        delete s_movies;
        s_movies = nullptr;
    }

    // The constructor body runs after the members are built, so `films` is complete when its
    // address is handed to the tools.
    RenderToolsTest() { RenderTools::install(tools, &films); }

    QJsonObject run(const QString& name, const QJsonObject& given)
    {
        // Returns only when the tool has answered, so it cannot be used while the engine holds
        // renders; those tests use start.
        return await(tools.call(name, given, std::nullopt));
    }

    // A take of `talk` in its folder, with its sidecar and subtitles.
    QString addTake(const Talk& talk, const QString& name)
    {
        const QString folder = films.takesDirectory(talk);
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(name);
        // QFile::copy does not overwrite, so a name can be used only once per talk.
        EXPECT_TRUE(QFile::copy(s_movies->file(QStringLiteral("one.mov")), path));
        EXPECT_TRUE(TalkFilmMaker::writeSidecar({ talk, SlideTimeline({ { 0, 0 } }) }, path));
        // completeBaseName drops only the last suffix: tagning-20260101-100000.mov gets
        // tagning-20260101-100000.srt beside it.
        QFile srt(QDir(folder).filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".srt")));
        EXPECT_TRUE(srt.open(QIODevice::WriteOnly));
        // The single cue spans 0 to 1 second, the length of the movie, which is why make_film
        // later reports that the subtitles cover the whole film. The file is flushed and closed
        // when `srt` goes out of scope.
        srt.write("1\n00:00:00,000 --> 00:00:01,000\nHej och välkomna.\n\n");
        return path;
    }

    static QJsonObject answerOf(const QJsonObject& result)
    {
        // Text that is not JSON, such as an error message, gives an empty object, so the fields
        // read from it come out empty.
        return QJsonDocument::fromJson(resultText(result).toUtf8()).object();
    }

    static inline TempDir* s_movies = nullptr;
    // Declared before `films`, which uses it by reference, so it is built first and destroyed
    // last.
    SidecarDroppingEngine engine;
    TalkFilmMaker films { engine, store, clock, dir.file(QStringLiteral("Velmora")) };
};

} // namespace

// Which slides render_slides draws, and what it answers when it cannot.
TEST_F(RenderToolsTest, RenderSlidesDrawsTheRequestedSlides)
{
    const Talk twenty = add(talkOf(20));
    const Talk ten = add(talkOf(10));
    const Talk three = add(talkOf(3));
    const Talk none = add(talkOf(0));
    struct Case {
        const char* name;
        Talk talk;
        const char* given;
        QString text;
        QSize size;
    };
    // The sizes fit 640x360 cells with 12 pixel gaps, edges included, and 28 more pixels per row.
    // Twelve slides in 3 columns and 4 rows give 3*640 + 4*12 = 1968 by 4*388 + 5*12 = 1612; two
    // side by side give 2*640 + 3*12 = 1316 by 388 + 2*12 = 412. A single slide is drawn bare.
    // Indices outside the talk are dropped, so [5, 40] of ten slides becomes a single one, while
    // repeated indices are kept.
    const Case cases[] = {
        { "no arguments", twenty, "{}",
            QStringLiteral("Slides 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, labelled; grey = the presenter."),
            QSize(1968, 1612) },
        { "repeated", twenty, R"({"indices": [2, 2]})", QStringLiteral("Slides 2, 2, labelled; grey = the presenter."),
            QSize(1316, 412) },
        { "one inside", ten, R"({"indices": [5, 40]})",
            QStringLiteral("Slide 5 as it appears in the film (grey = the presenter)."), QSize(640, 360) },
        { "index wins", ten, R"({"indices": [1, 2], "index": 7})",
            QStringLiteral("Slide 7 as it appears in the film (grey = the presenter)."), QSize(640, 360) },
        { "thirteen", twenty, R"({"indices": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]})",
            QStringLiteral("At most 12 slides per call."), {} },
        { "none inside", three, R"({"indices": [99]})", QStringLiteral("No such slides. The talk has 0…2."), {} },
        { "no slides", none, "{}", QStringLiteral("The talk has no slides."), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject result = run(QStringLiteral("render_slides"), arguments(c.talk, c.given));
        const QJsonArray content = result.value(QStringLiteral("content")).toArray();
        // A row without a size expects an error: a default QSize is -1 by -1 and counts as empty.
        if (c.size.isEmpty()) {
            EXPECT_TRUE(isError(result));
            EXPECT_EQ(resultText(result), c.text);
            continue;
        }
        EXPECT_FALSE(isError(result));
        EXPECT_FALSE(result.contains(QStringLiteral("structuredContent")));
        ASSERT_EQ(content.size(), 2);
        const QJsonObject image = content.at(0).toObject();
        EXPECT_EQ(image.value(QStringLiteral("type")).toString(), QStringLiteral("image"));
        EXPECT_EQ(image.value(QStringLiteral("mimeType")).toString(), QStringLiteral("image/jpeg"));
        // With this option invalid characters give an empty array instead of being skipped, and
        // the decoding below then fails.
        const QByteArray jpeg = QByteArray::fromBase64(
            image.value(QStringLiteral("data")).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(jpeg, "JPEG"));
        EXPECT_EQ(decoded.size(), c.size);
        EXPECT_EQ(content.at(1).toObject().value(QStringLiteral("text")).toString(), c.text);
    }
}

// The takes listed, the film made of the newest or a named one, and get_status meanwhile.
TEST_F(RenderToolsTest, MakeFilmRendersTheChosenTake)
{
    const Talk talk = add(talkOf(2));
    EXPECT_EQ(resultText(run(QStringLiteral("list_takes"), arguments(talk))), QStringLiteral(R"({"takes":[]})"));
    // The take with the later date in its name is also added last, so both orders agree on which
    // is newest.
    const QString older = addTake(talk, QStringLiteral("tagning-20260101-100000.mov"));
    const QString newer = addTake(talk, QStringLiteral("tagning-20260102-100000.mov"));

    const QJsonArray listed
        = answerOf(run(QStringLiteral("list_takes"), arguments(talk))).value(QStringLiteral("takes")).toArray();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed.at(0).toObject().value(QStringLiteral("take")).toString(), newer);
    EXPECT_EQ(listed.at(1).toObject().value(QStringLiteral("take")).toString(), older);

    // Without "take" the newest; get_status names it while it renders (held until it has said so).
    engine.held = true;
    const auto pending = start(QStringLiteral("make_film"), arguments(talk));
    // Also stops when the call has already ended, so an early error is reported without waiting
    // out the 30 seconds.
    const bool named = QTest::qWaitFor([&] { return tools.rendering().has_value() || pending->has_value(); }, 30000);
    const QJsonObject during = tools.status();
    // Released before the first ASSERT after the hold, since a failing ASSERT leaves the test and
    // the render would stay blocked.
    engine.release();
    ASSERT_TRUE(named);
    EXPECT_EQ(during.value(QStringLiteral("busy")).toString(), QStringLiteral("film"));
    EXPECT_EQ(during.value(QStringLiteral("rendering")).toString(), QFileInfo(newer).fileName());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending->has_value(); }, 120000));
    // The first star reaches the optional behind the handle, the second the answer in it.
    ASSERT_FALSE(isError(**pending)) << resultText(**pending).toStdString();
    const QJsonObject made = answerOf(**pending);
    EXPECT_EQ(made.value(QStringLiteral("film")).toString(), TalkFilmMaker::filmPath(newer));
    for (const char* key : { "film", "chapters", "subtitles" })
        EXPECT_TRUE(QFileInfo::exists(made.value(QLatin1String(key)).toString())) << key;
    EXPECT_EQ(made.value(QStringLiteral("message")).toString(),
        QStringLiteral("Rendered the film with the slides as they are now."));
    EXPECT_TRUE(made.value(QStringLiteral("subtitles_cover_whole_film")).toBool());
    const QJsonObject after = tools.status();
    // isNull is false for a missing key, so "busy" must be present as JSON null when idle, while
    // "rendering" must be left out altogether.
    EXPECT_TRUE(after.value(QStringLiteral("busy")).isNull());
    EXPECT_FALSE(after.contains(QStringLiteral("rendering")));

    // By file name, an older take; the listing then shows its film and chapters.
    const QJsonObject byName
        = answerOf(run(QStringLiteral("make_film"), arguments(talk, R"({"take": "tagning-20260101-100000.mov"})")));
    EXPECT_EQ(byName.value(QStringLiteral("film")).toString(), TalkFilmMaker::filmPath(older));
    // The listing has the newest take first, so the older one is at index 1.
    const QJsonObject olderEntry = answerOf(run(QStringLiteral("list_takes"), arguments(talk)))
                                       .value(QStringLiteral("takes"))
                                       .toArray()
                                       .at(1)
                                       .toObject();
    EXPECT_EQ(olderEntry.value(QStringLiteral("film")).toString(), TalkFilmMaker::filmPath(older));
    EXPECT_EQ(olderEntry.value(QStringLiteral("chapters")).toString(), TalkFilmMaker::chaptersPath(older));
}

// make_film's refusals, each leaving nothing busy.
TEST_F(RenderToolsTest, MakeFilmRefusesWhatItCannotRender)
{
    // talkOf(1) alone would give all these talks the same title.
    const auto titled = [](const QString& title) {
        Talk talk = talkOf(1);
        talk.title = title;
        return talk;
    };
    const Talk bare = add(titled(QStringLiteral("Utan tagningar")));
    const Talk recorded = add(titled(QStringLiteral("Inspelat")));
    const QString take = addTake(recorded, QStringLiteral("tagning-20260101-100000.mov"));
    // A take not listed before, so that its listing reads the movie (and loses the sidecar).
    const Talk dropped = add(titled(QStringLiteral("Tappad tidslinje")));
    addTake(dropped, QStringLiteral("tagning-20260101-100000.mov"));
    // A copy of a real take, so the refusal must come from where the file lies and not from its
    // being missing or unreadable.
    const QString outside = dir.file(QStringLiteral("secret.mov"));
    QFile::copy(take, outside);

    struct Case {
        const char* name;
        Talk talk;
        // Bytes rather than a literal, because one row is put together at run time from the path
        // of the outside file.
        QByteArray given;
        bool dropSidecar;
        QString text;
    };
    const Case cases[] = {
        { "no takes", bare, "{}", false,
            QStringLiteral(
                "The talk has no recorded takes yet. The person records it in Velmora (Föredrag → Spela in).") },
        { "unknown take", recorded, R"({"take": "tagning-1.mov"})", false,
            QStringLiteral("No take tagning-1.mov. list_takes shows them.") },
        { "a file outside the takes", recorded, "{\"take\": \"" + outside.toUtf8() + "\"}", false,
            QStringLiteral("No take ") + outside + QStringLiteral(". list_takes shows them.") },
        { "sidecar gone", dropped, "{}", true, TalkFilmMaker::noTimelineText() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each row, so only the last one loses its sidecar.
        engine.dropSidecars = c.dropSidecar;
        const QJsonObject result = run(QStringLiteral("make_film"), arguments(c.talk, c.given.constData()));
        EXPECT_TRUE(isError(result));
        EXPECT_EQ(resultText(result), c.text);
        EXPECT_TRUE(tools.status().value(QStringLiteral("busy")).isNull());
        EXPECT_FALSE(tools.rendering().has_value());
    }
    // Counted over all the rows: every refusal came before the engine was asked to render.
    EXPECT_EQ(engine.renders.load(), 0);
    EXPECT_FALSE(QFileInfo::exists(TalkFilmMaker::filmPath(outside)));
}

// A film the stage is making for the same take is joined, not rendered a second time.
TEST_F(RenderToolsTest, MakeFilmJoinsTheStagesRender)
{
    const Talk talk = add(talkOf(1));
    const QString take = addTake(talk, QStringLiteral("tagning-20260101-100000.mov"));
    engine.held = true;
    QCoro::Task<TalkFilmMaker::FilmResult> stage = films.render(TalkFilmMaker::Take { take, {}, 0, {} }, talk);
    // The held render has been entered but cannot finish, so the tool call below is certain to
    // arrive while it runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.renders.load() == 1; }, 30000));
    const auto tool = start(QStringLiteral("make_film"), arguments(talk));
    // Once the tool names the take it has asked the film maker, which joined the running render.
    const bool joined = QTest::qWaitFor([&] { return tools.rendering().has_value() || tool->has_value(); }, 30000);
    // Both the stage's render and the tool's wait depend on this release, so it comes before the
    // ASSERT and the await.
    engine.release();
    ASSERT_TRUE(joined);
    const TalkFilmMaker::FilmResult fromStage = await(std::move(stage));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool->has_value(); }, 120000));
    ASSERT_FALSE(isError(**tool)) << resultText(**tool).toStdString();
    ASSERT_TRUE(fromStage.ok());
    EXPECT_EQ(answerOf(**tool).value(QStringLiteral("film")).toString(), fromStage.value().url);
    // A render of the tool's own would have raised the counter to 2.
    EXPECT_EQ(engine.renders.load(), 1);
}
