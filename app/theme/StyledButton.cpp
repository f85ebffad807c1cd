#include "app/theme/StyledButton.h"

#include "app/theme/FocusRing.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace velmora {

StyledButton::StyledButton(const QString& text, const ButtonStyle& style, QWidget* parent)
    : QAbstractButton(parent)
    , m_style(style)
{
    setText(text);
    setFont(ButtonStyle::font());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void StyledButton::setButtonStyle(const ButtonStyle& style)
{
    m_style = style;
    updateGeometry();
    update();
}

QRectF StyledButton::shapeRect() const
{
    return QRectF(rect()).marginsRemoved(m_style.shadowMargins());
}

QSize StyledButton::sizeHint() const
{
    const QFontMetricsF metrics(ButtonStyle::font());
    const QSizeF label(metrics.horizontalAdvance(text()), metrics.height());
    const QSizeF shape = m_style.shapeSize(label);
    const QMarginsF margins = m_style.shadowMargins();
    return QSize(int(std::ceil(shape.width() + margins.left() + margins.right())),
        int(std::ceil(shape.height() + margins.top() + margins.bottom())));
}

void StyledButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_style.paint(painter, shapeRect(), appearanceOf(*this), isDown(),
        [this](QPainter& p, const QRectF& labelRect, const QColor& textColor) {
            p.setPen(textColor);
            p.drawText(labelRect, Qt::AlignCenter | Qt::TextSingleLine, text());
        });
    const double r = ButtonStyle::cornerRadius + 1;
    FocusRing::paint(painter, *this, shapeRect().adjusted(-1, -1, 1, 1), r);
}

bool StyledButton::hitButton(const QPoint& position) const
{
    return shapeRect().contains(position);
}

} // namespace velmora
