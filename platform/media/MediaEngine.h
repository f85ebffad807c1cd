#pragma once

#include "platform/media/MediaError.h"
#include "platform/media/MediaProbe.h"
#include "platform/media/RenderJob.h"

#include <QImage>
#include <QSize>

#include <stop_token>

namespace velmora {

// What the composition and export engines ask of the media libraries: read what a film is, and
// make a new film from others. Both calls block; run them off the main thread.
class MediaEngine {
public:
    virtual ~MediaEngine() = default;

    virtual MediaProbe::Info probe(const QString& path, MediaContainer container) = 0;

    // Makes the film the job describes. Fails as Unreadable, NoVideoTrack or Corrupt for an
    // input, WriteFailed for the output, Cancelled once `stop` is requested; in every failure the
    // output path keeps what it held before and no temporary file is left.
    virtual MediaResult<void> render(const RenderJob& job, std::stop_token stop) = 0;

    // The upright picture of the QuickTime film at `path` that is shown at `seconds` (the last
    // one of a shorter film), scaled down to fit in `maxSize` with its aspect ratio kept; a
    // smaller picture keeps its size. Fails as Unreadable, NoVideoTrack or Corrupt when the
    // film gives no picture, Cancelled once `stop` is requested. Decodes on FFmpeg by default.
    virtual MediaResult<QImage> frameAt(const QString& path, double seconds, QSize maxSize, std::stop_token stop);
};

} // namespace velmora
