/*
 * Truncates, then splits by 60, so 134.9 gives "2:14"; capping at half the qint64 maximum keeps
 * the cast from overflowing.
 */
#include "app/theme/DurationText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

QString durationText(double seconds)
{
    const double whole = std::trunc(seconds);
    const qint64 s = std::isfinite(whole) && whole > 0
        ? qint64(std::min(whole, double(std::numeric_limits<qint64>::max() / 2)))
        : 0;
    return QString::asprintf("%lld:%02lld", s / 60, s % 60);
}

} // namespace velmora
