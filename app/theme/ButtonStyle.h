#pragma once

#include "app/theme/Appearance.h"
#include "app/theme/Color.h"

#include <QFont>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

class QPainter;

namespace velmora {

// The look of a themed button: a label in the 15-pixel semibold interface font on a rounded
// rectangle (radius 12), with padding, an optional border drawn inside the shape, an opacity
// while pressed and an optional soft shadow. The three styles of the theme (AmberButtonStyle,
// RecButtonStyle, SoftButtonStyle) are made from it; whether the button is enabled is not read.
class ButtonStyle {
public:
    struct Shadow {
        Color color;
        double radius; // blur radius
        double x; // offset
        double y;
    };

    static constexpr double cornerRadius = 12;

    Color textColor() const { return m_textColor; }
    double horizontalPadding() const { return m_horizontalPadding; }
    double verticalPadding() const { return m_verticalPadding; }
    Color fill() const { return m_fill; }
    std::optional<Color> border() const { return m_border; }
    double pressedOpacity() const { return m_pressedOpacity; }
    std::optional<Shadow> shadow() const { return m_shadow; }

    static QFont font();
    // The shape's size around a label of `labelSize`.
    QSizeF shapeSize(QSizeF labelSize) const;
    // Room the shadow needs around the shape.
    QMarginsF shadowMargins() const;

    // Paints the button's shape into `shape` and then the label, which `paintLabel` draws into the
    // padded rectangle it is given, in the given text colour.
    using LabelPainter = std::function<void(QPainter& painter, const QRectF& labelRect, const QColor& textColor)>;
    void paint(QPainter& painter, const QRectF& shape, Appearance appearance, bool pressed,
        const LabelPainter& paintLabel) const;

protected:
    ButtonStyle(Color textColor, double horizontalPadding, double verticalPadding, Color fill,
        std::optional<Color> border, double pressedOpacity, std::optional<Shadow> shadow);

private:
    Color m_textColor;
    double m_horizontalPadding;
    double m_verticalPadding;
    Color m_fill;
    std::optional<Color> m_border;
    double m_pressedOpacity;
    std::optional<Shadow> m_shadow;
};

} // namespace velmora
