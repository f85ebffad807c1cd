/*
 * Shows a number of words per minute as a fixed-size text whose colour follows the value. setWpm()
 * asks for a new layout as well as a repaint, because going from 99 to 100 widens the text.
 */
#include "app/theme/PaceReadout.h"

#include "app/theme/ThemeFont.h"

#include <QFontMetrics>
#include <QPainter>

namespace velmora {

PaceReadout::PaceReadout(qint64 wpm, QWidget* parent)
    : QWidget(parent)
    , m_wpm(wpm)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PaceReadout::setWpm(qint64 wpm)
{
    if (m_wpm == wpm)
        return;
    m_wpm = wpm;
    updateGeometry();
    update();
}

QString PaceReadout::text() const
{
    return tr("%1 opm").arg(m_wpm);
}

const Color& PaceReadout::color(qint64 wpm)
{
    // The higher limit is tested first, since 215 also passes the lower one; 209 is still amber
    // and 179 secondary.
    if (wpm >= 210)
        return Color::sRec();
    if (wpm >= 180)
        return Color::sAmberBright();
    return Color::sSecondary();
}

// Hides QWidget::font(), so measuring and painting in this class use this font whatever setFont()
// was given.
QFont PaceReadout::font()
{
    return ThemeFont::system(12, QFont::Medium, ThemeFont::Design::Monospaced);
}

QSize PaceReadout::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()), metrics.height());
}

void PaceReadout::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color(m_wpm).resolved(*this));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace velmora
