/*
 * Gets a still by decoding from the start of the film and keeping the newest picture until one
 * reaches the wanted moment, so the work grows with `seconds`. A film that ends earlier leaves its
 * last picture.
 */
#include "platform/media/MediaEngine.h"

#include "platform/media/VideoFrameReader.h"

namespace velmora {

MediaResult<QImage> MediaEngine::frameAt(const QString& path, double seconds, QSize maxSize, std::stop_token stop)
{
    auto opened = VideoFrameReader::open(path, MediaContainer::QuickTime, QSize(), stop);
    if (!opened)
        return opened.forward<QImage>();
    VideoFrameReader& reader = *opened.value();
    QImage picture;
    // Pictures come in presentation order; half a millisecond absorbs the rounding of time bases.
    for (;;) {
        auto next = reader.next();
        if (!next)
            return next.forward<QImage>();
        if (!next.value())
            break;
        picture = std::move(next.value()->image);
        if (next.value()->seconds >= seconds - 0.0005)
            break;
    }
    if (picture.isNull())
        return mediaFailure(MediaError::Corrupt, QStringLiteral("%1: no picture to show").arg(path));
    // scaled() would also enlarge, hence the size test: 1920x1080 into 640x640 gives 640x360. An
    // invalid maxSize keeps the full size.
    if (maxSize.isValid() && (picture.width() > maxSize.width() || picture.height() > maxSize.height()))
        picture = picture.scaled(maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

} // namespace velmora
