/*
 * Shows text in one of two modes: a single line elided at the widget's width, or a paragraph whose
 * height follows from its width. Size hints, flags and painting each branch on m_wordWrap.
 * Measuring a paragraph and drawing it use the same flags, so the lines break alike in both.
 */
#include "app/theme/ThemeText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace velmora {

ThemeText::ThemeText(const QString& text, const QFont& font, const Color& color, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
{
    setFont(font);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ThemeText::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ThemeText::setColor(const Color& color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void ThemeText::setWordWrap(bool on)
{
    m_wordWrap = on;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(on);
    // sizePolicy returns a copy, so the change takes effect only once it is set again.
    setSizePolicy(policy);
    updateGeometry();
}

void ThemeText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

int ThemeText::flags() const
{
    return int(m_alignment) | (m_wordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
}

ThemeText* ThemeText::paragraph(const QString& text, const QFont& font, const Color& color, QWidget* parent)
{
    auto* label = new ThemeText(text, font, color, parent);
    label->setWordWrap(true);
    return label;
}

QSize ThemeText::sizeHint() const
{
    const QFontMetrics metrics(font());
    if (m_wordWrap)
        return QSize(240, heightForWidth(240));
    return QSize(textWidth(), metrics.height());
}

QSize ThemeText::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    if (m_wordWrap)
        return QSize(60, metrics.height());
    // At most six average characters are demanded: with an average of 7, a text 100 wide can
    // shrink to 42, while one 30 wide keeps its 30 and is not cut.
    return QSize(qMin(textWidth(), metrics.averageCharWidth() * 6), metrics.height());
}

int ThemeText::textWidth() const
{
    // Whole pixels upwards: a width rounded down would elide the text it was measured for.
    return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text)));
}

int ThemeText::heightForWidth(int width) const
{
    if (!m_wordWrap)
        return QWidget::heightForWidth(width);
    const QFontMetrics metrics(font());
    // The height of 100000 just gives the text ample room; only the measured height is returned.
    return metrics.boundingRect(QRect(0, 0, width, 100000), flags(), m_text).height();
}

void ThemeText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_color.resolved(*this));
    const QString shown = m_wordWrap ? m_text : fontMetrics().elidedText(m_text, Qt::ElideRight, width());
    painter.drawText(rect(), flags(), shown);
}

void ThemeText::changeEvent(QEvent* event)
{
    // Both hints are computed from the font, so a layout would keep outdated sizes without this.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace velmora
