#pragma once

#include "app/talks/SlideCanvas.h"

#include <QWidget>

namespace velmora {

// A slide shown in a widget: as large as fits in 16:9, centred, letterboxed in the middle when
// the widget has another shape. It only draws; what it shows is set by its owner.
class SlideView : public QWidget {
    Q_OBJECT

public:
    explicit SlideView(SlideCanvas canvas, QWidget* parent = nullptr);

    const SlideCanvas& canvas() const { return m_canvas; }
    // Shows another slide, theme or assets folder; repaints only when something changed.
    void setCanvas(SlideCanvas canvas);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SlideCanvas m_canvas;
};

} // namespace velmora
