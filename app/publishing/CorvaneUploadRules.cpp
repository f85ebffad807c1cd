/*
 * Judges an upload from the data handed in: first the request and the film on disk, later the
 * server's answers against the request they should belong to. A check stops at the first rule that
 * is broken, so the order of the tests decides which error is reported. validateProgressIdentity
 * is meant to come before validateReadyResult, since a result is worth reading only when the
 * answer describes the right export. serverFailure and isExportExpired sort errors instead of
 * finding them, and the uploader builds its final error and its one restart on them.
 */
#include "app/publishing/CorvaneUploadRules.h"

#include "app/platform/CorvaneL10n.h"
#include "app/platform/CorvaneLanguage.h"
#include "app/publishing/CorvaneWebVTT.h"

#include <QFileInfo>

namespace velmora {

namespace {

// Builds the 409 locally, as if the server had refused. The code is also the tail of the text's
// key, so a new code needs a text under "corvane.error." too.
CorvaneClientError mismatch(const QString& code)
{
    return CorvaneClientError::api(
        409, code, CorvaneL10n::t(QStringLiteral("corvane.error.") + code, CorvaneLanguage::current()));
}

// A field that is present but empty counts as absent.
bool hasText(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

} // namespace

std::optional<CorvaneClientError> CorvaneUploadRules::validateRequest(const CorvaneArtifact& artifact,
    const CorvaneDestinationSelection& destination, const std::optional<CorvaneSubtitles>& subtitles)
{
    using Kind = CorvaneDestinationSelection::Kind;
    // Lessons and lesson videos share the film limit. The comparison is strict: an attachment of
    // exactly 1'073'741'824 bytes passes, one byte more is refused.
    const qint64 limit = destination.kind() == Kind::CourseDraftAttachment ? largestAttachment : largestFilm;
    if (artifact.byteSize > limit)
        return CorvaneClientError::fileTooLarge(limit);
    if (destination.kind() == Kind::CourseDraftLesson && destination.title().trimmed().isEmpty())
        return CorvaneClientError::blankLessonTitle();
    if (!subtitles)
        return std::nullopt;
    if (destination.kind() == Kind::CourseDraftAttachment)
        return CorvaneClientError::subtitlesNotAllowed();
    if (destination.autoTranscribe().value_or(false))
        return CorvaneClientError::subtitlesWithAutoTranscribe();
    // Counted in UTF-8 bytes, not in QString's UTF-16 units: 600'000 times "é" is 1'200'000 bytes
    // and refused, though the string's own length is below the limit.
    if (subtitles->vtt.toUtf8().size() > largestSubtitles)
        return CorvaneClientError::subtitlesTooLarge();
    if (const std::optional<QString> problem = CorvaneWebVTT::problem(subtitles->vtt))
        return CorvaneClientError::invalidSubtitles(*problem);
    return std::nullopt;
}

std::optional<CorvaneUploadRules::LocalArtifactProblem> CorvaneUploadRules::validateLocalArtifact(
    const CorvaneArtifact& artifact)
{
    // Tested before the file system, so a name that gives another type is reported as such even
    // when the film is gone as well.
    const auto type = CorvaneArtifact::contentTypeFor(artifact.fileURL);
    if (!type || type.value() != artifact.contentType)
        return LocalArtifactProblem(CorvaneArtifactError::UnsupportedContentType);
    const QFileInfo info(artifact.fileURL.toLocalFile());
    if (!artifact.fileURL.isLocalFile() || !info.exists() || !info.isFile() || !info.isReadable()
        || info.size() != artifact.byteSize)
        return LocalArtifactProblem(CorvaneClientError::localFileChanged());
    return std::nullopt;
}

std::optional<CorvaneClientError> CorvaneUploadRules::validateProgressIdentity(const CorvaneExportProgress& progress,
    const QUuid& workspaceID, const CorvaneDestinationSelection& destination,
    const std::optional<CorvaneSubtitles>& subtitles)
{
    if (progress.workspaceID != workspaceID)
        return mismatch(QStringLiteral("workspace_mismatch"));
    if (!(progress.destination == destination))
        return mismatch(QStringLiteral("destination_mismatch"));
    if (!progress.subtitles)
        return std::nullopt;
    const CorvaneSubtitlesSummary& summary = *progress.subtitles;
    // The server's digest is put in lower case first because the string comparison is
    // case-sensitive. The size is again the UTF-8 size, as in validateRequest.
    if (!subtitles || summary.language != CaseNames<CorvaneSubtitleLanguage>::cases().rawValue(subtitles->language)
        || summary.bytes != subtitles->vtt.toUtf8().size() || summary.sha256.toLower() != subtitles->sha256())
        return mismatch(QStringLiteral("subtitles_mismatch"));
    return std::nullopt;
}

std::optional<CorvaneClientError> CorvaneUploadRules::validateReadyResult(const CorvaneExportProgress& progress)
{
    using Kind = CorvaneDestinationSelection::Kind;
    const CorvaneDestinationSelection& destination = progress.destination;
    const CorvaneExportResult& result = progress.result;
    // Stays false for a kind that none of the cases names, so such an export is not taken as
    // complete.
    bool complete = false;
    switch (destination.kind()) {
    case Kind::CourseDraftLesson:
        complete = result.lessonID && result.videoID && hasText(result.transcodeJobID);
        break;
    case Kind::CourseDraftAttachment:
        // The destination already names its lesson here, so the answer must name the same one. A
        // draft lesson is new, and above any lesson ID will do.
        complete = result.assetID && result.lessonID == destination.lessonID();
        break;
    case Kind::CourseLessonVideo:
        complete = result.lessonID == destination.lessonID() && result.videoID && hasText(result.transcodeJobID);
        break;
    }
    if (complete)
        return std::nullopt;
    return CorvaneClientError::incompleteReadyResult(
        CaseNames<CorvaneDestinationSelection::Kind>::cases().rawValue(destination.kind()));
}

CorvaneClientError CorvaneUploadRules::serverFailure(const CorvaneExportProgress& progress)
{
    const QString language = CorvaneLanguage::current();
    const QString stateName = CaseNames<CorvaneExportState>::cases().rawValue(progress.state);
    const std::optional<CorvaneAPIErrorBody>& body = progress.error;
    // The state's name is the code of last resort: the body's code wins, then its error field.
    // Without a body the export also counts as not retryable.
    QString code = stateName;
    std::optional<QString> message;
    bool retryable = false;
    if (body) {
        if (body->code)
            code = *body->code;
        else if (body->error)
            code = *body->error;
        message = body->displayMessage(language);
        retryable = body->retryable.value_or(false);
    }
    if (!message)
        message = CorvaneL10n::t(QStringLiteral("corvane.error.ended_as"), language, stateName);
    return CorvaneClientError::exportFailed(code, *message, retryable);
}

bool CorvaneUploadRules::isExportExpired(const CorvaneClientError& error)
{
    return error.kind() == CorvaneClientError::Kind::Api
        && (error.status() == 410 || error.code() == QLatin1String("export_expired"));
}

} // namespace velmora
