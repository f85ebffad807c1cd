#pragma once

#include "app/publishing/CorvaneTransferUpdate.h"

#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// The ids of what the platform made of a publication.
struct CorvanePublishResult {
    QUuid exportID;
    std::optional<QUuid> lessonID;
    std::optional<QUuid> videoID;
    std::optional<QUuid> assetID;
    std::optional<QString> transcodeJobID;

    friend bool operator==(const CorvanePublishResult&, const CorvanePublishResult&) = default;
};

// One step of a publication as its reader sees it.
struct CorvanePublishProgress {
    // Where the publication stands.
    struct Phase {
        enum class Kind { Preparing, Uploading, Verifying, Processing, Transcoding, Paused, Ready };

        Kind kind = Kind::Preparing;
        // Transcoding: queued, not yet started.
        bool waiting = false;
        // Paused: the platform's reason code and, when it said, the seconds until it goes on.
        QString code;
        std::optional<qint64> retryAfter;
        // Ready: what the platform made.
        std::optional<CorvanePublishResult> result;

        static Phase preparing() { return {}; }
        static Phase of(Kind kind) { return { kind, false, {}, std::nullopt, std::nullopt }; }
        static Phase transcoding(bool waiting)
        {
            return { Kind::Transcoding, waiting, {}, std::nullopt, std::nullopt };
        }
        static Phase paused(const QString& code, std::optional<qint64> retryAfter)
        {
            return { Kind::Paused, false, code, retryAfter, std::nullopt };
        }
        static Phase ready(const CorvanePublishResult& result)
        {
            return { Kind::Ready, false, {}, std::nullopt, result };
        }

        friend bool operator==(const Phase&, const Phase&) = default;
    };

    Phase phase;
    // The uploaded share of the film, 0 to 1.
    double uploadFraction = 0;
    // The platform's transcoding progress, 0 to 100.
    std::optional<double> transcodePercent;
    // Absent only before the platform named the export.
    std::optional<QUuid> exportID;
    // The platform's message; only while paused.
    std::optional<QString> message;

    // The first step of every publication: the film is being inspected.
    static CorvanePublishProgress preparing() { return {}; }
    // The step one answer of the uploader stands for. A pause decides over the state; a
    // transcoding is waiting while its processing status is "waiting".
    static CorvanePublishProgress from(const CorvaneTransferUpdate& update);
    // The last step of a publication that succeeded.
    static CorvanePublishProgress ready(const CorvanePublishResult& result);

    friend bool operator==(const CorvanePublishProgress&, const CorvanePublishProgress&) = default;
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::CorvanePublishProgress)
