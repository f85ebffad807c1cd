// ctest-labels: publishing
#include "app/publishing/VelmoraPublishing.h"

#include "PrompterCore/stores/TalkStore.h"
#include "app/platform/CorvaneNetworkSession.h"
#include "app/platform/CorvaneOAuthToken.h"
#include "app/publishing/CorvanePublishProgressStream.h"
#include "app/publishing/CorvaneSettingsResumeStore.h"
#include "platform/clock/VirtualClock.h"
#include "platform/media/FfmpegMediaEngine.h"
#include "platform/settings/Settings.h"

#include "support/FakeCorvaneServer.h"
#include "support/Ffmpeg.h"
#include "support/MemoryTokenVault.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/UploadDoubles.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

using Target = VelmoraPublishing::Target;
using Phase = CorvanePublishProgress::Phase;

// The ids are written in lower case, so the storage test below can show that a target is encoded
// with upper-case ids and no braces.
const QUuid workspaceID = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
const QUuid productID = QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000a"));
const QUuid moduleID = QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000b"));
const QUuid lessonID = QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000c"));
// Two cues of one second each, matching the two slides and the two-second length that SetUp gives
// the film. The text is in the SRT form, with cue numbers and a comma before the milliseconds, so
// the subtitle test can see both changed on the way to WebVTT.
const QString srt = QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\nHej och välkomna.\n\n"
                                   "2\n00:00:01,000 --> 00:00:02,000\nNu börjar vi.\n");

// A target without a lesson id asks for a new draft lesson. The title can be passed in, because an
// empty one makes the publisher fall back to the talk's title.
Target newLesson(const QString& title = QStringLiteral("Första lektionen"))
{
    return { workspaceID, QStringLiteral("Skolan"), productID, QStringLiteral("Kursen"), moduleID,
        QStringLiteral("Modul 1"), std::nullopt, title };
}

// Differs from newLesson() in the lesson id and the title. The id alone turns the job from
// creating a draft into replacing the video of a lesson that exists.
Target replacing()
{
    Target target = newLesson(QStringLiteral("Lektionen"));
    target.lessonID = lessonID;
    return target;
}

Slide scriptSlide(const QString& heading, const QString& text)
{
    Slide slide;
    slide.id = QUuid::createUuid();
    slide.layout = SlideLayout::Blank;
    slide.heading = heading;
    slide.prompt = SlidePrompt::script(text);
    return slide;
}

// A publisher whose streams the test plays; it remembers every request and cancel.
class ScriptedPublisher final : public CorvanePublisherLink {
public:
    // The caller owns the stream and the test only observes it. The request is stored before the
    // stream is set, so once waitForStream() returns, requests.back() belongs to that stream.
    std::unique_ptr<CorvanePublishStream> publish(const CorvanePublishRequest& request) override
    {
        requests.push_back(request);
        auto made = std::make_unique<CorvanePublishProgressStream>();
        stream = made.get();
        return made;
    }
    QCoro::Task<bool> cancel() override
    {
        ++cancels;
        co_return false;
    }

    std::vector<CorvanePublishRequest> requests;
    // A QPointer turns null when the owner destroys the stream, so a finished job leaves no
    // dangling pointer. Calling clear() on it forgets the stream without destroying it.
    QPointer<CorvanePublishProgressStream> stream;
    int cancels = 0;
};

// The upload fraction is set apart from the phase, as a progress value carries both in any phase.
// The cases below use this to show in which phases the job takes its fraction from it.
CorvanePublishProgress step(Phase phase, double upload = 0)
{
    CorvanePublishProgress made;
    made.phase = std::move(phase);
    made.uploadFraction = upload;
    return made;
}

// A percentage on a 0 to 100 scale, unlike the upload fraction, which runs from 0 to 1. An empty
// value stands for a transcoding under way with no figure yet.
CorvanePublishProgress transcoding(std::optional<double> percent)
{
    CorvanePublishProgress made = step(Phase::transcoding(false), 1);
    made.transcodePercent = percent;
    return made;
}

// The upload fraction here is 1 although the tests expect 0.996 during a pause, which proves that
// the job keeps its earlier fraction and does not take over the one in the pause.
CorvanePublishProgress paused(std::optional<QString> message, std::optional<qint64> retryAfter)
{
    CorvanePublishProgress made = step(Phase::paused(QStringLiteral("finalizer_busy"), retryAfter), 1);
    made.message = std::move(message);
    return made;
}

CorvanePublishProgress ready(std::optional<QUuid> lesson)
{
    return CorvanePublishProgress::ready({ QUuid::createUuid(), lesson, std::nullopt, std::nullopt, std::nullopt });
}

class VelmoraPublishingTest : public ::testing::Test {
protected:
    // Builds a state in which a publication can succeed: a stored token, a Swedish talk with two
    // slides, and a film with complete subtitles. Tests then change single parts of it before they
    // publish.
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        // The token takes its time from requestClock, the clock that the session also uses, so it
        // does not depend on the real time of the test run.
        const CorvaneOAuthToken token { QStringLiteral("a0"), QStringLiteral("r0"), QStringLiteral("Bearer"), 3600,
            QStringLiteral("apps"), requestClock.now() };
        vault.stored = token.toBytes();
        talk.id = QUuid::createUuid();
        talk.title = QStringLiteral("Mitt föredrag");
        talk.languageOverride = QStringLiteral("sv_SE");
        talk.createdAt = talk.updatedAt = requestClock.now();
        talk.slides = { scriptSlide(QStringLiteral("Början"), QStringLiteral("Hej och välkomna.")),
            scriptSlide(QStringLiteral("Slutet"), QStringLiteral("Nu börjar vi.")) };
        film.url = dir.file(QStringLiteral("film.mp4"));
        // The content is no real video. It only has to exist and have a length, because the
        // default film maker hands the file over without decoding it.
        writeAll(film.url, QByteArray(70'000, 'v'));
        film.subtitles = dir.file(QStringLiteral("film.srt"));
        writeAll(*film.subtitles, srt.toUtf8());
        film.duration = 2;
        film.subtitlesComplete = true;
    }

    // Publishing over the scripted publisher (scripted) or the real uploader and the local
    // server; films come from `makeFilm`, by default the prepared one.
    VelmoraPublishing& make(bool scripted, VelmoraPublishing::FilmMaking makeFilm = {})
    {
        // The closure is itself a coroutine. Its parameters are copied into the coroutine frame,
        // but `this` stays in the closure, so the std::function must live on while a film is being
        // made. Moving it into the services, which the publishing object takes over, provides for
        // that.
        if (!makeFilm) {
            makeFilm = [this](TalkFilmMaker::Take take, Talk current) -> QCoro::Task<TalkFilmMaker::FilmResult> {
                // Noted before the possible wait, so a film that is still held back already counts
                // as asked for.
                rendered.push_back({ take.camera, current.id });
                if (holdFilm) {
                    // The sleep ends only when a test moves requestClock forward. Running
                    // uploadClock leaves the film held.
                    auto holding = requestClock.sleep(std::chrono::hours(1));
                    co_await std::move(holding);
                }
                // Both filmAnswer and film are read when the film is asked for, not when make() is
                // called, so a test can change them between two publications of the same object.
                co_return filmAnswer ? *filmAnswer : TalkFilmMaker::FilmResult(film);
            };
        }
        // The function that takes a URL answers true and opens nothing, so no browser starts
        // during a test.
        VelmoraPublishing::Services services { settings, requestClock, uploadClock, server.configuration(), session,
            vault, gate, [](const QUrl&) { return true; }, std::move(makeFilm) };
        // Without this branch makePublisher keeps its default, and the job goes through the
        // uploader to the local server.
        if (scripted)
            services.makePublisher
                = [this](CorvaneAPIClient&, CorvaneCredentialManager&) -> std::unique_ptr<CorvanePublisherLink> {
                auto made = std::make_unique<ScriptedPublisher>();
                // The publishing object owns the publisher and the raw pointer is valid only as
                // long as that object lives. Some tests use it straight after make(), before the
                // first publication, so the factory must have run by then.
                publisher = made.get();
                return made;
            };
        publishing = std::make_unique<VelmoraPublishing>(std::move(services));
        QObject::connect(publishing.get(), &VelmoraPublishing::jobChanged, [this] {
            const auto& job = publishing->job();
            // Only a change of text is recorded, so progress that leaves the status as it was adds
            // no entry. The same text can still appear twice when another one came between.
            if (job && (statuses.isEmpty() || statuses.last() != job->status))
                statuses.append(job->status);
        });
        return *publishing;
    }

    // Waits until the scripted publisher has been asked.
    void waitForStream()
    {
        // The film is made first, so the publisher is asked some time after publish() returns. A
        // test that publishes more than once must clear the stream pointer beforehand, or this
        // returns at once with the previous stream.
        runUntil(uploadClock, [this] { return !publisher->stream.isNull(); });
    }
    void play(const CorvanePublishProgress& progress)
    {
        publisher->stream->deliver(progress);
        // Handles events that the delivery has posted, so the job can be checked on the next line
        // of a test.
        QCoreApplication::sendPostedEvents();
    }
    // Closes the stream, with an error or without, and waits until the job has finished. A stream
    // closed without an error is a success only if a ready step was played first; otherwise the
    // job counts as cancelled.
    void end(const std::optional<CorvaneError>& error)
    {
        publisher->stream->close(error);
        QCoreApplication::sendPostedEvents();
        runUntil(uploadClock, [this] { return publishing->job() && publishing->job()->finished; });
    }
    std::vector<QString> resumeKeys()
    {
        std::vector<QString> keys;
        // The keys are read through a second QSettings on the same file, so pending writes must be
        // on disk first.
        EXPECT_TRUE(settings.sync());
        QSettings raw(dir.file(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        for (const QString& key : raw.allKeys()) {
            if (key.startsWith(CorvaneSettingsResumeStore::keyFor(QString())))
                keys.push_back(key);
        }
        return keys;
    }

    // Members are built in this order and destroyed in reverse. The directory comes first because
    // settings needs a path in it, the clock and the network come before the session that uses
    // them, and publishing comes after the objects that make() passes to it, so it is gone before
    // they are.
    TempDir dir;
    // Two clocks let a test move one side alone: requestClock drives the session and a held film,
    // uploadClock the waits of the upload and the polling.
    VirtualClock requestClock;
    VirtualClock uploadClock;
    QNetworkAccessManager network;
    FakeCorvaneServer server;
    CorvaneNetworkSession session { network, requestClock };
    MemoryTokenVault vault;
    CorvaneTokenRefreshGate gate;
    Settings settings { dir.file(QStringLiteral("defaults.ini")) };
    Talk talk;
    TalkFilmMaker::Film film;
    // When set, it replaces the prepared film as the result. It is how a test makes the film fail.
    std::optional<TalkFilmMaker::FilmResult> filmAnswer;
    bool holdFilm = false;
    // The camera file and the talk id of each film asked for from the default film maker.
    std::vector<std::pair<QString, QUuid>> rendered;
    ScriptedPublisher* publisher = nullptr;
    std::unique_ptr<VelmoraPublishing> publishing;
    QStringList statuses;
};

} // namespace

// Plays one step at a time on a single job, so each case starts from the state that the case
// before it left.
TEST_F(VelmoraPublishingTest, everyStepOfTheStreamBecomesOneStatusLineAndFraction)
{
    VelmoraPublishing& made = make(true);
    ASSERT_TRUE(made.publish(talk, QStringLiteral("/takes/tagning-1.mov"), newLesson()));
    // The first status is there as soon as publish() returns, before the event loop has run.
    EXPECT_EQ(made.job()->status, "Skapar filmen …");
    EXPECT_TRUE(made.isPublishing());
    waitForStream();
    ASSERT_EQ(rendered.size(), 1u);
    EXPECT_EQ(rendered.front(), std::pair(QStringLiteral("/takes/tagning-1.mov"), talk.id));

    // The three transcoding cases end with this sentence, here on a target for a new lesson too.
    const QString keep = QStringLiteral(" Lektionen visar den gamla videon så länge.");
    struct Case {
        CorvanePublishProgress progress;
        QString status;
        std::optional<double> fraction;
    };
    // The order matters: the three pauses expect 0.996 because the upload step before them set it.
    // The two percentages are formed differently: an upload of 0.996 is 99.6 and is shown rounded
    // as 100 %, while a transcoding of 37.9 is cut to 37 % and still gives the exact fraction
    // 0.379. Steps without a measurable amount have no fraction, even though their upload fraction
    // is 1.
    const Case cases[] = {
        { step(Phase::preparing()), "Förbereder filmen …", std::nullopt },
        { step(Phase::of(Phase::Kind::Uploading), 0), "Laddar upp 0 %", 0.0 },
        { step(Phase::of(Phase::Kind::Uploading), 0.996), "Laddar upp 100 %", 0.996 },
        // A pause keeps the fraction it found.
        { paused(std::nullopt, std::nullopt), "Pausad hos Corvane.", 0.996 },
        { paused(std::nullopt, 30), "Pausad hos Corvane. Fortsätter om 30 s.", 0.996 },
        { paused(QStringLiteral("Lektionen redigeras."), 12), "Lektionen redigeras. Fortsätter om 12 s.", 0.996 },
        { step(Phase::of(Phase::Kind::Verifying), 1), "Corvane kontrollerar filmen …", std::nullopt },
        { step(Phase::of(Phase::Kind::Processing), 1), "Corvane skapar lektionen …", std::nullopt },
        { step(Phase::transcoding(true), 1), "I kö för omkodning." + keep, std::nullopt },
        { transcoding(std::nullopt), "Kodar om." + keep, std::nullopt },
        { transcoding(37.9), "Kodar om 37 %." + keep, 0.379 },
    };
    for (const Case& c : cases) {
        play(c.progress);
        ASSERT_TRUE(made.job());
        EXPECT_EQ(made.job()->status, c.status);
        EXPECT_EQ(made.job()->fraction, c.fraction) << c.status.toStdString();
        EXPECT_FALSE(made.job()->finished);
    }

    // The new draft lesson's id is remembered with the target: the next publication replaces its video.
    const QUuid made_lesson = QUuid::createUuid();
    play(ready(made_lesson));
    end(std::nullopt);
    // A copy, so the checks that follow look at one state of the job.
    const VelmoraPublishing::Job job = *made.job();
    EXPECT_EQ(job.status, "Klart. Utkastlektionen finns i Studio, publicera den där.");
    EXPECT_EQ(job.fraction, 1.0);
    EXPECT_TRUE(job.finished);
    EXPECT_FALSE(job.failed);
    EXPECT_EQ(job.lessonID, made_lesson);
    EXPECT_EQ(job.target, newLesson()) << "the job keeps the target it was given";
    Target remembered = newLesson();
    remembered.lessonID = made_lesson;
    EXPECT_EQ(made.target(talk.id), remembered);
    // Eleven cases, plus the line for making the film and the final one, give 13. The sum only
    // comes out if neighbouring texts differ and no further line slips in between.
    EXPECT_EQ(statuses.size(), std::size(cases) + 2);
}

// The talk already has a remembered target when a different one is published. Neither the start
// nor the success of a replacement may overwrite it.
TEST_F(VelmoraPublishingTest, replacingAVideoSaysSoAndRemembersNothingNew)
{
    VelmoraPublishing& made = make(true);
    made.remember(newLesson(QStringLiteral("Stored")), talk.id);
    ASSERT_TRUE(made.publish(talk, QStringLiteral("/takes/tagning-1.mov"), replacing()));
    waitForStream();
    play(step(Phase::of(Phase::Kind::Processing), 1));
    // The same phase reads as creating the lesson when the target has no lesson id, and as
    // receiving the film when it has one.
    EXPECT_EQ(made.job()->status, "Corvane tar emot filmen …");
    play(ready(lessonID));
    end(std::nullopt);
    EXPECT_EQ(made.job()->status, "Klart. Lektionen visar nu den nya videon.");
    EXPECT_EQ(made.job()->lessonID, lessonID);
    EXPECT_EQ(made.target(talk.id), newLesson(QStringLiteral("Stored")));
    // The reference points into the vector, so it must not be used after a further publication,
    // which could move the elements.
    const CorvanePublishRequest& request = publisher->requests.front();
    EXPECT_EQ(request.destination, CorvaneDestinationSelection::courseLessonVideo(productID, moduleID, lessonID, {}));
    // The prepared file holds no picture, so the size and the length cannot have been read from
    // it. The two seconds are those that SetUp put into film.duration.
    EXPECT_EQ(request.width, 1920);
    EXPECT_EQ(request.height, 1080);
    EXPECT_EQ(request.durationSeconds, 2.0);
    EXPECT_EQ(request.filePath, film.url);
}

// Subtitles are sent when three conditions hold together: the film marks them as complete, the
// file is there, and the talk's language is Swedish or English. The cases break one condition at a
// time.
TEST_F(VelmoraPublishingTest, subtitlesGoOnlyWithACompleteSrtOfASwedishOrEnglishTalk)
{
    struct Case {
        const char* name;
        bool complete;
        bool hasFile;
        QString language;
        std::optional<CorvaneSubtitleLanguage> sent;
    };
    // The language is written both with an underscore and with a hyphen, so only its first part
    // may decide. German has a complete file and still sends nothing.
    const Case cases[] = {
        { "complete, Swedish", true, true, "sv_SE", CorvaneSubtitleLanguage::Sv },
        { "complete, English", true, true, "en-US", CorvaneSubtitleLanguage::En },
        { "complete, German", true, true, "de_DE", std::nullopt },
        { "incomplete", false, true, "sv_SE", std::nullopt },
        { "no file", true, false, "sv_SE", std::nullopt },
    };
    VelmoraPublishing& made = make(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One publishing object serves all the cases, so the film and the talk must be changed
        // before publish() is called.
        film.subtitlesComplete = c.complete;
        film.subtitles = c.hasFile ? std::optional(dir.file(QStringLiteral("film.srt"))) : std::nullopt;
        talk.languageOverride = c.language;
        // Without this, waitForStream() could find the stream of the previous case still alive,
        // and the checks would read the previous request.
        publisher->stream.clear();
        ASSERT_TRUE(made.publish(talk, QStringLiteral("/takes/t.mov"), newLesson(QString())));
        waitForStream();
        const CorvanePublishRequest& request = publisher->requests.back();
        ASSERT_EQ(request.subtitles.has_value(), c.sent.has_value());
        EXPECT_EQ(request.autoTranscribe, !c.sent) << "the platform transcribes when no subtitles go";
        if (c.sent) {
            EXPECT_EQ(request.subtitles->language, *c.sent);
            // The cue numbers are gone and the comma has become a point: 00:00:01,000 in the SRT
            // is 00:00:01.000 here. The Swedish letters must survive the conversion.
            EXPECT_EQ(request.subtitles->vtt,
                "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nHej och välkomna.\n\n"
                "00:00:01.000 --> 00:00:02.000\nNu börjar vi.\n");
        }
        // An empty lesson title gives the new draft lesson the talk's title.
        EXPECT_EQ(request.destination,
            CorvaneDestinationSelection::courseDraftLesson(
                productID, moduleID, talk.title, c.sent ? std::nullopt : std::optional(true)));
        // Ends the job before the next case, since a publication during a running one is refused.
        play(ready(std::nullopt));
        end(std::nullopt);
    }
    EXPECT_FALSE(made.target(talk.id)) << "a ready result without a lesson remembers nothing";
}

// One job runs at a time, and a refused call must leave no trace: no change to the job, no signal,
// no film and no remembered target.
TEST_F(VelmoraPublishingTest, aSecondPublishDuringAJobIsRefusedWithNothingChanged)
{
    // Has to be set before publishing, as it is read when the film is asked for. It keeps the
    // first job running for as long as requestClock stands still.
    holdFilm = true;
    VelmoraPublishing& made = make(true);
    ASSERT_TRUE(made.publish(talk, QStringLiteral("/takes/a.mov"), newLesson()));
    const VelmoraPublishing::Job before = *made.job();
    Talk other = talk;
    other.id = QUuid::createUuid();
    int changes = 0;
    // Connected after the first publication, so that only signals caused by the refused calls are
    // counted.
    QObject::connect(&made, &VelmoraPublishing::jobChanged, [&changes] { ++changes; });

    EXPECT_FALSE(made.publish(other, QStringLiteral("/takes/b.mov"), replacing()));
    // The same talk and target are refused as well; they are not treated as a repeat of the
    // running job.
    EXPECT_FALSE(made.publish(talk, QStringLiteral("/takes/a.mov"), newLesson()));
    EXPECT_EQ(*made.job(), before);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(made.target(other.id));
    EXPECT_EQ(rendered.size(), 1u);
    // The id is a number instead of a string and the other fields are missing, as in damaged
    // settings.
    settings.setValue(VelmoraPublishing::targetKey(other.id), QStringLiteral("{\"workspaceID\": 3}"));
    EXPECT_FALSE(made.target(other.id)) << "stored data that is no target reads as none";

    // Cancelled while its film is made, the job ends at once; the film that comes later is dropped.
    made.cancel();
    EXPECT_EQ(made.job()->status, "Avbruten.");
    EXPECT_TRUE(made.job()->failed);
    EXPECT_TRUE(made.job()->finished);
    EXPECT_FALSE(made.job()->fraction);
    // Lets the held hour pass, so that the film maker goes on and returns its film after the
    // cancellation. The events are then handled to give a late film the chance to start an upload,
    // which the next check rules out.
    runUntil(requestClock, [this] { return requestClock.pendingCount() == 0; });
    QCoreApplication::processEvents();
    EXPECT_EQ(publisher->requests.size(), 0u);
    EXPECT_EQ(made.job()->status, "Avbruten.");

    holdFilm = false;
    EXPECT_TRUE(made.publish(other, QStringLiteral("/takes/b.mov"), replacing())) << "a finished job is replaced";
    // The scripted stream is not played for this job, so it cannot have finished when clearJob()
    // is called.
    EXPECT_EQ(made.job()->talkID, other.id);
    made.clearJob();
    EXPECT_TRUE(made.job()) << "a running job is not cleared";
}

// The status shows where a failure came from: the film's own text, the description of the stream's
// error, or the plain word for a cancelled job.
TEST_F(VelmoraPublishingTest, howAJobFailsDecidesItsStatus)
{
    struct Case {
        const char* name;
        std::optional<TalkFilmMaker::FilmResult> film;
        std::optional<CorvaneError> streamError;
        QString status;
    };
    // A case with neither a film result nor a stream error is one whose film succeeds and whose
    // stream closes without a ready step. For the film failure the status must be the text meant
    // for the user, not the internal "no sidecar".
    const Case cases[] = {
        { "the film cannot be made",
            TalkFilmMaker::FilmResult::failure(
                TalkFilmError::NoTimeline, "no sidecar", TalkFilmMaker::noTimelineText()),
            std::nullopt, TalkFilmMaker::noTimelineText() },
        { "the upload fails", std::nullopt, CorvaneError(CorvaneClientError::offline()),
            CorvaneError(CorvaneClientError::offline()).description() },
        { "the sign-out cancels the upload", std::nullopt, CorvaneError(CorvaneClientError::cancelled()),
            CorvaneError(CorvaneClientError::cancelled()).description() },
        { "the stream ends before ready", std::nullopt, std::nullopt, "Avbruten." },
    };
    VelmoraPublishing& made = make(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        filmAnswer = c.film;
        publisher->stream.clear();
        ASSERT_TRUE(made.publish(talk, QStringLiteral("/takes/t.mov"), newLesson()));
        // When the film fails, the publisher is not asked, so waiting for a stream would not end.
        if (!c.film) {
            waitForStream();
            // Gives the job a fraction of 0.5 first, so the check below proves that a failure
            // removes it.
            play(step(Phase::of(Phase::Kind::Uploading), 0.5));
            end(c.streamError);
        } else {
            runUntil(uploadClock, [&made] { return made.job()->finished; });
        }
        EXPECT_EQ(made.job()->status, c.status);
        EXPECT_TRUE(made.job()->failed);
        EXPECT_FALSE(made.job()->fraction);
    }
    // The failed jobs were to create a new lesson. Remembering their target would let a failure
    // decide where the next publication goes.
    EXPECT_FALSE(made.target(talk.id));
}

// Stored targets outlive the program, so the key names, the case of the ids and the settings key
// are fixed here. Changing one would make targets stored earlier unreadable.
TEST(VelmoraPublishingTargetTest, aTargetIsStoredAsJsonAndAnythingElseReadsAsNone)
{
    Target target = replacing();
    const QJsonObject object = QJsonDocument::fromJson(target.encoded()).object();
    EXPECT_EQ(object.value("lessonID").toString(), "A1B2C3D4-0000-4000-8000-00000000000C");
    EXPECT_EQ(object.value("workspaceID").toString(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    // Four ids and four titles. Without a lesson id the key is left out altogether, so that object
    // has seven.
    EXPECT_EQ(object.size(), 8);
    EXPECT_EQ(Target::decode(target.encoded()), target);
    EXPECT_FALSE(QJsonDocument::fromJson(newLesson().encoded()).object().contains("lessonID"));
    EXPECT_EQ(Target::decode(newLesson().encoded()), newLesson());

    QJsonObject missing = object;
    missing.remove("moduleTitle");
    // The lesson id may be missing but not malformed. Reading a bad one as missing would turn a
    // replacement into a new draft lesson.
    QJsonObject badLesson = object;
    badLesson.insert("lessonID", "not a uuid");
    // In turn: broken JSON, an array instead of an object, a required title missing, and an id
    // that is no UUID.
    for (const QByteArray& bad :
        { QByteArray("{"), QByteArray("[]"), QJsonDocument(missing).toJson(), QJsonDocument(badLesson).toJson() })
        EXPECT_FALSE(Target::decode(bad)) << bad.toStdString();
    EXPECT_EQ(VelmoraPublishing::targetKey(lessonID), "velmora.target.A1B2C3D4-0000-4000-8000-00000000000C");
}

// --- With the local platform server --------------------------------------------------------------

TEST_F(VelmoraPublishingTest, aTalkIsRenderedAndPublishedAsADraftThenItsVideoIsReplaced)
{
    // The film is really rendered here, so this test also covers the path from the take and its
    // side files to the bytes that the server receives.
    FfmpegMediaEngine engine;
    TalkStore store(dir.file(QStringLiteral("data/talks.json")), requestClock);
    TalkFilmMaker maker(engine, store, requestClock, dir.file(QStringLiteral("Velmora")));
    // The maker is a local variable captured by reference, while the publishing object belongs to
    // the fixture and lives longer. Both jobs must therefore have finished before the test body
    // ends.
    VelmoraPublishing& made
        = make(false, [&maker](TalkFilmMaker::Take take, Talk current) { return maker.render(take, current); });
    ASSERT_TRUE(QDir().mkpath(maker.takesDirectory(talk)));
    const QString take = QDir(maker.takesDirectory(talk)).filePath(QStringLiteral("tagning-20261201-100000.mov"));
    // Two seconds of test picture and tone, as long as the two subtitle cues together.
    ASSERT_TRUE(runFfmpeg({ "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=2", "-f", "lavfi", "-i",
        "sine=frequency=440:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
        "aac", "-shortest", take }));
    // The subtitles have the take's name with another ending, which is how they belong to it.
    writeAll(QDir(maker.takesDirectory(talk)).filePath(QStringLiteral("tagning-20261201-100000.srt")), srt.toUtf8());
    // The sidecar records the talk and when its slides change. Without a timeline the film cannot
    // be made.
    ASSERT_TRUE(TalkFilmMaker::writeSidecar({ talk, SlideTimeline({ { 0, 0 }, { 1, 1 } }) }, take));

    ASSERT_TRUE(made.publish(talk, take, newLesson()));
    runUntil(uploadClock, [&made] { return made.job()->finished; });
    ASSERT_FALSE(made.job()->failed) << made.job()->status.toStdString();
    const std::vector<QString> expected { "Skapar filmen …", "Förbereder filmen …", "Laddar upp 0 %",
        "Laddar upp 100 %", "Corvane kontrollerar filmen …", "Corvane skapar lektionen …",
        "Kodar om 40 %. Lektionen visar den gamla videon så länge.",
        // The export's ready state is heard before the publisher's ready step.
        "Corvane skapar lektionen …", "Klart. Utkastlektionen finns i Studio, publicera den där." };
    // Compares the whole sequence, so an additional, missing or reordered line fails the test.
    // Progress that does not change the text is already left out by the handler in make().
    EXPECT_EQ(std::vector<QString>(statuses.cbegin(), statuses.cend()), expected);
    ASSERT_EQ(server.exportIDs().size(), 1);
    const QUuid first = server.exportIDs().first();
    const auto status = server.exportStatus(first);
    ASSERT_TRUE(status && status->result.lessonID);
    EXPECT_EQ(made.job()->lessonID, status->result.lessonID);
    EXPECT_EQ(made.target(talk.id)->lessonID, status->result.lessonID);
    // Compared inside EXPECT_TRUE, so a difference does not print two whole films.
    EXPECT_TRUE(server.reassembled(first) == readAll(TalkFilmMaker::filmPath(take))) << "the rendered film arrived";
    const QJsonObject created
        = QJsonDocument::fromJson(server.requests("POST", FakeCorvaneServer::apiPath("exports")).first().body).object();
    // The talk's sv_SE goes over the wire as the bare language code.
    EXPECT_EQ(created.value("subtitles_language").toString(), "sv");
    EXPECT_EQ(created.value("destination").toObject().value("title").toString(), "Första lektionen");
    // A finished upload leaves no resume record, otherwise a later run could try to continue it.
    EXPECT_TRUE(resumeKeys().empty());

    // The second run replaces the lesson's video.
    const Target again = *made.target(talk.id);
    // Emptied so that the last entry is certain to come from the second job.
    statuses.clear();
    ASSERT_TRUE(made.publish(talk, take, again));
    runUntil(uploadClock, [&made] { return made.job()->finished; });
    ASSERT_FALSE(made.job()->failed) << made.job()->status.toStdString();
    EXPECT_EQ(statuses.last(), "Klart. Lektionen visar nu den nya videon.");
    ASSERT_EQ(server.exportIDs().size(), 2);
    // The first publication remembered its lesson id, and that alone makes the same talk and take
    // a replacement now.
    EXPECT_EQ(server.exportStatus(server.exportIDs().last())->destination,
        CorvaneDestinationSelection::courseLessonVideo(productID, moduleID, *again.lessonID, std::nullopt));
    EXPECT_EQ(made.target(talk.id), again);
}

// Cancelling has two effects at different times: the job ends at once for the user, while the
// DELETE to the server and the removal of the resume record follow afterwards. The test checks
// both at two points of the transfer.
TEST_F(VelmoraPublishingTest, cancellingReachesTheServerDuringAChunkAndDuringAPollWait)
{
    VelmoraPublishing& made = make(false);
    const QString exports = FakeCorvaneServer::apiPath("exports");
    // The first export's chunk never gets an answer.
    server.route("POST", exports, [this](const FakeRequest& request) {
        // The built-in answer is made first because it creates the export and so its id. The
        // stalled answer is queued before the reply goes out, so the chunk cannot arrive ahead of
        // it. The count of 1 limits this to the first export.
        FakeReply reply = server.builtIn(request);
        if (server.exportIDs().size() == 1) {
            FakeReply stall;
            stall.stall = true;
            server.enqueue("PUT", server.exportPath(server.exportIDs().first(), QStringLiteral("/chunks/0")), stall);
        }
        return reply;
    });
    FakeExportScript polling;
    // The second export gets no ready step after its completion, so the publisher is still waiting
    // between two polls when the cancellation comes.
    polling.afterCompletion = { FakeExportStep::verifying(1'000) };
    server.scriptExports({ FakeExportScript(), polling });
    const auto chunkArrived = [this] {
        return !server.exportIDs().isEmpty()
            && server.count("PUT", server.exportPath(server.exportIDs().first(), QStringLiteral("/chunks/0"))) == 1;
    };
    // The completion has arrived and something sleeps on uploadClock, which together mean the wait
    // before the next poll.
    const auto polled = [this] {
        return server.exportIDs().size() == 2
            && server.count("POST", server.exportPath(server.exportIDs().last(), QStringLiteral("/complete"))) == 1
            && uploadClock.pendingCount() > 0;
    };
    struct Case {
        const char* name;
        std::function<bool()> reached;
    };
    const Case cases[] = { { "during a chunk", chunkArrived }, { "during a poll wait", polled } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sends a file of its own, film-0.mp4 with 70,000 bytes and then film-1.mp4 with
        // 70,001, so the second transfer does not look like a continuation of the first.
        film.url = dir.file(QStringLiteral("film-%1.mp4").arg(server.exportIDs().size()));
        writeAll(film.url, QByteArray(70'000 + server.exportIDs().size(), 'v'));
        ASSERT_TRUE(made.publish(talk, QStringLiteral("/takes/t.mov"), replacing()));
        // Waits for the step without moving virtual time past it.
        QTimer heartbeat;
        // The loop below sleeps until an event arrives. The timer wakes it every 10 ms, so the
        // condition is tested again even when nothing else happens.
        heartbeat.start(10);
        while (!c.reached())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Checked before cancelling; otherwise the empty list at the end would prove nothing.
        ASSERT_EQ(resumeKeys().size(), 1u) << "the transfer keeps a resume record while it runs";

        made.cancel();
        EXPECT_EQ(made.job()->status, "Avbruten.");
        EXPECT_TRUE(made.job()->failed);
        const QUuid exportID = server.exportIDs().last();
        // The clock may move again from here on, because the step to be interrupted has been
        // reached and the job is cancelled.
        runUntil(uploadClock, [&] { return server.count("DELETE", server.exportPath(exportID)) == 1; });
        runUntil(uploadClock, [&] { return resumeKeys().empty(); });
        EXPECT_EQ(server.exportStatus(exportID)->state, CorvaneExportState::Cancelled);
        // Checked a second time, as the server's answers to the cancellation must not replace the
        // status.
        EXPECT_EQ(made.job()->status, "Avbruten.");
    }
}
