/*
 * Builds a prose script from a word list with a generator seeded by the index alone, so the same
 * arguments give the same title, body and dates on every run. Only the id is fresh on each call.
 */
#pragma once

#include "PrompterCore/documents/Script.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

namespace velmora::bench {

// A script "Manus <index>" of `words` words of Swedish (even `index`) or English prose, different
// for every index, with a paragraph break every 80 words.
inline Script longScript(int index, int words)
{
    static const QStringList swedish = QStringLiteral(
        "starta röstföljning och läs den här texten högt i din egen takt texten scrollar när du talar pausar "
        "väntar lugnt om du börjar improvisera utanför manus kameran framför morgon")
                                           .split(QLatin1Char(' '));
    static const QStringList english = QStringLiteral(
        "start voice following and read this text out loud at your own pace the scrolls as you speak pauses when "
        "waits calmly if improvising off script camera in front of every morning")
                                           .split(QLatin1Char(' '));
    const QStringList& vocabulary = index % 2 == 0 ? swedish : english;
    QString body;
    quint32 seed = 7919u * quint32(index + 1);
    for (int i = 0; i < words; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on; a signed seed would
        // overflow.
        seed = seed * 1664525u + 1013904223u;
        // The shift drops the lowest bits, which repeat after short cycles in a generator of this
        // kind.
        body += vocabulary[int((seed >> 8) % quint32(vocabulary.size()))];
        // The break replaces the space after words 80, 160 and so on.
        body += (i % 80 == 79) ? QStringLiteral(".\n\n") : QStringLiteral(" ");
    }
    const QDateTime created(QDate(2025, 6, 1), QTime(9, 30), Qt::UTC);
    return Script { QUuid::createUuid(), QStringLiteral("Manus %1").arg(index), body, std::nullopt, created, created };
}

} // namespace velmora::bench
