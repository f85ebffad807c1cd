#pragma once

#include "app/platform/CorvaneArtifactRequest.h"
#include "app/platform/CorvaneDestinationSelection.h"
#include "app/platform/CorvaneSubtitleLanguage.h"
#include "app/platform/CorvaneSubtitles.h"
#include "platform/foundation/Result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// The body of the export creation call: the workspace, the film, where it goes, and optional
// WebVTT subtitles with their language. It checks nothing itself: the uploader checks its limits
// before the body is made.
struct CorvaneCreateExportRequest {
    QUuid workspaceID;
    CorvaneArtifactRequest artifact;
    CorvaneDestinationSelection destination;
    // Present together, from one CorvaneSubtitles, or absent together.
    std::optional<QString> subtitlesVTT;
    std::optional<CorvaneSubtitleLanguage> subtitlesLanguage;

    // The request for `artifact` and `destination` with `subtitles`' two fields when given.
    static CorvaneCreateExportRequest make(const QUuid& workspaceID, const CorvaneArtifactRequest& artifact,
        const CorvaneDestinationSelection& destination, const std::optional<CorvaneSubtitles>& subtitles);

    // {"workspace_id", "artifact", "destination", and "subtitles_vtt", "subtitles_language" when
    // sent}; absent fields are left out, never null.
    QJsonObject toJson() const;
    // The body bytes: compact JSON with the keys of every object sorted by name, so equal
    // requests give identical bytes (the body and the uploader's fingerprint are the same
    // encoding). Fails only for a duration that is not a finite number.
    Result<QByteArray> encode() const;
    // The three first keys required; the subtitle keys missing or null for absent.
    static Result<CorvaneCreateExportRequest> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneCreateExportRequest&, const CorvaneCreateExportRequest&) = default;
};

} // namespace velmora
