/*
 * Rounds fractional picture sizes to whole pixels and tests their usability, since lround has no
 * defined result for NaN.
 */
#include "PrompterCore/composition/FrameSize.h"

#include <algorithm>
#include <cmath>

namespace velmora {

QSize wholeSize(QSizeF size)
{
    return { std::max(1, int(std::lround(size.width()))), std::max(1, int(std::lround(size.height()))) };
}

bool usableSize(QSizeF size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() >= 1 && size.height() >= 1;
}

} // namespace velmora
