#pragma once

#include "app/theme/Color.h"

#include <QWidget>

namespace velmora {

// A vertical level meter filling the space it is given: a capsule track and, from the bottom, a
// bar of the track's height times the level (at least 2 pixels), green below 0.7, bright amber
// from 0.7 and record red from 0.92. The level is not clamped; callers pass 0 to 1.
class AudioMeter : public QWidget {
    Q_OBJECT
public:
    explicit AudioMeter(float level = 0, QWidget* parent = nullptr);

    float level() const { return m_level; }
    void setLevel(float level);

    static const Color& barColor(float level);
    static constexpr double minimumBarHeight = 2;
    // The bar's height in a track `trackHeight` high.
    static double barHeight(float level, double trackHeight);

    QSize sizeHint() const override { return QSize(6, 26); }
    QSize minimumSizeHint() const override { return QSize(2, 2); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_level;
};

} // namespace velmora
