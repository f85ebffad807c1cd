/*
 * Draws one line of upper-cased text and sizes itself to it. font() and displayText() serve both
 * sizeHint() and paintEvent(), so what is measured is what is painted.
 */
#include "app/prompter/theme/MetaLabel.h"

#include "app/prompter/theme/ThemeFont.h"

#include <QFontMetrics>
#include <QPainter>

namespace velmora {

MetaLabel::MetaLabel(const QString& text, const Color& tint, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_tint(tint)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void MetaLabel::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(text);
    // The size policy is Fixed, so the layout has to ask for the new sizeHint() before the label
    // can grow or shrink.
    updateGeometry();
    update();
}

void MetaLabel::setTint(const Color& tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    update();
}

QFont MetaLabel::font()
{
    QFont font = ThemeFont::system(11, QFont::DemiBold, ThemeFont::Design::Monospaced);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return font;
}

QSize MetaLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(displayText()), metrics.height());
}

void MetaLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    // Resolved against this widget at each paint, not kept as a finished colour.
    painter.setPen(m_tint.resolved(*this));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, displayText());
}

} // namespace velmora
