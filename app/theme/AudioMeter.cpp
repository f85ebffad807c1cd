/*
 * Draws a level as a capsule bar over a capsule track, both resolved against the widget's palette
 * on each paint. A new level only schedules a repaint, and barHeight and barColor turn it into
 * geometry and colour there.
 */
#include "app/theme/AudioMeter.h"

#include <QPainter>

#include <algorithm>

namespace velmora {

AudioMeter::AudioMeter(float level, QWidget* parent)
    : QWidget(parent)
    , m_level(level)
{
}

void AudioMeter::setLevel(float level)
{
    if (m_level == level)
        return;
    m_level = level;
    update();
}

const Color& AudioMeter::barColor(float level)
{
    if (level >= 0.92f)
        return Color::sRec();
    if (level >= 0.7f)
        return Color::sAmberBright();
    return Color::sGreen();
}

double AudioMeter::barHeight(float level, double trackHeight)
{
    // In a track 26 high, level 0.5 gives 13, while 0.05 gives 1.3 and is raised to 2.
    return std::max(minimumBarHeight, trackHeight * double(level));
}

void AudioMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = rect();
    auto capsule = [&](const QRectF& area, const QColor& color) {
        // Half the shorter side keeps the ends round even when a low bar is wider than high.
        const double radius = std::min(area.width(), area.height()) / 2;
        painter.setBrush(color);
        painter.drawRoundedRect(area, radius, radius);
    };
    capsule(track, Color::sButtonTint().resolved(*this));
    const double bar = barHeight(m_level, track.height());
    capsule(QRectF(track.left(), track.bottom() - bar, track.width(), bar), barColor(m_level).resolved(*this));
}

} // namespace velmora
