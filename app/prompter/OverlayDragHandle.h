#pragma once

#include <QWidget>

#include <optional>

namespace velmora {

// The strip along the bottom edge of the floating prompter panel by which the user drags the
// panel's height: a capsule of 64 x 5 points in its middle, white at `fill` opacity (shown while
// the pointer is over the panel, invisible otherwise, though the whole strip still takes drags).
//
// A drag counts once the pointer has moved 10 points from where it was pressed; then each move
// reports the vertical movement since the last report (downwards positive, in global
// coordinates), and letting go reports the end. Main thread only.
class OverlayDragHandle final : public QWidget {
    Q_OBJECT

public:
    static constexpr int stripHeight = 14;
    static constexpr double capsuleWidth = 64;
    static constexpr double capsuleHeight = 5;
    static constexpr double minimumDistance = 10;

    explicit OverlayDragHandle(QWidget* parent = nullptr);

    double fill() const { return m_fill; }
    void setFill(double opacity);

signals:
    // The pointer moved `dy` points down (negative: up) since the last report.
    void dragged(double dy);
    // The drag has ended.
    void dragEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double m_fill = 0;
    std::optional<QPointF> m_pressedAt;
    bool m_dragging = false;
    // The vertical translation already reported.
    double m_lastDragY = 0;
};

} // namespace velmora
