/*
 * Opens a film through MediaInput under a five-second deadline and copies what its container
 * states into an Info, which goes back partly filled as soon as the file or its picture track is
 * missing; the length query runs the same probe.
 */
#include "platform/media/MediaProbe.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cmath>

namespace velmora {

namespace {

constexpr std::chrono::seconds probeTimeLimit { 5 };

} // namespace

MediaProbe::Info MediaProbe::probe(const QString& path, Container container)
{
    Info info;
    const std::unique_ptr<MediaInput> input = MediaInput::open(path, container, { probeTimeLimit, {} });
    if (!input)
        return info;
    info.readable = true;
    info.durationSeconds = input->durationSeconds();
    info.hasAudio = input->firstAudioStream() != nullptr;

    const AVStream* stream = input->firstVideoStream();
    if (!stream)
        return info;
    const double width = stream->codecpar->width;
    const double height = stream->codecpar->height;
    const QTransform display = MediaInput::displayTransform(stream);
    // A 1920x1080 track with m12 = 1 and m21 = -1 gives -1080 by 1920: the magnitudes are the
    // displayed size.
    info.displayWidth = display.m11() * width + display.m21() * height;
    info.displayHeight = display.m12() * width + display.m22() * height;
    // The average rate where the container knows it, else the stream's base rate.
    for (const AVRational rate : { stream->avg_frame_rate, stream->r_frame_rate }) {
        // An unknown rate has a zero part, so both are checked before dividing.
        if (rate.num > 0 && rate.den > 0) {
            info.framesPerSecond = av_q2d(rate);
            break;
        }
    }
    return info;
}

double MediaProbe::durationSeconds(const QString& path, Container container)
{
    const std::optional<double> seconds = probe(path, container).durationSeconds;
    // Absent, NaN, infinite and non-positive lengths all become 0.
    return seconds && std::isfinite(*seconds) && *seconds > 0 ? *seconds : 0.0;
}

} // namespace velmora
