/*
 * Turns a time in seconds into whole units and into the stamps of the export files. A time is
 * clamped first, then rounded once, and timecode() cuts every field from that single millisecond
 * count, so 59.9996 s carries over to 00:01:00 instead of showing 60 seconds.
 */
#include "PrompterCore/exports/MediaTime.h"

#include <cmath>

namespace velmora {

double MediaTime::clamped(double seconds)
{
    if (std::isnan(seconds) || seconds < 0)
        return 0;
    return seconds > maximumSeconds ? maximumSeconds : seconds;
}

qint64 MediaTime::count(double seconds, int perSecond)
{
    return qint64(std::llround(clamped(seconds) * perSecond));
}

namespace {

// `value` (not negative) in decimal with at least `width` digits.
void appendPadded(QString& out, qint64 value, int width)
{
    char16_t digits[20];
    int count = 0;
    do {
        digits[count++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = count; i < width; ++i)
        out += u'0';
    while (count > 0)
        out += QChar(digits[--count]);
}

} // namespace

QString MediaTime::timecode(double seconds, QStringView separator)
{
    const qint64 ms = count(seconds, 1000);
    QString out;
    out.reserve(16);
    appendPadded(out, ms / 3'600'000, 2);
    out += u':';
    // Whole minutes less those already in the hours: 3,725,042 ms is 62 minutes, less 60, giving
    // 01:02:05 and 042.
    appendPadded(out, ms / 60'000 - 60 * (ms / 3'600'000), 2);
    out += u':';
    appendPadded(out, ms / 1000 - 60 * (ms / 60'000), 2);
    out += separator;
    appendPadded(out, ms % 1000, 3);
    return out;
}

} // namespace velmora
