/*
 * Draws a button as a symbol stacked over a caption, on a plate painted by one shared
 * AmberButtonStyle. The caption lives in QAbstractButton's text; captionFont() fits it to the
 * current width at each paint, while the size hints measure it at full size, so the hinted height
 * does not shift as the caption shrinks.
 */
#include "app/theme/PresetButton.h"

#include "app/theme/AmberButtonStyle.h"
#include "app/theme/FocusRing.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeIcon.h"

#include <QFontMetricsF>
#include <QPainter>

namespace velmora {

namespace {

constexpr double captionSize = 11;
constexpr double minimumScale = 0.78;
constexpr double presetSymbolSize = 18; // a symbol set in a 15-pixel font
constexpr double captionSpacing = 5;
constexpr int buttonMinimumHeight = 48;
constexpr double presetPadding = 8;

const AmberButtonStyle& look()
{
    // Built on the first call and then shared by the buttons, so nothing that belongs to a single
    // button may go into it.
    static const AmberButtonStyle style(false);
    return style;
}

} // namespace

PresetButton::PresetButton(const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QFont PresetButton::captionFont() const
{
    const double available = width() - 2 * presetPadding;
    const double natural = QFontMetricsF(ThemeFont::system(captionSize, QFont::Medium)).horizontalAdvance(text());
    double size = captionSize;
    // At width 96 the caption has 80 pixels: a natural width of 100 gives 11 * 80 / 100 = 8.8,
    // while 120 would give 7.33 and stops at 11 * 0.78 = 8.58, leaving the rest to elision in
    // paintEvent(). The second test avoids dividing by zero for an empty caption in a button
    // narrower than its padding.
    if (natural > available && natural > 0)
        size = std::max(captionSize * minimumScale, captionSize * available / natural);
    return ThemeFont::system(size, QFont::Medium);
}

QSize PresetButton::sizeHint() const
{
    const QFontMetricsF metrics(ThemeFont::system(captionSize, QFont::Medium));
    const int height
        = std::max(buttonMinimumHeight, int(2 * presetPadding + presetSymbolSize + captionSpacing + metrics.height()));
    // The + 1 makes up for the cut to int: 60.4 + 16 + 1 becomes 77, not 76, so the caption still
    // fits at full size.
    return QSize(int(metrics.horizontalAdvance(text()) + 2 * presetPadding + 1), height);
}

QSize PresetButton::minimumSizeHint() const
{
    return QSize(int(presetSymbolSize + 2 * presetPadding), sizeHint().height());
}

void PresetButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -1);
    look().paint(painter, shape, appearanceOf(*this), isDown(), nullptr);

    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = look().textColor().resolved(*this);
    const QFont caption = captionFont();
    const QFontMetricsF metrics(caption);
    const double block = presetSymbolSize + captionSpacing + metrics.height();
    const double top = (height() - block) / 2;
    ThemeIcon::paint(painter, m_symbol, QRectF(0, top, width(), presetSymbolSize), tint);
    painter.setFont(caption);
    painter.setPen(tint);
    const QRectF line(
        presetPadding, top + presetSymbolSize + captionSpacing, width() - 2 * presetPadding, metrics.height());
    painter.drawText(
        line, Qt::AlignCenter | Qt::TextSingleLine, metrics.elidedText(text(), Qt::ElideRight, line.width()));
    FocusRing::paint(painter, *this, shape, ButtonStyle::cornerRadius);
}

} // namespace velmora
