/*
 * Paints a flat button in two layers, an optional filled circle and a theme symbol over it, both
 * centred in the widget. The setters store the new look and ask for a repaint; paintEvent() reads
 * it back together with the enabled and pressed state.
 */
#include "app/prompter/SymbolButton.h"

#include "app/theme/ThemeIcon.h"

#include <QPainter>

#include <algorithm>

// The panel's symbols live in this static library; their resource registers itself only when
// something refers to it.
static void initPanelIcons()
{
    // Q_INIT_RESOURCE has to be used outside a namespace, so this helper stays at global scope.
    Q_INIT_RESOURCE(PanelIcons);
}

namespace velmora {

SymbolButton::SymbolButton(const QString& symbol, double symbolSize, QColor color, int side, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_symbolSize(symbolSize)
    , m_color(color)
    , m_side(side)
{
    // Runs once per process, at the first button; the comma expression gives the void call a
    // value.
    static const bool registered = (initPanelIcons(), true);
    Q_UNUSED(registered);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(symbol);
}

void SymbolButton::setSymbol(const QString& symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    setAccessibleName(symbol);
    update();
}

void SymbolButton::setCircle(std::optional<QColor> fill)
{
    m_circle = fill;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled wins over pressed, and the opacity dims circle and symbol alike.
    if (!isEnabled())
        painter.setOpacity(0.4);
    else if (isDown())
        painter.setOpacity(0.6);
    const QRectF area = rect();
    if (m_circle) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*m_circle);
        // The shorter side is the diameter: in a 40 by 30 area the circle is 30 wide and starts at
        // x 5.
        const double side = std::min(area.width(), area.height());
        painter.drawEllipse(QRectF(area.center().x() - side / 2, area.center().y() - side / 2, side, side));
    }
    const QRectF symbol(
        area.center().x() - m_symbolSize / 2, area.center().y() - m_symbolSize / 2, m_symbolSize, m_symbolSize);
    ThemeIcon::paint(painter, m_symbol, symbol, m_color);
}

} // namespace velmora
