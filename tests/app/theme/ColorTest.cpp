// ctest-labels: theme
#include "app/theme/Color.h"

#include "support/ThemeGrab.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::darkPalette;

namespace {

struct Entry {
    const char* name;
    const Color& color;
    QRgb light; // 0xAARRGGBB
    QRgb dark;
};

QRgb argb(const QColor& color)
{
    return color.rgba();
}

} // namespace

// Every palette colour in both appearances, alpha included (a byte of alpha: 0.08 is 0x14,
// 0.05 is 0x0D, 0.4 is 0x66, 0.42 is 0x6B, 0.15 is 0x26).
TEST(ColorTest, PaletteValuesInLightAndDark)
{
    const Entry entries[] = {
        { "sAmber", Color::sAmber(), 0xFFC77E24, 0xFFC77E24 },
        { "sAmberBright", Color::sAmberBright(), 0xFFE29A32, 0xFFE29A32 },
        { "sAmberMeta", Color::sAmberMeta(), 0xFFD89A44, 0xFFD89A44 },
        { "sRec", Color::sRec(), 0xFFF5333A, 0xFFF5333A },
        { "sGreen", Color::sGreen(), 0xFF38D66B, 0xFF38D66B },
        { "sScene", Color::sScene(), 0xFF0E0B07, 0xFF0E0B07 },
        { "sBackground", Color::sBackground(), 0xFFF2F1ED, 0xFF14110D },
        { "sSurface", Color::sSurface(), 0xFFFFFFFF, 0xFF1A1710 },
        { "sChrome", Color::sChrome(), 0xFFF4F1EC, 0xFF1C1811 },
        { "sRail", Color::sRail(), 0xFFF4F1EC, 0xFF18140E },
        { "sStatusBar", Color::sStatusBar(), 0xFFF8F6F1, 0xFF1C1811 },
        { "sCard", Color::sCard(), 0xFFFFFFFF, 0xFF15120D },
        { "sText", Color::sText(), 0xFF1C1A17, 0xFFF4EFE6 },
        { "sSecondary", Color::sSecondary(), 0xFF6E675C, 0xFFC9C0AE },
        { "sMeta", Color::sMeta(), 0xFF7C7365, 0xFF9A9082 },
        { "sFaint", Color::sFaint(), 0xFF9A9082, 0xFF8E8676 },
        { "sHairline", Color::sHairline(), 0x14000000, 0x14FFFFFF },
        { "sSelectionFill", Color::sSelectionFill(), 0xFFF7EAD1, 0x26C77E24 },
        { "sSelectionBorder", Color::sSelectionBorder(), 0x66C77E24, 0x6BC77E24 },
        { "sSelectionMeta", Color::sSelectionMeta(), 0xFFA9803A, 0xFFD89A44 },
        { "sErrorText", Color::sErrorText(), 0xFFC0161C, 0xFFFFD9DB },
        { "sButtonTint", Color::sButtonTint(), 0x0D000000, 0x14FFFFFF },
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(argb(e.color.resolved(Appearance::Light)), e.light);
        EXPECT_EQ(argb(e.color.resolved(Appearance::Dark)), e.dark);
    }

    // Alphas are the given fractions, not byte approximations; components exact quotients of 255.
    EXPECT_NEAR(Color::sHairline().resolved(Appearance::Dark).alphaF(), 0.08, 1e-4);
    EXPECT_NEAR(Color::sSelectionBorder().resolved(Appearance::Dark).alphaF(), 0.42, 1e-4);
    EXPECT_DOUBLE_EQ(Color::sAmber().resolved(Appearance::Light).redF(), 199.0f / 255.0f);
    EXPECT_EQ(Color::sAmber().resolved(Appearance::Light).spec(), QColor::Rgb);
}

// A widget draws in the appearance of its palette's window colour: the application's, a window's
// forced palette, or its own; a palette without a valid window colour counts as light.
TEST(ColorTest, AppearanceFollowsTheWindowColour)
{
    QWidget window;
    auto* child = new QWidget(&window);
    EXPECT_EQ(appearanceOf(window), Appearance::Light);
    EXPECT_EQ(Color::sText().resolved(*child).rgb(), 0xFF1C1A17);

    window.setPalette(darkPalette());
    EXPECT_EQ(appearanceOf(*child), Appearance::Dark);
    EXPECT_EQ(Color::sText().resolved(*child).rgb(), 0xFFF4EFE6);

    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    child->setPalette(light);
    EXPECT_EQ(Color::sText().resolved(*child).rgb(), 0xFF1C1A17);

    QPalette invalid;
    invalid.setColor(QPalette::Window, QColor());
    EXPECT_EQ(appearanceOf(invalid), Appearance::Light);
}

TEST(ColorTest, OpacityScalesBothAlphas)
{
    const Color faded = Color::sSelectionBorder().opacity(0.5);
    EXPECT_NEAR(faded.resolved(Appearance::Light).alphaF(), 0.2, 1e-4);
    EXPECT_NEAR(faded.resolved(Appearance::Dark).alphaF(), 0.21, 1e-4);
    EXPECT_EQ(faded.resolved(Appearance::Dark).rgb(), Color::sAmber().resolved(Appearance::Dark).rgb());
    // A faded variant is a new value: the constant every view shares keeps its alphas.
    EXPECT_NEAR(Color::sSelectionBorder().resolved(Appearance::Light).alphaF(), 0.4, 1e-4);
    EXPECT_NEAR(Color::sSelectionBorder().resolved(Appearance::Dark).alphaF(), 0.42, 1e-4);
}
