#pragma once

#include "app/theme/Appearance.h"

#include <QColor>
#include <QtGlobal>

class QWidget;

namespace velmora {

// A colour of the application's palette: one sRGB colour for the light appearance and one for
// the dark, each with its own alpha (the same for both in a fixed colour). It holds no resolved
// value: views resolve it whenever they paint, so they follow a change of the palette, or a
// window that forces an appearance of its own, without being rebuilt.
//
// Components are exact quotients of 255 (0xC7 gives 199/255).
class Color {
public:
    // The same opaque sRGB colour (0xRRGGBB) in both appearances.
    static Color fixed(quint32 rgb);
    // An appearance-adaptive colour.
    static Color dynamic(quint32 light, quint32 dark, double lightAlpha = 1.0, double darkAlpha = 1.0);

    QColor resolved(Appearance appearance) const { return appearance == Appearance::Dark ? m_dark : m_light; }
    QColor resolved(const QWidget& widget) const;
    // The colour with its alpha multiplied by `opacity` in both appearances.
    Color opacity(double opacity) const;

    bool operator==(const Color& other) const = default;

    // Fixed colours.
    static const Color& sAmber(); // the accent
    static const Color& sAmberBright();
    static const Color& sAmberMeta();
    static const Color& sRec(); // recording red
    static const Color& sGreen(); // signal green
    static const Color& sScene(); // near-black backdrop of camera and stage scenes

    // Adaptive colours.
    static const Color& sBackground(); // window background
    static const Color& sSurface(); // raised surface
    static const Color& sChrome(); // window chrome
    static const Color& sRail(); // sidebar rail
    static const Color& sStatusBar();
    static const Color& sCard();
    static const Color& sText(); // primary text
    static const Color& sSecondary(); // secondary text
    static const Color& sMeta(); // meta text
    static const Color& sFaint(); // faint text
    static const Color& sHairline(); // hairline rules
    static const Color& sSelectionFill(); // fill of a selected row
    static const Color& sSelectionBorder(); // border of a selected row
    static const Color& sSelectionMeta(); // meta text in a selected row
    static const Color& sErrorText();
    static const Color& sButtonTint(); // neutral button and track fill

private:
    Color(QColor light, QColor dark)
        : m_light(light)
        , m_dark(dark)
    {
    }

    QColor m_light;
    QColor m_dark;
};

} // namespace velmora
