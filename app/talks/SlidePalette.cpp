/*
 * Looks up the fixed colours of a slide theme, building them afresh on each call.
 */
#include "app/talks/SlidePalette.h"

namespace velmora {

namespace {

SlidePalette make(QRgb background, QRgb text, QRgb secondaryText, QRgb accent)
{
    // fromRgb ignores the alpha byte, so 0xF4EDE3 comes out opaque. The background is passed twice
    // to keep backgroundFill equal to it.
    return { QColor::fromRgb(background), QColor::fromRgb(text), QColor::fromRgb(secondaryText),
        QColor::fromRgb(accent), QColor::fromRgb(background) };
}

} // namespace

SlidePalette SlidePalette::of(SlideTheme theme)
{
    switch (theme) {
    case SlideTheme::Warm:
        return make(0xF4EDE3, 0x2B2118, 0x6E5E4C, 0xC77E24);
    case SlideTheme::Dark:
        return make(0x15120D, 0xF4EFE6, 0xBDB2A0, 0xE29A32);
    case SlideTheme::Light:
        return make(0xFFFFFF, 0x1C1A17, 0x6B665E, 0x3B5BDB);
    case SlideTheme::Nature:
        return make(0xE6ECE1, 0x1F2D22, 0x56685A, 0x4F7A4A);
    }
    // Reached only by a value outside the four cases, which gets the Warm colours.
    return make(0xF4EDE3, 0x2B2118, 0x6E5E4C, 0xC77E24);
}

} // namespace velmora
