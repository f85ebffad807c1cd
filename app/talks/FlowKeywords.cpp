/*
 * Lays out and paints a column of words, each with a symbol that shows whether its row index is in
 * the covered set. rowHeight() and top() fix the row grid from the font and the widget's current
 * height; symbolRect(), textRect() and strikeY() place one row's parts in it, and paintEvent()
 * draws from them. No geometry is stored, so a resize or a new word list needs no recalculation
 * step.
 */
#include "app/talks/FlowKeywords.h"

#include "app/theme/Color.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeIcon.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace velmora {

FlowKeywords::FlowKeywords(QStringList words, QSet<int> covered, QWidget* parent)
    : QWidget(parent)
    , m_words(std::move(words))
    , m_covered(std::move(covered))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void FlowKeywords::setWords(const QStringList& words)
{
    if (m_words == words)
        return;
    // The covered set stays as it is, so its positions now mark whatever words stand in those
    // rows.
    m_words = words;
    // The size hint depends on the words, so the parent layout has to ask again; covering a word
    // changes only the painting.
    updateGeometry();
    update();
}

void FlowKeywords::setCovered(const QSet<int>& covered)
{
    if (m_covered == covered)
        return;
    m_covered = covered;
    update();
}

QFont FlowKeywords::textFont() const
{
    return ThemeFont::system(fontSize, QFont::Medium, ThemeFont::Design::Rounded);
}

double FlowKeywords::rowHeight() const
{
    return std::max(QFontMetricsF(textFont()).height(), fontSize);
}

double FlowKeywords::top() const
{
    const qsizetype rows = m_words.size();
    // There is one gap fewer than rows, and the clamp stops an empty list from counting a gap of
    // -10. With rows 31 high, three words take 3 * 31 + 2 * 10 = 113, so a widget 213 high starts
    // them at 50.
    const double block = rows * rowHeight() + std::max<qsizetype>(rows - 1, 0) * rowSpacing;
    // Negative when the block is taller than the widget, which then cuts it equally above and
    // below.
    return (height() - block) / 2;
}

QRectF FlowKeywords::symbolRect(int row) const
{
    if (row < 0 || row >= m_words.size())
        return {};
    const double h = rowHeight();
    const double y = top() + row * (h + rowSpacing);
    const double side = fontSize;
    return QRectF(0, y + (h - side) / 2, side, side);
}

QRectF FlowKeywords::textRect(int row) const
{
    if (row < 0 || row >= m_words.size())
        return {};
    const QFontMetricsF metrics(textFont());
    const QRectF symbol = symbolRect(row);
    const double h = rowHeight();
    const double y = top() + row * (h + rowSpacing);
    return QRectF(symbol.right() + symbolSpacing, y, metrics.horizontalAdvance(m_words.at(row)), h);
}

double FlowKeywords::strikeY(int row) const
{
    const QRectF text = textRect(row);
    const QFontMetricsF metrics(textFont());
    // paintEvent() repeats this baseline formula; change both together or the line drifts off the
    // text.
    const double baseline = text.top() + (text.height() - metrics.height()) / 2 + metrics.ascent();
    return baseline - metrics.strikeOutPos();
}

QSize FlowKeywords::sizeHint() const
{
    const QFontMetricsF metrics(textFont());
    double width = 0;
    for (const QString& word : m_words)
        width = std::max(width, metrics.horizontalAdvance(word));
    const qsizetype rows = m_words.size();
    const double height = rows * rowHeight() + std::max<qsizetype>(rows - 1, 0) * rowSpacing;
    // An empty list still asks for the symbol and its gap, 26 + 12 = 38 wide, with no height.
    return QSize(qCeil(fontSize + symbolSpacing + width), qCeil(height));
}

void FlowKeywords::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(textFont());
    const QFontMetricsF metrics(textFont());
    const QColor green = Color::sGreen().resolved(*this);
    const QColor amber = Color::sAmber().resolved(*this);
    const QColor faint = Color::sFaint().resolved(*this);
    for (int row = 0; row < m_words.size(); ++row) {
        const bool covered = m_covered.contains(row);
        ThemeIcon::paint(painter, covered ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
            symbolRect(row), covered ? green : amber);
        const QRectF text = textRect(row);
        const double baseline = text.top() + (text.height() - metrics.height()) / 2 + metrics.ascent();
        painter.setPen(covered ? faint : QColor(Qt::white));
        painter.drawText(QPointF(text.left(), baseline), m_words.at(row));
        if (covered) {
            const double y = strikeY(row);
            painter.setPen(QPen(faint, std::max(1.5, metrics.lineWidth())));
            painter.drawLine(QPointF(text.left(), y), QPointF(text.right(), y));
        }
    }
}

} // namespace velmora
