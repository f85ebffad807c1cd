#pragma once

#include "app/platform/CorvaneArtifact.h"
#include "app/platform/CorvaneArtifactError.h"
#include "app/platform/CorvaneClientError.h"
#include "app/platform/CorvaneDestinationSelection.h"
#include "app/platform/CorvaneExportProgress.h"
#include "app/platform/CorvaneSubtitles.h"

#include <QUuid>

#include <optional>
#include <variant>

namespace velmora {

// The rules that decide whether an upload may go on: before anything is sent, and on every
// answer of the server the uploader acts on. None sends, waits or keeps state; each answers none
// when the rule holds, else the error to end the upload with.
class CorvaneUploadRules {
public:
    CorvaneUploadRules() = delete;

    static constexpr qint64 largestFilm = 2'147'483'648;
    static constexpr qint64 largestAttachment = 1'073'741'824;
    static constexpr qint64 largestSubtitles = 1'048'576;

    // Size limit of the destination, the lesson title, then the subtitles: allowed with this
    // destination, not with the platform's own transcription, at most 1 MiB, valid WebVTT.
    static std::optional<CorvaneClientError> validateRequest(const CorvaneArtifact& artifact,
        const CorvaneDestinationSelection& destination, const std::optional<CorvaneSubtitles>& subtitles);

    using LocalArtifactProblem = std::variant<CorvaneArtifactError, CorvaneClientError>;
    // The film's type still follows from its name, and it is still there, readable and of the
    // size it had when it was inspected (else localFileChanged). Reads the file system now.
    static std::optional<LocalArtifactProblem> validateLocalArtifact(const CorvaneArtifact& artifact);

    // An answer about another export than the request's: api 409 with "workspace_mismatch",
    // "destination_mismatch" or "subtitles_mismatch".
    static std::optional<CorvaneClientError> validateProgressIdentity(const CorvaneExportProgress& progress,
        const QUuid& workspaceID, const CorvaneDestinationSelection& destination,
        const std::optional<CorvaneSubtitles>& subtitles);

    // A ready answer must say where its result lies (incompleteReadyResult with the kind else).
    static std::optional<CorvaneClientError> validateReadyResult(const CorvaneExportProgress& progress);

    // The error that a failed export ends the upload with.
    static CorvaneClientError serverFailure(const CorvaneExportProgress& progress);

    // An api error with status 410 or code "export_expired".
    static bool isExportExpired(const CorvaneClientError& error);
};

} // namespace velmora
