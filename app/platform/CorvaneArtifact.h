#pragma once

#include "app/platform/CorvaneArtifactError.h"
#include "platform/foundation/Result.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmora {

// A local film described for the course platform, inspected once before it is sent: its name,
// content type, size, SHA-256 and, as far as known, its duration and displayed picture size.
struct CorvaneArtifact {
    // The hash reads the film in pieces of this many bytes, one piece in memory at a time.
    static constexpr qint64 hashPieceBytes = 1 << 20;

    QUrl fileURL;
    // The last path component of `fileURL`.
    QString filename;
    // "video/mp4", "video/quicktime" or "video/webm".
    QString contentType;
    // Greater than 0.
    qint64 byteSize = 0;
    // 64 lower-case hexadecimal digits.
    QString sha256;
    // Present only when finite and greater than 0.
    std::optional<double> durationSeconds;
    // As the caller gave them, else as displayed (the track's size with its matrix applied).
    std::optional<qint64> width;
    std::optional<qint64> height;

    // Inspects the film on a worker thread, never on the caller's: the name first (content
    // type), then the file (a regular, readable file of more than 0 bytes), then its SHA-256,
    // then, only when duration, width or height was not given, the container. A given duration
    // that is not finite and above 0 leaves the duration absent without asking the container; a
    // container that cannot be read leaves the missing values absent. Failures: UnreadableFile
    // (not a local file, not a regular readable file), UnsupportedContentType (judged on the
    // name alone, before the file is touched), EmptyFile, FileSystem (the file cannot be
    // examined or read; the system's text). Cancelling the caller does not stop the hash.
    static QCoro::Task<Result<CorvaneArtifact, CorvaneArtifactError>> inspect(QUrl fileURL,
        std::optional<double> durationSeconds = std::nullopt, std::optional<qint64> width = std::nullopt,
        std::optional<qint64> height = std::nullopt);

    // The content type of the name's extension, in any letter case: mp4, mov, webm. Looks only
    // at the name.
    static Result<QString, CorvaneArtifactError> contentTypeFor(const QUrl& fileURL);

    // The SHA-256 of the file at `path`, read in pieces of hashPieceBytes. Blocking: call it off
    // the main thread. A file that cannot be opened or read fails with FileSystem.
    static Result<QString, CorvaneArtifactError> sha256Of(const QString& path);

    // A displayed length as a pixel count: its absolute value rounded to the nearest whole
    // number, halves away from zero (1919.5 gives 1920, -1080 gives 1080); none when it is not a
    // finite number.
    static std::optional<qint64> pixelLength(double displayed);

    friend bool operator==(const CorvaneArtifact&, const CorvaneArtifact&) = default;
};

} // namespace velmora
