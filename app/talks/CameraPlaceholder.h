#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

namespace velmora {

// The grey figure that stands for the presenter where the camera would be: in the slide
// thumbnails and in the stage's screenshot mode. It fills the frame its owner gives it, clips
// itself to the inscribed circle when it is a circle, and takes no clicks: they reach whatever
// lies beneath it.
class CameraPlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit CameraPlaceholder(bool circle, QWidget* parent = nullptr);

    bool circle() const { return m_circle; }
    void setCircle(bool circle);

    // The grey of the fill.
    static QColor fill();
    // The figure's colour.
    static QColor figure();
    // Where the figure goes in a frame `frame`: inset 10 and moved down 6 in a circle, inset 18
    // and moved down 12 in a rectangle (the symbol fits the largest square of it, centred).
    static QRectF figureRect(const QRectF& frame, bool circle);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_circle;
};

} // namespace velmora
