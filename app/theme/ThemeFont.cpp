/*
 * Builds a font from a pixel size, a weight and a design. The family and the style hint are chosen
 * by two separate switches over the same design, so a new design needs a case in both.
 */
#include "app/theme/ThemeFont.h"

#include <QtMath>

namespace velmora {

QString ThemeFont::family(Design design)
{
    switch (design) {
    case Design::Default:
    case Design::Rounded: // no rounded family ships with the system
        return QStringLiteral("DejaVu Sans");
    case Design::Serif:
        return QStringLiteral("DejaVu Serif");
    case Design::Monospaced:
        return QStringLiteral("DejaVu Sans Mono");
    }
    return QStringLiteral("DejaVu Sans");
}

QFont ThemeFont::system(double pixelSize, QFont::Weight weight, Design design)
{
    QFont font(family(design));
    switch (design) {
    case Design::Default:
    case Design::Rounded:
        font.setStyleHint(QFont::SansSerif);
        break;
    case Design::Serif:
        font.setStyleHint(QFont::Serif);
        break;
    case Design::Monospaced:
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
        break;
    }
    // Qt needs a pixel size above zero: 0.3 rounds to 0 and is raised to 1, while 12.5 becomes 13.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

} // namespace velmora
