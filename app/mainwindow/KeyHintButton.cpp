/*
 * Draws a tinted symbol, a name and a shortcut on one line and passes a click to the action behind
 * them. The action holds the state: each change it signals makes the button copy its text and
 * enabled flag again and ask for a new size. The shortcut is read from the action whenever it is
 * measured or painted. Measuring and painting use the same widths in the same order, so they must
 * be changed together.
 */
#include "app/mainwindow/KeyHintButton.h"

#include "app/theme/FocusRing.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeIcon.h"

#include <QAction>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace velmora {

namespace {

constexpr double gap = 5;
constexpr double symbolSize = 12;

} // namespace

KeyHintButton::KeyHintButton(QAction* action, const QString& symbol, const Color& tint, QWidget* parent)
    : QAbstractButton(parent)
    , m_action(action)
    , m_symbol(symbol)
    , m_tint(tint)
{
    setFont(ThemeFont::system(11, QFont::Medium, ThemeFont::Design::Monospaced));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A click only triggers the action, so button and shortcut end in the same handlers.
    connect(this, &QAbstractButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::changed, this, &KeyHintButton::follow);
    follow();
}

QString KeyHintButton::keyText() const
{
    // The pointer turns null when the action is destroyed, and the key text is then empty.
    return m_action ? m_action->shortcut().toString(QKeySequence::NativeText) : QString();
}

void KeyHintButton::follow()
{
    if (!m_action)
        return;
    setText(m_action->text());
    setAccessibleName(m_action->text() + QLatin1Char(' ') + keyText());
    setEnabled(m_action->isEnabled());
    // The size hint depends on both texts, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize KeyHintButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const double width
        = symbolSize + gap + metrics.horizontalAdvance(text()) + gap + metrics.horizontalAdvance(keyText());
    // The 2 extra pixels match the painting's start at x = 1, leaving one free at either end.
    return QSize(int(std::ceil(width)) + 2, int(std::ceil(metrics.height())) + 6);
}

void KeyHintButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Appearance appearance = appearanceOf(*this);
    if (!isEnabled())
        painter.setOpacity(0.45);
    else if (isDown())
        painter.setOpacity(0.7);
    const QFontMetricsF metrics(font());
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    // Centres the symbol on the capital letters, not on the full line height.
    const double middle = baseline - metrics.capHeight() / 2;
    double x = 1;
    ThemeIcon::paint(
        painter, m_symbol, QRectF(x, middle - symbolSize / 2, symbolSize, symbolSize), m_tint.resolved(appearance));
    x += symbolSize + gap;
    painter.setPen(Color::sSecondary().resolved(appearance));
    painter.drawText(QPointF(x, baseline), text());
    x += metrics.horizontalAdvance(text()) + gap;
    painter.setPen(Color::sFaint().resolved(appearance));
    painter.drawText(QPointF(x, baseline), keyText());
    FocusRing::paint(painter, *this, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4);
}

} // namespace velmora
