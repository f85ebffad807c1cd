#pragma once

#include "platform/media/MediaEngine.h"

namespace velmora {

// The media engine on FFmpeg's libraries. A render runs as a pipeline so the cores are used:
// one thread per video input decodes and scales its upright pictures, one thread composes each
// output picture on a QImage and converts it to yuv420p, and the calling thread encodes (libx264
// with threads of its own, AAC) and writes; bounded queues between the stages keep a few
// pictures in flight and make a fast stage wait for a slow one.
class FfmpegMediaEngine final : public MediaEngine {
public:
    MediaProbe::Info probe(const QString& path, MediaContainer container) override;
    MediaResult<void> render(const RenderJob& job, std::stop_token stop) override;
};

} // namespace velmora
