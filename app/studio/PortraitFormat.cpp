/*
 * Works out the size, offset and frame rate of a portrait cut from the master's own.
 */
#include "app/studio/PortraitFormat.h"

#include <algorithm>
#include <cmath>

namespace velmora {

PortraitFormat PortraitFormat::of(QSize size, std::optional<double> framesPerSecond)
{
    PortraitFormat format;
    const int height = size.height();
    // 1920×1080 gives 607, made even as 606, and a shift of 657.
    const int width = int((qint64(height) * 9 / 16) & ~qint64(1));
    format.renderSize = QSize(width, height);
    format.shift = double(size.width() - width) / 2;
    const double rate = framesPerSecond && std::isfinite(*framesPerSecond) ? std::round(*framesPerSecond) : 0;
    // 29.97 becomes 30; an unknown or non-finite rate becomes 24, and 240 is the ceiling.
    format.framesPerSecond = rate > 24 ? int(std::min(rate, 240.0)) : 24;
    return format;
}

} // namespace velmora
