#pragma once

#include "PrompterCore/documents/SlideTheme.h"

#include <QColor>

namespace velmora {

// The colours of one slide theme. Every slide picture draws with them; the talk film and the
// slide contact sheet also paint their own backgrounds with `backgroundFill`.
struct SlidePalette {
    // The whole canvas behind every layout; the composed stage picture's backdrop.
    QColor background;
    // Headings of the title, bullets and statement layouts, bullet points, the quote text.
    QColor text;
    // A title's subtitle, a statement's body, a quote's attribution, the image placeholder.
    QColor secondaryText;
    // The accent bar, the bullet dots, the large quotation mark.
    QColor accent;
    // The background again, for painting outside the slide canvas (film frames, sheet cells):
    // always equal to `background`.
    QColor backgroundFill;

    // The fixed palette of `theme`. Pure and cheap; opaque sRGB colours.
    static SlidePalette of(SlideTheme theme);

    friend bool operator==(const SlidePalette&, const SlidePalette&) = default;
};

} // namespace velmora
