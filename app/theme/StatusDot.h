#pragma once

#include "app/theme/Color.h"
#include "app/theme/FollowSignal.h"

#include <QWidget>

namespace velmora {

// A dot in the colour of a following state: faint when paused, bright amber while preparing,
// off script or recovering, green with a soft ring while following, red when failed.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(FollowSignal signal = FollowSignal::Paused, double size = 10, QWidget* parent = nullptr);

    FollowSignal signal() const { return m_signal; }
    void setSignal(FollowSignal signal);
    // The dot's diameter; the widget keeps room around it for the ring.
    double dotSize() const { return m_size; }
    void setDotSize(double size);

    static const Color& color(FollowSignal signal);
    static constexpr double ringWidth = 3;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FollowSignal m_signal;
    double m_size;
};

} // namespace velmora
