/*
 * Turns a local video file into a record of its content type, size, SHA-256 and, where known,
 * duration and picture size. inspect() hands the work to a pool thread, because hashing reads the
 * whole file. inspectNow() checks the cheap conditions first, so only a regular, readable,
 * non-empty file with a supported extension is hashed and probed. The first check that fails ends
 * the inspection, while a missing duration or picture size merely stays absent.
 */
#include "app/platform/CorvaneArtifact.h"

#include "app/platform/CorvaneHex.h"
#include "app/platform/CorvaneLanguage.h"
#include "platform/media/MediaProbe.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <sodium.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

using Inspected = Result<CorvaneArtifact, CorvaneArtifactError>;

CorvaneArtifactFailure failure(CorvaneArtifactError kind, const QString& path)
{
    return { kind, describe(kind, CorvaneLanguage::current()), path };
}

// The system's own error, its text unchanged.
CorvaneArtifactFailure systemFailure(const QString& text, const QString& path)
{
    return { CorvaneArtifactError::FileSystem, text, path + QStringLiteral(": ") + text };
}

// Relies on contentTypeFor() admitting just three types: WebM is a form of Matroska, and MP4 and
// MOV, which share the QuickTime box structure, take the other branch.
MediaProbe::Container containerOf(const QString& contentType)
{
    return contentType == QLatin1String("video/webm") ? MediaProbe::Container::Matroska
                                                      : MediaProbe::Container::QuickTime;
}

Inspected inspectNow(const QUrl& fileURL, std::optional<double> durationSeconds, std::optional<qint64> width,
    std::optional<qint64> height)
{
    const QString path = fileURL.toLocalFile();
    // A URL that is not local has no path, so the failure names the whole URL instead.
    if (!fileURL.isLocalFile() || path.isEmpty())
        return failure(CorvaneArtifactError::UnreadableFile, fileURL.toString());
    auto type = CorvaneArtifact::contentTypeFor(fileURL);
    if (!type)
        return type.forward<CorvaneArtifact>();

    const QByteArray nativePath = QFile::encodeName(path);
    struct stat status { };
    if (::stat(nativePath.constData(), &status) != 0)
        return systemFailure(QString::fromLocal8Bit(std::strerror(errno)), path);
    // stat() follows symbolic links, so a link to a regular file passes. Directories and pipes are
    // refused here; reading a pipe for the hash could block without end.
    if (!S_ISREG(status.st_mode) || ::access(nativePath.constData(), R_OK) != 0)
        return failure(CorvaneArtifactError::UnreadableFile, path);
    if (status.st_size <= 0)
        return failure(CorvaneArtifactError::EmptyFile, path);

    auto digest = CorvaneArtifact::sha256Of(path);
    if (!digest)
        return digest.forward<CorvaneArtifact>();

    // The file is probed only when a value is missing, and a value the caller gave is kept: with a
    // width but no height, only the height is taken from the probe.
    if (!durationSeconds || !width || !height) {
        const MediaProbe::Info info = MediaProbe::probe(path, containerOf(type.value()));
        if (!durationSeconds)
            durationSeconds = info.durationSeconds;
        if (!width && info.displayWidth)
            width = CorvaneArtifact::pixelLength(*info.displayWidth);
        if (!height && info.displayHeight)
            height = CorvaneArtifact::pixelLength(*info.displayHeight);
    }
    // Covers the caller's duration as well as the probed one: zero, negative, infinite or NaN
    // becomes unknown instead of failing the inspection.
    if (durationSeconds && !(std::isfinite(*durationSeconds) && *durationSeconds > 0))
        durationSeconds.reset();

    // The values go in by position. Width and height have the same type, so swapping them would
    // still compile.
    return CorvaneArtifact {
        fileURL,
        QFileInfo(path).fileName(),
        type.value(),
        qint64(status.st_size),
        digest.value(),
        durationSeconds,
        width,
        height,
    };
}

} // namespace

QCoro::Task<Result<CorvaneArtifact, CorvaneArtifactError>> CorvaneArtifact::inspect(
    QUrl fileURL, std::optional<double> durationSeconds, std::optional<qint64> width, std::optional<qint64> height)
{
    // Named before the co_await (GCC 12 destroys a temporary capturing lambda twice there).
    auto work
        = [fileURL, durationSeconds, width, height] { return inspectNow(fileURL, durationSeconds, width, height); };
    // The lambda holds copies of the arguments, so the worker shares none of them with the caller,
    // whose thread stays free during the wait.
    QFuture<Inspected> running = QtConcurrent::run(std::move(work));
    co_return co_await running;
}

// Judges by the last extension alone, ignoring case, and never opens the file: "Film.MP4" gives
// video/mp4, and "cut.mp4.mov" gives video/quicktime.
Result<QString, CorvaneArtifactError> CorvaneArtifact::contentTypeFor(const QUrl& fileURL)
{
    const QString extension = QFileInfo(fileURL.path()).suffix().toLower();
    if (extension == QLatin1String("mp4"))
        return QStringLiteral("video/mp4");
    if (extension == QLatin1String("mov"))
        return QStringLiteral("video/quicktime");
    if (extension == QLatin1String("webm"))
        return QStringLiteral("video/webm");
    return CorvaneArtifactFailure { CorvaneArtifactError::UnsupportedContentType,
        describe(CorvaneArtifactError::UnsupportedContentType, CorvaneLanguage::current()), fileURL.toString() };
}

// Hashes in pieces of hashPieceBytes, so memory use does not grow with the length of the film.
Result<QString, CorvaneArtifactError> CorvaneArtifact::sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return systemFailure(file.errorString(), path);
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    QByteArray piece(hashPieceBytes, Qt::Uninitialized);
    for (;;) {
        // A read may return fewer bytes than asked, so only `read` bytes are hashed; the rest of
        // `piece` is uninitialised or left from the round before. Zero is the end of the file, a
        // negative count an error.
        const qint64 read = file.read(piece.data(), piece.size());
        if (read < 0)
            return systemFailure(file.errorString(), path);
        if (read == 0)
            break;
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(piece.constData()), quint64(read));
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return CorvaneHex::hex(QByteArrayView(digest, sizeof digest));
}

// Drops the sign and rounds to the nearest pixel, halves upwards: 1079.5 and -1080.2 both give
// 1080. NaN and infinity give none.
std::optional<qint64> CorvaneArtifact::pixelLength(double displayed)
{
    // Beyond 2^62 no picture is that large, and the rounding would leave the range.
    if (!std::isfinite(displayed) || std::abs(displayed) >= 0x1p62)
        return std::nullopt;
    return qint64(std::llround(std::abs(displayed)));
}

} // namespace velmora
