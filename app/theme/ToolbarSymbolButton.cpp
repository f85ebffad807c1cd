/*
 * Paints a symbol centred over a plate that appears on hover or press, with the focus ring last so
 * that it stays on top. The text is not drawn. The constructor copies it once into the tooltip and
 * accessible name, so a later setText changes neither.
 */
#include "app/theme/ToolbarSymbolButton.h"

#include "app/theme/Color.h"
#include "app/theme/FocusRing.h"
#include "app/theme/ThemeIcon.h"

#include <QPainter>

namespace velmora {

namespace {

constexpr double toolbarSymbolSize = 16;
constexpr double toolbarRadius = 7;

} // namespace

ToolbarSymbolButton::ToolbarSymbolButton(const QString& symbol, const QString& text, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setText(text);
    setToolTip(text);
    setAccessibleName(text);
    // Makes Qt repaint when the pointer enters or leaves, which the underMouse test in paintEvent
    // depends on.
    setAttribute(Qt::WA_Hover);
    // A click leaves the keyboard focus where it was; only the Tab key brings it here.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToolbarSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(*this);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF plate = QRectF(rect());
    if (isEnabled() && (isDown() || underMouse())) {
        painter.setPen(Qt::NoPen);
        // Pressed is tested first because the pointer is usually over a pressed button too.
        painter.setBrush(Color::sButtonTint().opacity(isDown() ? 2.2 : 1.4).resolved(appearance));
        painter.drawRoundedRect(plate, toolbarRadius, toolbarRadius);
    }
    const QRectF square(plate.center().x() - toolbarSymbolSize / 2, plate.center().y() - toolbarSymbolSize / 2,
        toolbarSymbolSize, toolbarSymbolSize);
    ThemeIcon::paint(painter, m_symbol, square, Color::sSecondary().resolved(appearance));
    // The plate fills the widget, so the ring is moved inwards by one pixel to avoid being
    // clipped.
    FocusRing::paint(painter, *this, plate.adjusted(1, 1, -1, -1), toolbarRadius);
}

} // namespace velmora
