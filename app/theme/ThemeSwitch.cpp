/*
 * Paints a checkable row with its title on the left and the switch on the right. QAbstractButton
 * keeps the checked state and flips it on a click, so this code only reads isChecked when
 * painting. switchRect anchors the layout: the title is cut to the space before it, and the track,
 * knob and focus ring are placed from it.
 */
#include "app/theme/ThemeSwitch.h"

#include "app/theme/Color.h"
#include "app/theme/FocusRing.h"
#include "app/theme/ThemeFont.h"

#include <QFontMetrics>
#include <QPainter>

namespace velmora {

namespace {

constexpr double switchWidth = 38;
constexpr double switchHeight = 22;
constexpr int labelGap = 12;

} // namespace

ThemeSwitch::ThemeSwitch(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    setCheckable(true);
    setFont(ThemeFont::system(13));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
}

QSize ThemeSwitch::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The extra 4 pixels leave room for the focus ring, which is given a rectangle 2 pixels larger
    // than the switch on each side.
    return QSize(metrics.horizontalAdvance(text()) + labelGap + int(switchWidth) + 4,
        std::max(metrics.height(), int(switchHeight) + 4));
}

QSize ThemeSwitch::minimumSizeHint() const
{
    // The row can shrink to 38 + 12 + 60 = 110 pixels, where a longer title is elided.
    return QSize(int(switchWidth) + labelGap + 60, sizeHint().height());
}

QRectF ThemeSwitch::switchRect() const
{
    return QRectF(width() - switchWidth - 2, (height() - switchHeight) / 2, switchWidth, switchHeight);
}

void ThemeSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(*this);
    if (!isEnabled())
        painter.setOpacity(0.45);

    const QRectF toggle = switchRect();
    painter.setPen(Color::sText().resolved(appearance));
    painter.drawText(QRectF(0, 0, toggle.left() - labelGap, height()), Qt::AlignLeft | Qt::AlignVCenter,
        fontMetrics().elidedText(text(), Qt::ElideRight, int(toggle.left()) - labelGap));

    const double radius = switchHeight / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        isChecked() ? Color::sAmber().resolved(appearance) : Color::sFaint().opacity(0.45).resolved(appearance));
    painter.drawRoundedRect(toggle, radius, radius);

    const double knob = switchHeight - 4;
    // In a row 200 wide the switch spans 160 to 198, so the knob of 18 starts at 162 when off and
    // at 178 when on. QRectF's right edge is exactly left plus width, unlike QRect's.
    const double x = isChecked() ? toggle.right() - 2 - knob : toggle.left() + 2;
    const QRectF knobRect(x, toggle.top() + 2, knob, knob);
    // The shadow goes first and slightly lower, so only its lower edge shows below the knob.
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(knobRect.translated(0, 0.75));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);
    FocusRing::paint(painter, *this, toggle.adjusted(-2, -2, 2, 2), radius + 2);
}

} // namespace velmora
