// ctest-labels: upload-rules
#include "app/publishing/CorvaneUploadRules.h"
#include "app/platform/CorvaneL10n.h"
#include "app/platform/CorvaneLanguage.h"

#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::TempDir;
using velmora::test::writeAll;

namespace {

using Kind = CorvaneClientError::Kind;

const QUuid product = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid module = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));
const QUuid lesson = QUuid::fromString(QStringLiteral("33333333-3333-4333-8333-333333333333"));
const QUuid workspace = QUuid::fromString(QStringLiteral("44444444-4444-4444-8444-444444444444"));

// An absent transcription choice is not the same as false: the identity check below treats the two
// as different destinations.
CorvaneDestinationSelection draftLesson(
    const QString& title = QStringLiteral("Intro"), std::optional<bool> transcribe = std::nullopt)
{
    return CorvaneDestinationSelection::courseDraftLesson(product, module, title, transcribe);
}

CorvaneDestinationSelection attachment()
{
    return CorvaneDestinationSelection::courseDraftAttachment(product, module, lesson, std::nullopt);
}

CorvaneDestinationSelection lessonVideo(std::optional<bool> transcribe = std::nullopt)
{
    return CorvaneDestinationSelection::courseLessonVideo(product, module, lesson, transcribe);
}

// The size is only stated, with no file behind the path, so the limits of 1 and 2 GiB can be tried
// without writing such films.
CorvaneArtifact film(qint64 size)
{
    CorvaneArtifact artifact;
    artifact.fileURL = QUrl::fromLocalFile(QStringLiteral("/films/take.mp4"));
    artifact.contentType = QStringLiteral("video/mp4");
    artifact.byteSize = size;
    return artifact;
}

CorvaneSubtitles subtitles(const QString& vtt = QStringLiteral("WEBVTT\n\n00:01.000 --> 00:02.000\nHej\n"))
{
    return CorvaneSubtitles { vtt, CorvaneSubtitleLanguage::Sv };
}

// Valid WebVTT of exactly `bytes` UTF-8 bytes: one cue whose text is padded.
QString vttOfSize(qsizetype bytes)
{
    // The head is 32 characters, all ASCII, so characters and bytes agree: for 1,048,576 bytes the
    // cue text is 1,048,544 letters. The size asked for must be above 32, or no text is left for
    // the cue.
    const QString head = QStringLiteral("WEBVTT\n\n00:01.000 --> 00:02.000\n");
    return head + QString(bytes - head.size(), QLatin1Char('a'));
}

std::optional<Kind> kindOf(const std::optional<CorvaneClientError>& error)
{
    if (!error)
        return std::nullopt;
    return error->kind();
}

// Fills in only the workspace and the destination; the tests add the one part they are about.
CorvaneExportProgress progressFor(const CorvaneDestinationSelection& destination)
{
    return CorvaneExportProgress { .workspaceID = workspace, .destination = destination };
}

} // namespace

// The limits are inclusive: exactly 2 GiB for a lesson film, 1 GiB for an attachment and 1 MiB of
// subtitles pass, and one byte more fails. Where two rules are broken the order decides: too large
// a film with an empty title is reported as too large. Subtitles clash with transcription only
// when it is switched on, not when it is off or absent.
TEST(CorvaneUploadRules, checksSizesTitleAndSubtitlesInOrder)
{
    const struct {
        const char* name;
        // Needs 64 bits: 2 GiB is 2,147,483,648, one more than a signed 32-bit integer can hold.
        qint64 size;
        CorvaneDestinationSelection destination;
        std::optional<CorvaneSubtitles> subtitles;
        std::optional<Kind> kind;
    } cases[] = {
        { "2 GiB draft lesson", CorvaneUploadRules::largestFilm, draftLesson(), std::nullopt, std::nullopt },
        { "2 GiB lesson video", CorvaneUploadRules::largestFilm, lessonVideo(), std::nullopt, std::nullopt },
        { "2 GiB + 1 draft lesson", CorvaneUploadRules::largestFilm + 1, draftLesson(), std::nullopt,
            Kind::FileTooLarge },
        { "2 GiB + 1 lesson video", CorvaneUploadRules::largestFilm + 1, lessonVideo(), std::nullopt,
            Kind::FileTooLarge },
        { "1 GiB attachment", CorvaneUploadRules::largestAttachment, attachment(), std::nullopt, std::nullopt },
        { "1 GiB + 1 attachment", CorvaneUploadRules::largestAttachment + 1, attachment(), std::nullopt,
            Kind::FileTooLarge },
        { "size before title", CorvaneUploadRules::largestFilm + 1, draftLesson(QString()), std::nullopt,
            Kind::FileTooLarge },
        { "blank title", 10, draftLesson(QStringLiteral(" \n\t\r\n ")), std::nullopt, Kind::BlankLessonTitle },
        { "subtitles with an attachment", 10, attachment(), subtitles(), Kind::SubtitlesNotAllowed },
        { "subtitles and transcription", 10, lessonVideo(true), subtitles(), Kind::SubtitlesWithAutoTranscribe },
        { "subtitles, transcription off", 10, draftLesson(QStringLiteral("Intro"), false), subtitles(), std::nullopt },
        { "subtitles, transcription absent", 10, lessonVideo(), subtitles(), std::nullopt },
        { "1 MiB of subtitles", 10, lessonVideo(), subtitles(vttOfSize(CorvaneUploadRules::largestSubtitles)),
            std::nullopt },
        { "1 MiB + 1 of subtitles", 10, lessonVideo(), subtitles(vttOfSize(CorvaneUploadRules::largestSubtitles + 1)),
            Kind::SubtitlesTooLarge },
        { "invalid WebVTT", 10, lessonVideo(), subtitles(QStringLiteral("WEBVTT\n")), Kind::InvalidSubtitles },
    };
    for (const auto& c : cases) {
        const std::optional<CorvaneClientError> error
            = CorvaneUploadRules::validateRequest(film(c.size), c.destination, c.subtitles);
        EXPECT_EQ(kindOf(error), c.kind) << c.name;
        if (c.kind == Kind::FileTooLarge) {
            // The error carries the limit that applies to the destination and not the size of the
            // film, so a message can name what is allowed.
            EXPECT_EQ(error->number(),
                c.destination.kind() == CorvaneDestinationSelection::Kind::CourseDraftAttachment
                    ? CorvaneUploadRules::largestAttachment
                    : CorvaneUploadRules::largestFilm)
                << c.name;
        }
    }
    // The kind alone says that the subtitles are invalid; the text adds the reason, here a header
    // with no cue after it.
    const std::optional<CorvaneClientError> invalid
        = CorvaneUploadRules::validateRequest(film(10), lessonVideo(), subtitles(QStringLiteral("WEBVTT\n")));
    EXPECT_EQ(invalid->text(), QStringLiteral("subtitles contain no cue"));
}

TEST(CorvaneUploadRules, findsAFilmThatChangedSinceItWasInspected)
{
    TempDir dir;
    // The upper-case extension has to be accepted as QuickTime, or the first check below would
    // fail.
    const QString path = dir.file(QStringLiteral("Take.MOV"));
    writeAll(path, QByteArray(100, 'x'));
    CorvaneArtifact artifact;
    artifact.fileURL = QUrl::fromLocalFile(path);
    artifact.contentType = QStringLiteral("video/quicktime");
    artifact.byteSize = 100;
    EXPECT_FALSE(CorvaneUploadRules::validateLocalArtifact(artifact).has_value());

    using Problem = CorvaneUploadRules::LocalArtifactProblem;
    // The file is the same; only the recorded type disagrees with its extension. That is reported
    // as a type problem and not as a changed file.
    CorvaneArtifact otherType = artifact;
    otherType.contentType = QStringLiteral("video/mp4");
    EXPECT_EQ(
        CorvaneUploadRules::validateLocalArtifact(otherType), Problem(CorvaneArtifactError::UnsupportedContentType));

    // One byte fewer than the recorded 100 is enough to count as changed.
    writeAll(path, QByteArray(99, 'x'));
    EXPECT_EQ(CorvaneUploadRules::validateLocalArtifact(artifact), Problem(CorvaneClientError::localFileChanged()));
    // Restores the recorded size first, so that the lost read permission is the only thing left to
    // object to.
    writeAll(path, QByteArray(100, 'x'));
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    // Root reads every file; the unreadable case then has nothing to show.
    if (!QFileInfo(path).isReadable()) {
        EXPECT_EQ(CorvaneUploadRules::validateLocalArtifact(artifact), Problem(CorvaneClientError::localFileChanged()));
    }
    // A file that is gone gives the same error as one that is shorter or unreadable.
    QFile::remove(path);
    EXPECT_EQ(CorvaneUploadRules::validateLocalArtifact(artifact), Problem(CorvaneClientError::localFileChanged()));
}

TEST(CorvaneUploadRules, refusesAnswersAboutAnotherExport)
{
    const CorvaneSubtitles sent = subtitles();
    // The size is counted in UTF-8 bytes, as the summary states it, and not in QString characters;
    // the two differ as soon as the subtitles hold a non-ASCII letter.
    const CorvaneSubtitlesSummary matching { QStringLiteral("sv"), sent.vtt.toUtf8().size(), sent.sha256() };
    const auto with = [&](CorvaneSubtitlesSummary summary) {
        CorvaneExportProgress progress = progressFor(lessonVideo());
        progress.subtitles = summary;
        return progress;
    };
    // Has no subtitle summary, which is acceptable by itself, so the workspace is the only
    // difference.
    CorvaneExportProgress otherWorkspace = progressFor(lessonVideo());
    otherWorkspace.workspaceID = QUuid::createUuid();
    CorvaneSubtitlesSummary upper = matching;
    upper.sha256 = upper.sha256.toUpper();
    CorvaneSubtitlesSummary english = matching;
    english.language = QStringLiteral("en");
    CorvaneSubtitlesSummary longer = matching;
    longer.bytes += 1;
    CorvaneSubtitlesSummary otherHash = matching;
    otherHash.sha256 = QString(64, QLatin1Char('0'));

    const struct {
        const char* name;
        CorvaneExportProgress progress;
        std::optional<CorvaneSubtitles> subtitles;
        // Empty where the answer must be accepted; otherwise the code of the expected error, from
        // which its text key is built too.
        QString code;
    } cases[] = {
        { "same export", with(matching), sent, QString() },
        { "no summary, subtitles sent", progressFor(lessonVideo()), sent, QString() },
        { "upper-case hash", with(upper), sent, QString() },
        { "other workspace", otherWorkspace, sent, QStringLiteral("workspace_mismatch") },
        { "transcription differs", progressFor(lessonVideo(false)), sent, QStringLiteral("destination_mismatch") },
        { "summary, none sent", with(matching), std::nullopt, QStringLiteral("subtitles_mismatch") },
        { "other language", with(english), sent, QStringLiteral("subtitles_mismatch") },
        { "other size", with(longer), sent, QStringLiteral("subtitles_mismatch") },
        { "other hash", with(otherHash), sent, QStringLiteral("subtitles_mismatch") },
    };
    // Sent and answered subtitles are compared by language, size and hash, with the hash in either
    // case of letters. An answer without a summary passes, but a summary for subtitles that were
    // not sent does not. Transcription false does not match a request that left it out.
    for (const auto& c : cases) {
        const std::optional<CorvaneClientError> error
            = CorvaneUploadRules::validateProgressIdentity(c.progress, workspace, lessonVideo(), c.subtitles);
        if (c.code.isEmpty()) {
            EXPECT_EQ(error, std::nullopt) << c.name;
            continue;
        }
        ASSERT_TRUE(error.has_value()) << c.name;
        // A mismatch is found on this side but takes the form of a 409 API error. Its text comes
        // from the code: workspace_mismatch is looked up as corvane.error.workspace_mismatch.
        EXPECT_EQ(*error,
            CorvaneClientError::api(
                409, c.code, CorvaneL10n::t(QStringLiteral("corvane.error.") + c.code, CorvaneLanguage::current())))
            << c.name;
    }
}

// What a ready result must hold depends on the destination. A new draft lesson needs a lesson, a
// video and a job, and its lesson ID may be any. An attachment needs its asset and the very lesson
// that was asked for, but neither video nor job. A lesson video needs that lesson, a video and a
// job.
TEST(CorvaneUploadRules, requiresAReadyResultToSayWhereItLies)
{
    const QUuid some = QUuid::createUuid();
    const auto ready = [](const CorvaneDestinationSelection& destination, CorvaneExportResult result) {
        CorvaneExportProgress progress = progressFor(destination);
        progress.state = CorvaneExportState::Ready;
        progress.result = result;
        return progress;
    };
    const std::optional<QString> job = QStringLiteral("job-1");
    const struct {
        const char* name;
        CorvaneExportProgress progress;
        // Names the destination kind that the error must carry; empty where the result is
        // complete. A job ID that is present but empty counts as absent.
        QString missingKind;
    } cases[] = {
        { "draft lesson complete", ready(draftLesson(), { .lessonID = some, .videoID = some, .transcodeJobID = job }),
            QString() },
        { "draft lesson, empty job",
            ready(draftLesson(), { .lessonID = some, .videoID = some, .transcodeJobID = QString() }),
            QStringLiteral("course_draft_lesson") },
        { "attachment without video", ready(attachment(), { .assetID = some, .lessonID = lesson }), QString() },
        { "attachment of another lesson", ready(attachment(), { .assetID = some, .lessonID = some }),
            QStringLiteral("course_draft_attachment") },
        { "lesson video complete", ready(lessonVideo(), { .lessonID = lesson, .videoID = some, .transcodeJobID = job }),
            QString() },
        { "lesson video, empty job",
            ready(lessonVideo(), { .lessonID = lesson, .videoID = some, .transcodeJobID = QString() }),
            QStringLiteral("course_lesson_video") },
        { "lesson video without video", ready(lessonVideo(), { .lessonID = lesson, .transcodeJobID = job }),
            QStringLiteral("course_lesson_video") },
    };
    for (const auto& c : cases) {
        const std::optional<CorvaneClientError> error = CorvaneUploadRules::validateReadyResult(c.progress);
        if (c.missingKind.isEmpty()) {
            EXPECT_EQ(error, std::nullopt) << c.name;
        } else {
            EXPECT_EQ(error, CorvaneClientError::incompleteReadyResult(c.missingKind)) << c.name;
        }
    }
}

TEST(CorvaneUploadRules, turnsAFailedExportIntoItsError)
{
    const QString language = CorvaneLanguage::current();
    CorvaneExportProgress failed = progressFor(lessonVideo());
    failed.state = CorvaneExportState::Failed;
    // Without an error body the state's own name, failed, becomes the code, the text is made from
    // a general message, and the failure is not retryable.
    EXPECT_EQ(CorvaneUploadRules::serverFailure(failed),
        CorvaneClientError::exportFailed(QStringLiteral("failed"),
            CorvaneL10n::t(QStringLiteral("corvane.error.ended_as"), language, QStringLiteral("failed")), false));

    CorvaneAPIErrorBody body;
    body.error = QStringLiteral("transcode_failed");
    body.message = QStringLiteral("  Bad film  ");
    body.retryable = true;
    failed.error = body;
    const CorvaneClientError withBody = CorvaneUploadRules::serverFailure(failed);
    EXPECT_EQ(withBody.code(), QStringLiteral("transcode_failed"));
    // The spaces around the message are left to displayMessage(), so the error must carry whatever
    // that gives for the current language.
    EXPECT_EQ(withBody.message(), body.displayMessage(language).value());
    EXPECT_TRUE(withBody.retryable());
}

// Either sign is enough for an API error: status 410 with another code, or the code export_expired
// with status 404. Other kinds do not count, even the busy error that carries both, since expiry
// makes the uploader start a new export.
TEST(CorvaneUploadRules, recognisesOnlyApiErrorsOfAnExpiredExport)
{
    const struct {
        CorvaneClientError error;
        bool expired;
    } cases[] = {
        { CorvaneClientError::api(410, QStringLiteral("gone"), QString()), true },
        { CorvaneClientError::api(404, QStringLiteral("export_expired"), QString()), true },
        { CorvaneClientError::api(404, QStringLiteral("not_found"), QString()), false },
        { CorvaneClientError::serverBusy(410, QStringLiteral("export_expired"), QString(), 1), false },
        { CorvaneClientError::exportFailed(QStringLiteral("export_expired"), QString(), false), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CorvaneUploadRules::isExportExpired(c.error), c.expired) << c.error.code().toStdString();
}
