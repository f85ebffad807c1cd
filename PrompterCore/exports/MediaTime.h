#pragma once

#include <QString>
#include <QStringView>

namespace velmora {

// Times of a take as the export files write them. Every conversion to a whole number goes
// through clamped(), so a time that is not finite or is far out of range still gives a valid
// stamp instead of an undefined conversion.
class MediaTime {
public:
    // About 31 years: far beyond any take, far within a 64-bit count of milliseconds or frames.
    static constexpr double maximumSeconds = 1e9;

    // `seconds` within [0, maximumSeconds]; a time that is not a number counts as 0.
    static double clamped(double seconds);
    // The clamped time in whole units of 1 / `perSecond` s, to the nearest (halves away from 0).
    static qint64 count(double seconds, int perSecond);
    // "HH:MM:SS" + separator + "mmm" of the clamped time to the nearest millisecond; hours take
    // more digits past 99.
    static QString timecode(double seconds, QStringView separator);
};

} // namespace velmora
