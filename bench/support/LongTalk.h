#pragma once

#include <QString>
#include <QStringList>

namespace velmora::bench {

// A talk of 300 slides as the editor holds it: headings, points, pictures, scripts of about 60
// words and keyword lists, in a fixed mix.
inline QString longTalkText()
{
    const QStringList words
        = QStringLiteral("hej och välkommen det här är en talk som följer dig andas lugnt in och ut "
                         "medan du räknar till fyra och sex varje dag blir det lättare")
              .split(u' ');
    QStringList slides;
    quint32 seed = 300;
    // Holds the seed by reference, so draws run on from slide to slide and an extra draw changes
    // the words after it.
    const auto next = [&seed](quint32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int i = 0; i < 300; ++i) {
        QStringList lines { QStringLiteral("# Bild %1 om %2").arg(i).arg(words[next(words.size())]) };
        switch (i % 4) {
        case 0:
            lines << QStringLiteral("- Första punkten") << QStringLiteral("- Andra punkten")
                  << QStringLiteral("- Tredje %1").arg(i);
            break;
        case 1:
            // Padded to three digits: slide 5 names sida-005.png.
            lines << QStringLiteral("![](sida-%1.png)").arg(i, 3, 10, QLatin1Char('0'));
            break;
        case 2:
            lines << QStringLiteral("> Ett citat att minnas");
            break;
        default:
            lines << QStringLiteral("Löptext under rubriken");
        }
        lines << QStringLiteral("???");
        // Slides 2, 5, 8 and so on get keywords, 100 in all; the other 200 get a script.
        if (i % 3 == 2) {
            lines << QStringLiteral("- stödord %1").arg(i) << QStringLiteral("- ett till");
        } else {
            QStringList script;
            for (int w = 0; w < 60; ++w)
                script << words[next(words.size())];
            // The empty line splits the script into two paragraphs of 30 words.
            lines << script.mid(0, 30).join(u' ') + u'.' << QString() << script.mid(30).join(u' ') + u'.';
        }
        slides << lines.join(u'\n');
    }
    return slides.join(QStringLiteral("\n\n---\n\n")) + u'\n';
}

} // namespace velmora::bench
