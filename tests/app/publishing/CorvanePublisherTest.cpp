// ctest-labels: publisher
#include "app/publishing/CorvanePublisher.h"

#include "app/platform/CorvaneHex.h"
#include "platform/clock/VirtualClock.h"

#include "support/Await.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

// The IDs differ in their last digits, so a product, module or lesson passed in the wrong place
// makes a comparison fail instead of slipping through.
const QUuid workspaceID = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
const QUuid productID = QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000a"));
const QUuid moduleID = QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000b"));
const QUuid lessonID = QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000c"));
const QUuid exportID = QUuid::fromString(QStringLiteral("0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b"));

const CorvaneSubtitles subtitles { QStringLiteral("WEBVTT\n\n00:00.000 --> 00:01.000\nHej\n"),
    CorvaneSubtitleLanguage::Sv };

// Stamps the shared exportID on what it makes, which is how the tests can check that a step keeps
// the ID of its update. Fields not set here keep their defaults; a test that needs a status, a
// message or a pause sets it afterwards.
CorvaneTransferUpdate update(CorvaneExportState state, CorvaneExportStage stage, double fraction)
{
    CorvaneTransferUpdate made;
    made.state = state;
    made.stage = stage;
    made.fraction = fraction;
    made.exportID = exportID;
    return made;
}

// An uploader that plays back its updates, then answers; it can hold its answer until its
// clock moves on.
class FakeSender final : public CorvaneExportSender {
public:
    // The arguments of one send, copied so that a test can still compare them after the coroutine
    // has ended.
    struct Call {
        CorvaneArtifact artifact;
        QUuid workspaceID;
        CorvaneDestinationSelection destination;
        std::optional<CorvaneSubtitles> subtitles;
    };

    // Plays the updates in order before its first suspension, so a test that sees the clock
    // waiting knows they have all been handed over. The call is recorded first, so an upload that
    // goes on to fail is counted too.
    QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> send(CorvaneArtifact artifact, QUuid workspace,
        CorvaneDestinationSelection destination, std::optional<CorvaneSubtitles> sent, ProgressHandler onProgress,
        std::stop_token stop) override
    {
        calls.push_back({ artifact, workspace, destination, sent });
        stopToken = stop;
        for (const CorvaneTransferUpdate& each : updates)
            onProgress(each);
        // The hour passes on the virtual clock, so nothing really waits: the coroutine stays
        // suspended until a test moves the clock.
        if (holds) {
            auto holding = clock.sleep(std::chrono::hours(1));
            co_await std::move(holding);
            // A stop requested during the hold ends the upload as cancelled, before the extra
            // update is played and without using the prepared answer.
            if (stop.stop_requested())
                co_return CorvaneError(CorvaneClientError::cancelled()).failure();
            // Heard only if the publication still listens.
            onProgress(update(CorvaneExportState::Verifying, CorvaneExportStage::Verify, 1));
        }
        co_return answer;
    }

    // Counts the request even when nothing is being uploaded, then gives whatever answer the test
    // prepared.
    QCoro::Task<CorvaneOutcome<std::optional<CorvaneExportProgress>>> cancel() override
    {
        ++cancels;
        co_return cancelAnswer;
    }

    std::vector<CorvaneTransferUpdate> updates;
    // Failure is the default, so a test that wants a successful publication must set an answer.
    // The table of failing requests relies on this for its offline case.
    CorvaneOutcome<CorvaneExportProgress> answer = CorvaneError(CorvaneClientError::offline()).failure();
    // By default a success that holds nothing, which is distinct both from a failure and from a
    // success that holds a cancelled export.
    CorvaneOutcome<std::optional<CorvaneExportProgress>> cancelAnswer = std::optional<CorvaneExportProgress>();
    bool holds = false;
    VirtualClock clock;
    std::vector<Call> calls;
    // Kept from the latest send so that a test can see a stop request from outside the coroutine.
    std::stop_token stopToken;
    int cancels = 0;
};

// What a reader of one stream heard.
struct Heard {
    std::vector<CorvanePublishProgress> steps;
    // Two levels: the outer one is empty until the stream finishes, and the inner one is empty
    // when it finished without an error. A success is therefore a set outer value holding nullopt.
    std::optional<std::optional<CorvaneError>> end;
};

// Call this before the event loop runs again, or early steps may be missed. The handlers keep a
// reference to heard, so it must outlive the stream. The cast is needed because the progress
// signal belongs to the derived stream, while finished is on the base.
void listen(CorvanePublishStream& stream, Heard& heard)
{
    auto* progress = dynamic_cast<CorvanePublishProgressStream*>(&stream);
    ASSERT_NE(progress, nullptr);
    QObject::connect(progress, &CorvanePublishProgressStream::progressed,
        [&heard](const CorvanePublishProgress& step) { heard.steps.push_back(step); });
    QObject::connect(&stream, &CorvanePublishStream::finished,
        [&heard](const std::optional<CorvaneError>& error) { heard.end = error; });
}

// Runs the event loop until the condition holds. It sets no time limit, so wait for something that
// is bound to happen.
void runUntil(const std::function<bool()>& done)
{
    // WaitForMoreEvents blocks until an event arrives. The 10 ms timer supplies one, so the
    // condition is checked again even if it came true without a further event.
    QTimer heartbeat;
    heartbeat.start(10);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Gives nullopt both for no error and for an error that is not a client error, so a table row
// about a film error can expect nullopt here.
std::optional<CorvaneClientError::Kind> kindOf(const std::optional<CorvaneError>& error)
{
    return error && error->client() ? std::optional(error->client()->kind()) : std::nullopt;
}

class CorvanePublisherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        filmPath = dir.file(QStringLiteral("film.mp4"));
        // The bytes are not a real video. The duration and dimensions come from the request
        // instead, while the size and hash can be checked against these 70,000 bytes.
        writeAll(filmPath, QByteArray(70'000, 'v'));
    }

    CorvanePublishRequest request(const CorvanePublishDestination& destination,
        const std::optional<CorvaneSubtitles>& sent = std::nullopt, bool autoTranscribe = false) const
    {
        return CorvanePublisher::request(filmPath, workspaceID, destination, 3.5, 640, 360, sent, autoTranscribe);
    }

    // Publishes and waits for the end, whether success or failure. The stream is declared after
    // heard and so is destroyed first, which keeps the handlers' reference valid.
    Heard publish(const CorvanePublishRequest& made)
    {
        Heard heard;
        const auto stream = publisher.publish(made);
        listen(*stream, heard);
        runUntil([&] { return heard.end.has_value(); });
        return heard;
    }

    TempDir dir;
    QString filmPath;
    // The publisher owns the sender; this pointer is for setting it up and inspecting it. It must
    // be declared before the publisher, whose initializer reads it.
    FakeSender* sender = new FakeSender;
    CorvanePublisher publisher { std::unique_ptr<CorvaneExportSender>(sender) };
};

} // namespace

TEST_F(CorvanePublisherTest, aPublicationReportsPreparingThenEveryUpdateThenOneReadyStep)
{
    // Three updates, so five steps are expected: one for preparing, one for each update, and a
    // ready step made from the final answer.
    sender->updates = { update(CorvaneExportState::AwaitingUpload, CorvaneExportStage::Upload, 0),
        update(CorvaneExportState::Uploading, CorvaneExportStage::Upload, 1),
        update(CorvaneExportState::Processing, CorvaneExportStage::Finalize, 1) };
    CorvaneExportProgress done { .destination
        = CorvaneDestinationSelection::courseLessonVideo(productID, moduleID, lessonID, false) };
    done.exportID = exportID;
    done.state = CorvaneExportState::Ready;
    done.result.lessonID = lessonID;
    done.result.videoID = QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000d"));
    done.result.transcodeJobID = QStringLiteral("job-7");
    sender->answer = done;

    const Heard heard = publish(request(CorvanePublishDestination::replaceLessonVideo(productID, moduleID, lessonID)));

    ASSERT_TRUE(heard.end);
    // No error inside a finished end means success.
    EXPECT_EQ(*heard.end, std::nullopt);
    ASSERT_EQ(heard.steps.size(), 5u);
    EXPECT_EQ(heard.steps.front(), CorvanePublishProgress::preparing());
    EXPECT_EQ(heard.steps[1].phase.kind, CorvanePublishProgress::Phase::Kind::Uploading);
    EXPECT_EQ(heard.steps[2].uploadFraction, 1.0);
    EXPECT_EQ(heard.steps[3].phase.kind, CorvanePublishProgress::Phase::Kind::Processing);
    const CorvanePublishProgress& last = heard.steps.back();
    EXPECT_EQ(last.phase,
        CorvanePublishProgress::Phase::ready(
            { exportID, lessonID, done.result.videoID, std::nullopt, QStringLiteral("job-7") }));
    EXPECT_EQ(last.uploadFraction, 1.0);
    EXPECT_EQ(last.exportID, exportID);

    // The film went to the uploader as inspected, with the destination as it is sent.
    ASSERT_EQ(sender->calls.size(), 1u);
    const FakeSender::Call& call = sender->calls.front();
    EXPECT_EQ(call.artifact.byteSize, 70'000);
    // Hashing the same bytes again shows that the digest describes the file's content.
    EXPECT_EQ(call.artifact.sha256, CorvaneHex::sha256(QByteArray(70'000, 'v')));
    EXPECT_EQ(call.artifact.durationSeconds, 3.5);
    EXPECT_EQ(call.artifact.width, 640);
    EXPECT_EQ(call.workspaceID, workspaceID);
    // With no subtitles and no transcription asked for, the flag is sent as an explicit false, not
    // left out.
    EXPECT_EQ(call.destination, CorvaneDestinationSelection::courseLessonVideo(productID, moduleID, lessonID, false));
}

TEST_F(CorvanePublisherTest, whatCannotBeSentEndsTheStreamEarly)
{
    struct Case {
        const char* name;
        CorvanePublishRequest request;
        // Steps heard before the end.
        size_t steps;
        std::optional<CorvaneClientError::Kind> clientError;
        std::optional<CorvaneArtifactError> filmError;
    };
    const auto lesson = CorvanePublishDestination::newDraftLesson(productID, moduleID, QStringLiteral("Intro"));
    // Each bad request is a copy of a valid one with another path, so the path alone explains the
    // refusal.
    CorvanePublishRequest missing = request(lesson);
    missing.filePath = dir.file(QStringLiteral("gone.mp4"));
    // Named like a film, so that its type is not what gets it refused.
    CorvanePublishRequest folder = request(lesson);
    folder.filePath = dir.file(QStringLiteral("folder.mp4"));
    ASSERT_TRUE(QDir().mkpath(folder.filePath));
    CorvanePublishRequest unsupported = request(lesson);
    unsupported.filePath = dir.file(QStringLiteral("film.avi"));
    writeAll(unsupported.filePath, "avi");
    // The step count shows where each request stops. Subtitles combined with transcription are
    // refused before preparing, giving 0 steps. Film errors come after preparing, giving 1. The
    // offline upload also gives 1, since the sender has no updates to play.
    const Case cases[] = {
        { "subtitles with the platform's transcription", request(lesson, subtitles, true), 0,
            CorvaneClientError::Kind::SubtitlesWithAutoTranscribe, std::nullopt },
        { "a film that is gone", missing, 1, std::nullopt, CorvaneArtifactError::FileSystem },
        { "a folder in place of the film", folder, 1, std::nullopt, CorvaneArtifactError::UnreadableFile },
        { "a film of another type", unsupported, 1, std::nullopt, CorvaneArtifactError::UnsupportedContentType },
        { "an upload that fails", request(lesson), 1, CorvaneClientError::Kind::Offline, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one sender whose calls add up, so each case looks at the difference.
        const size_t callsBefore = sender->calls.size();
        const Heard heard = publish(c.request);
        ASSERT_TRUE(heard.end);
        ASSERT_TRUE(heard.end->has_value());
        EXPECT_EQ(heard.steps.size(), c.steps);
        // The first case hears no steps, and front() on an empty vector is undefined.
        if (!heard.steps.empty()) {
            EXPECT_EQ(heard.steps.front(), CorvanePublishProgress::preparing());
        }
        EXPECT_EQ(kindOf(*heard.end), c.clientError);
        EXPECT_EQ((*heard.end)->artifactError(), c.filmError);
        EXPECT_FALSE((*heard.end)->description().isEmpty());
        // Only the offline case gets as far as the uploader; the others must be refused without a
        // call to it.
        EXPECT_EQ(sender->calls.size() - callsBefore, c.clientError == CorvaneClientError::Kind::Offline ? 1u : 0u);
    }
}

TEST(CorvanePublishDestinationTest, transcriptionIsSentOnlyWithoutSubtitles)
{
    using Selection = CorvaneDestinationSelection;
    const auto lesson = CorvanePublishDestination::newDraftLesson(productID, moduleID, QStringLiteral("Intro"));
    const auto video = CorvanePublishDestination::replaceLessonVideo(productID, moduleID, lessonID);
    const auto attachment
        = CorvanePublishDestination::draftLessonAttachment(productID, moduleID, lessonID, QStringLiteral("Slides"));
    struct Case {
        CorvanePublishDestination destination;
        bool autoTranscribe;
        bool hasSubtitles;
        Selection expected;
    };
    // Without subtitles the flag goes out as given, true or false. With subtitles it becomes
    // nullopt, even when transcription was asked for, as in the second video row. An attachment's
    // selection takes no flag, so asking for transcription changes nothing there.
    const Case cases[] = {
        { lesson, true, false, Selection::courseDraftLesson(productID, moduleID, QStringLiteral("Intro"), true) },
        { lesson, false, false, Selection::courseDraftLesson(productID, moduleID, QStringLiteral("Intro"), false) },
        { lesson, false, true,
            Selection::courseDraftLesson(productID, moduleID, QStringLiteral("Intro"), std::nullopt) },
        { video, true, false, Selection::courseLessonVideo(productID, moduleID, lessonID, true) },
        { video, true, true, Selection::courseLessonVideo(productID, moduleID, lessonID, std::nullopt) },
        { attachment, true, false,
            Selection::courseDraftAttachment(productID, moduleID, lessonID, QStringLiteral("Slides")) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.destination.selection(c.autoTranscribe, c.hasSubtitles), c.expected);
}

TEST(CorvanePublishProgressTest, anUpdateBecomesAStepByItsStateUnlessItIsPaused)
{
    using Phase = CorvanePublishProgress::Phase;
    using State = CorvaneExportState;
    using Stage = CorvaneExportStage;
    // Sets a message on an update that is not paused, so the loop can check that the step drops
    // it.
    const auto processing = [](Stage stage, const QString& status) {
        CorvaneTransferUpdate made = update(State::Processing, stage, 1);
        made.processingStatus = status;
        made.message = QStringLiteral("Nearly there.");
        return made;
    };
    // Its state alone would give the verifying phase; the expected result is a pause with code
    // finalizer_busy and 30, so the pause takes precedence over the state.
    CorvaneTransferUpdate paused = update(State::Verifying, Stage::Verify, 1);
    paused.pausedCode = QStringLiteral("finalizer_busy");
    paused.retryAfter = 30;
    paused.message = QStringLiteral("The lesson is being edited.");
    struct Case {
        CorvaneTransferUpdate update;
        Phase expected;
    };
    // The waiting status counts in the transcode stage but not in finalize, where the step is
    // plain processing. Ready and Failed updates also become processing: a publication's ready
    // step comes from the uploader's final answer, and a failure arrives as the end of the stream.
    const Case cases[] = {
        { update(State::AwaitingUpload, Stage::Upload, 0), Phase::of(Phase::Kind::Uploading) },
        { update(State::Uploading, Stage::Upload, 0.5), Phase::of(Phase::Kind::Uploading) },
        { update(State::Verifying, Stage::Verify, 1), Phase::of(Phase::Kind::Verifying) },
        { processing(Stage::Transcode, QStringLiteral("waiting")), Phase::transcoding(true) },
        { processing(Stage::Transcode, QStringLiteral("running")), Phase::transcoding(false) },
        { processing(Stage::Finalize, QStringLiteral("waiting")), Phase::of(Phase::Kind::Processing) },
        { update(State::Ready, Stage::Complete, 1), Phase::of(Phase::Kind::Processing) },
        { update(State::Failed, Stage::Finalize, 1), Phase::of(Phase::Kind::Processing) },
        { paused, Phase::paused(QStringLiteral("finalizer_busy"), 30) },
    };
    for (const Case& c : cases) {
        const CorvanePublishProgress step = CorvanePublishProgress::from(c.update);
        EXPECT_EQ(step.phase, c.expected) << int(c.update.state);
        EXPECT_EQ(step.uploadFraction, c.update.fraction);
        EXPECT_EQ(step.exportID, exportID);
        // Only a pause carries the platform's message.
        EXPECT_EQ(step.message, c.expected.kind == Phase::Kind::Paused ? c.update.message : std::optional<QString>());
    }
    // The percentage travels beside the phase, separate from the upload fraction, which is already
    // 1 here.
    CorvaneTransferUpdate transcoding = processing(Stage::Transcode, QStringLiteral("running"));
    transcoding.transcodePercent = 62.5;
    EXPECT_EQ(CorvanePublishProgress::from(transcoding).transcodePercent, 62.5);
}

TEST_F(CorvanePublisherTest, aDroppedStreamStopsTheUploadAndHearsNothingMore)
{
    sender->updates = { update(CorvaneExportState::Uploading, CorvaneExportStage::Upload, 0.5) };
    sender->holds = true;
    Heard heard;
    auto stream
        = publisher.publish(request(CorvanePublishDestination::replaceLessonVideo(productID, moduleID, lessonID)));
    listen(*stream, heard);
    // Two steps are preparing and the update at 0.5. The pending sleep shows that the upload is
    // suspended, so the stream is dropped while it is still under way.
    runUntil([&] { return heard.steps.size() == 2 && sender->clock.pendingCount() > 0; });
    EXPECT_FALSE(sender->stopToken.stop_requested());

    stream.reset();
    EXPECT_TRUE(sender->stopToken.stop_requested()) << "the upload is told to stop";
    // Wakes the held upload, which sees the stop and ends as cancelled. Handling posted events
    // afterwards gives a late step or end the chance to show up before the checks.
    sender->clock.runNext();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.steps.size(), 2u);
    // Dropping the stream is silent: not even the cancellation is reported as an end.
    EXPECT_FALSE(heard.end);
}

TEST_F(CorvanePublisherTest, cancelSaysWhetherThePlatformConfirmed)
{
    // The sender's default answer is a success holding nothing, which counts as not confirmed.
    EXPECT_FALSE(await(publisher.cancel())) << "nothing ran";
    CorvaneExportProgress cancelled { .destination
        = CorvaneDestinationSelection::courseLessonVideo(productID, moduleID, lessonID, std::nullopt) };
    cancelled.state = CorvaneExportState::Cancelled;
    sender->cancelAnswer = std::optional(cancelled);
    EXPECT_TRUE(await(publisher.cancel()));
    // A failed cancel request gives false as well, so the caller cannot tell it from having had
    // nothing to cancel.
    sender->cancelAnswer = CorvaneError(CorvaneClientError::offline()).failure();
    EXPECT_FALSE(await(publisher.cancel()));
    // All three requests reached the sender, including the one made when nothing was running.
    EXPECT_EQ(sender->cancels, 3);
}
