// ctest-labels: theme
#include "app/theme/AmberButtonStyle.h"
#include "app/theme/RecButtonStyle.h"
#include "app/theme/SoftButtonStyle.h"
#include "app/theme/StyledButton.h"

#include "support/ThemeGrab.h"

#include <QFontInfo>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

QColor light(const Color& color)
{
    return color.resolved(Appearance::Light);
}

} // namespace

// Fill, border, shadow and text of each style, from pixels: the middle of the shape's left edge
// shows the border, the pixel under the middle of its bottom edge the shadow, the label's full ink
// the text colour.
TEST(ButtonStyleTest, StylesDrawTheirFillBorderShadowAndText)
{
    const QColor white(Qt::white);
    const struct {
        const char* name;
        std::shared_ptr<ButtonStyle> style;
        QColor fill; // over the window
        std::optional<QColor> border; // over the fill
        bool shadow;
        QColor text;
    } cases[] = {
        { "amber, prominent", std::make_shared<AmberButtonStyle>(true), light(Color::sAmber()), std::nullopt, true,
            white },
        { "amber", std::make_shared<AmberButtonStyle>(false), light(Color::sAmber().opacity(0.14)),
            light(Color::sAmber().opacity(0.4)), false, light(Color::sAmber()) },
        { "record", std::make_shared<RecButtonStyle>(), light(Color::sRec()), std::nullopt, true, white },
        { "soft", std::make_shared<SoftButtonStyle>(), light(Color::sButtonTint()), std::nullopt, false,
            light(Color::sText()) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StyledButton button(QStringLiteral("Spela in"), *c.style);
        button.resize(button.sizeHint());
        const QImage image = grabImage(button);
        const QColor window = button.palette().color(QPalette::Window);
        const QRect shape = button.shapeRect().toAlignedRect();
        ASSERT_EQ(QRectF(shape), button.shapeRect());
        const int middle = shape.center().y();

        const QColor fill = blend(c.fill, window);
        EXPECT_LE(distance(image.pixelColor(shape.left() + 6, middle), fill), 1);
        EXPECT_LE(distance(image.pixelColor(shape.left(), middle), c.border ? blend(*c.border, fill) : fill), 1);
        if (c.shadow) {
            const QColor below = image.pixelColor(shape.center().x(), shape.bottom() + 2);
            EXPECT_LT(below.lightness(), window.lightness() - 8) << below.name().toStdString();
        } else if (shape.bottom() + 2 < button.height()) { // room kept for a clear shadow stays clear
            EXPECT_EQ(image.pixelColor(shape.center().x(), shape.bottom() + 2), window);
        }
        const QImage label = image.copy(shape.adjusted(c.style->horizontalPadding(), c.style->verticalPadding(),
            -c.style->horizontalPadding(), -c.style->verticalPadding()));
        EXPECT_LE(distance(strongestInk(label, fill), c.text), 12);
    }
    EXPECT_EQ(QFontInfo(ButtonStyle::font()).family(), QStringLiteral("DejaVu Sans"));
}

// A pressed button is drawn at its style's pressed opacity; whether it is enabled is not read.
TEST(ButtonStyleTest, PressedOpacity)
{
    const struct {
        std::shared_ptr<ButtonStyle> style;
        double opacity;
    } cases[] = {
        { std::make_shared<SoftButtonStyle>(), 0.7 },
        { std::make_shared<RecButtonStyle>(), 0.82 },
        { std::make_shared<AmberButtonStyle>(true), 0.82 },
    };
    for (const auto& c : cases) {
        StyledButton button(QStringLiteral("Klar"), *c.style);
        button.resize(button.sizeHint());
        button.setEnabled(false);
        const QPoint inside = button.shapeRect().toAlignedRect().topLeft() + QPoint(6, 12);
        const QColor window = button.palette().color(QPalette::Window);
        const QColor fill = c.style->fill().resolved(Appearance::Light);
        const QColor normal = grabImage(button).pixelColor(inside);
        EXPECT_LE(distance(normal, blend(fill, window)), 1);
        button.setDown(true);
        const QColor pressed = grabImage(button).pixelColor(inside);
        if (c.style->shadow()) { // the shadow shows through the faded shape
            EXPECT_GT(pressed.lightness(), normal.lightness());
        } else {
            QColor faded = fill;
            faded.setAlphaF(float(fill.alphaF() * c.opacity));
            EXPECT_LE(distance(pressed, blend(faded, window)), 1);
        }
    }
}
