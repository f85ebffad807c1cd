/*
 * Draws a button by giving its shape to a ButtonStyle and painting the label line in a callback.
 * sizeHint and that callback add up the same widths for symbol, text and chevron, so a change to
 * one must be made in the other. shapeRect is the geometry they share with the clicks, the focus
 * ring and the place where the menu opens. With a menu set, a press runs it to its end inside
 * openMenu before the handler returns.
 */
#include "app/theme/StyledButton.h"

#include "app/theme/FocusRing.h"
#include "app/theme/ThemeIcon.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr double symbolSize = 16;
constexpr double symbolGap = 7;
constexpr double chevronWidth = 8;
constexpr double chevronGap = 8;

} // namespace

StyledButton::StyledButton(const QString& text, const ButtonStyle& style, QWidget* parent)
    : QAbstractButton(parent)
    , m_style(style)
{
    setText(text);
    setFont(ButtonStyle::font());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The menu is tested at press time, so this one connection also serves a menu that is set or
    // removed later.
    connect(this, &QAbstractButton::pressed, this, [this] {
        if (m_menu)
            openMenu();
    });
}

void StyledButton::setButtonStyle(const ButtonStyle& style)
{
    m_style = style;
    // Another style can bring other padding and shadow margins, so the size may change as well as
    // the picture.
    updateGeometry();
    update();
}

void StyledButton::setSymbol(const QString& symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    updateGeometry();
    update();
}

void StyledButton::setLabelColor(std::optional<Color> color)
{
    if (m_labelColor == color)
        return;
    m_labelColor = color;
    update();
}

void StyledButton::setMenu(QMenu* menu)
{
    if (m_menu == menu)
        return;
    // The QPointer turns null when the menu's owner destroys it, so the tests of m_menu never see
    // a dangling pointer.
    m_menu = menu;
    updateGeometry();
    update();
}

void StyledButton::setDisabledOpacity(double opacity)
{
    m_disabledOpacity = opacity;
    update();
}

QRectF StyledButton::shapeRect() const
{
    return QRectF(rect()).marginsRemoved(m_style.shadowMargins());
}

QSize StyledButton::sizeHint() const
{
    const QFontMetricsF metrics(ButtonStyle::font());
    double width = metrics.horizontalAdvance(text());
    if (!m_symbol.isEmpty())
        width += symbolSize + (text().isEmpty() ? 0 : symbolGap);
    if (m_menu)
        width += chevronGap + chevronWidth;
    // The gap after the symbol counts only with text: a symbol alone adds 16, a symbol with text
    // 23, and a menu another 16.
    const QSizeF shape = m_style.shapeSize(QSizeF(width, metrics.height()));
    const QMarginsF margins = m_style.shadowMargins();
    return QSize(int(std::ceil(shape.width() + margins.left() + margins.right())),
        int(std::ceil(shape.height() + margins.top() + margins.bottom())));
}

void StyledButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(m_disabledOpacity);
    const Appearance appearance = appearanceOf(*this);
    // A pop-up button looks pressed while its menu is open.
    const bool down = isDown() || (m_menu && m_menu->isVisible());
    m_style.paint(painter, shapeRect(), appearance, down,
        [this, appearance](QPainter& p, const QRectF& labelRect, const QColor& styleColor) {
            const QColor color = m_labelColor ? m_labelColor->resolved(appearance) : styleColor;
            // Symbol, text and chevron as one line, centred in the label's rectangle.
            const double textWidth = QFontMetricsF(p.font()).horizontalAdvance(text());
            double width = textWidth;
            if (!m_symbol.isEmpty())
                width += symbolSize + (text().isEmpty() ? 0 : symbolGap);
            if (m_menu)
                width += chevronGap + chevronWidth;
            // A label 60 wide in a rectangle from 0 to 100 starts at 20. One wider than its
            // rectangle starts at the left edge, so its beginning stays in view.
            double x = std::max(labelRect.left(), labelRect.center().x() - width / 2);
            const double middle = labelRect.center().y();
            if (!m_symbol.isEmpty()) {
                ThemeIcon::paint(p, m_symbol, QRectF(x, middle - symbolSize / 2, symbolSize, symbolSize), color);
                x += symbolSize + (text().isEmpty() ? 0 : symbolGap);
            }
            p.setPen(color);
            p.drawText(QRectF(x, labelRect.top(), textWidth, labelRect.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
            x += textWidth;
            if (m_menu) {
                x += chevronGap;
                QPainterPath chevron;
                // The chevron is 8 wide and 4 high, its tip pointing down from the middle line.
                chevron.moveTo(x, middle - 2);
                chevron.lineTo(x + chevronWidth / 2, middle + 2);
                chevron.lineTo(x + chevronWidth, middle - 2);
                p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.setBrush(Qt::NoBrush);
                p.drawPath(chevron);
            }
        });
    // The ring's rectangle is one pixel larger on each side, so its radius grows by one to keep
    // the corners parallel.
    const double r = ButtonStyle::cornerRadius + 1;
    FocusRing::paint(painter, *this, shapeRect().adjusted(-1, -1, 1, 1), r);
}

bool StyledButton::hitButton(const QPoint& position) const
{
    // The margin kept for the shadow belongs to the widget but does not take clicks.
    return shapeRect().contains(position);
}

void StyledButton::openMenu()
{
    QMenu* menu = m_menu;
    const QRectF shape = shapeRect();
    // exec blocks in its own event loop, so this repaint is handled while the menu is open and
    // shows the button pressed.
    update();
    menu->exec(mapToGlobal(QPoint(int(shape.left()), int(std::ceil(shape.bottom())) + 4)));
    // The press that opened the menu ends inside it; the button is not left down.
    setDown(false);
    update();
}

} // namespace velmora
