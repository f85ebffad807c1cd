#pragma once

#include <QFont>
#include <QString>

namespace velmora {

// The fonts of the user interface. Sizes are in logical pixels, the unit of every length in the
// theme. Each design maps to an installed family (the DejaVu families ship with the system),
// with a style hint so that fontconfig substitutes a like family where one is missing.
class ThemeFont {
public:
    enum class Design { Default, Rounded, Serif, Monospaced };

    static QString family(Design design);
    // The interface font at `pixelSize` (rounded to a whole pixel), in a weight and design.
    static QFont system(double pixelSize, QFont::Weight weight = QFont::Normal, Design design = Design::Default);
};

} // namespace velmora
