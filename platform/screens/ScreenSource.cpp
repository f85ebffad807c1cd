/*
 * Picks one display out of whatever screens() returns, by overlap or by id.
 */
#include "platform/screens/ScreenSource.h"

namespace velmora {

std::optional<ScreenInfo> ScreenSource::screenHolding(const QRect& area) const
{
    std::optional<ScreenInfo> best;
    // Only a strictly larger overlap replaces the best, so on a tie the earlier display stays:
    // shares of 300x800 and 700x800 pixels choose the second.
    qint64 bestArea = 0;
    for (const ScreenInfo& screen : screens()) {
        const QRect overlap = screen.geometry.intersected(area);
        const qint64 shared = qint64(overlap.width()) * qint64(overlap.height());
        if (!overlap.isEmpty() && shared > bestArea) {
            best = screen;
            bestArea = shared;
        }
    }
    return best;
}

std::optional<ScreenInfo> ScreenSource::screenWithId(const QString& id) const
{
    for (const ScreenInfo& screen : screens()) {
        if (screen.id == id)
            return screen;
    }
    return std::nullopt;
}

} // namespace velmora
