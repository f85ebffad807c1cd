/*
 * Measures and paints a symbol and the text to its right as one line. sizeHint and paintEvent both
 * build on symbolSize and gap, so the width asked for matches what is drawn. A new text refreshes
 * the accessible name, the geometry and the picture, while a new colour needs only a repaint.
 */
#include "app/theme/SymbolLabel.h"

#include "app/theme/ThemeIcon.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace velmora {

namespace {

constexpr double gap = 5;

} // namespace

SymbolLabel::SymbolLabel(
    const QString& symbol, const QString& text, const QFont& font, const Color& color, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_text(text)
    , m_color(color)
{
    setFont(font);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolLabel::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void SymbolLabel::setColor(const Color& color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

double SymbolLabel::symbolSize() const
{
    // An ascent of 12 gives 12.6, rounded to a symbol of 13 pixels.
    return std::round(QFontMetricsF(font()).ascent() * 1.05);
}

QSize SymbolLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return QSize(
        int(std::ceil(symbolSize() + gap + metrics.horizontalAdvance(m_text))), int(std::ceil(metrics.height())));
}

void SymbolLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor color = m_color.resolved(*this);
    const double side = symbolSize();
    const QFontMetricsF metrics(font());
    // The symbol sits on the text's middle: between the baseline and the top of the capitals.
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    // With the baseline at 15 and capitals 9 high, the symbol is centred on 10.5.
    const double middle = baseline - metrics.capHeight() / 2;
    ThemeIcon::paint(painter, m_symbol, QRectF(0, middle - side / 2, side, side), color);
    painter.setPen(color);
    // Given a point, drawText puts the baseline there, not the top of the text.
    painter.drawText(QPointF(side + gap, baseline), m_text);
}

} // namespace velmora
