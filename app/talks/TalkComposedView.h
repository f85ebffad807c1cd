#pragma once

#include "app/talks/SlideCanvas.h"

#include "PrompterCore/documents/CameraLayout.h"

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmora {

// The picture the audience sees of one slide: the slide and the presenter's camera put together
// as the talk film puts them (the rectangles of CameraLayout::frame()), in the largest 16:9
// picture that fits the widget, centred, on the theme's background. Nothing is drawn outside the
// picture.
//
// The camera content is a widget its owner supplies for the camera rectangle; it is told whether
// the camera is a circle and clips itself (widget masks have no smooth edge). The view keeps the
// widget as its child, moves it with every change of size or layout and deletes a widget that the
// factory no longer returns. With a drag handler, an invisible handle over a camera circle reports
// where the pointer drags it; the view never changes the layout itself.
class TalkComposedView : public QWidget {
    Q_OBJECT

public:
    // The camera content for `rect` (picture coordinates) and whether the camera is a circle.
    using CameraContent = std::function<QWidget*(const QRect& rect, bool circle)>;
    // The pointer's position in the picture and the picture's size, for every movement of a drag.
    using CircleDrag = std::function<void(QPointF location, QSizeF size)>;

    // How far the pointer moves before a press on the circle becomes a drag.
    static constexpr double dragThreshold = 10;

    TalkComposedView(SlideCanvas canvas, CameraLayout layout, CameraContent camera, CircleDrag onCircleDrag = {},
        QWidget* parent = nullptr);

    const SlideCanvas& canvas() const { return m_canvas; }
    void setCanvas(SlideCanvas canvas);
    const CameraLayout& cameraLayout() const { return m_layout; }
    void setCameraLayout(const CameraLayout& layout);

    // Rounds the picture's corners and strokes its edge in `stroke`; the corners outside show the
    // window background. Radius 0 (the default) draws square corners without an edge.
    void setRoundedFrame(double radius, QColor stroke);

    // The largest 16:9 rectangle centred in `space`.
    static QRectF pictureRect(const QRectF& space);
    // The picture inside this widget.
    QRectF pictureRect() const;
    // The slide and camera rectangles of the picture, relative to its top-left corner.
    static CameraLayout::Frame frameFor(const CameraLayout& layout, QSizeF picture);
    CameraLayout::Frame frame() const;

    // The camera content shown now; null when the layout shows no camera.
    QWidget* cameraWidget() const;
    // The drag handle over the camera circle; null without a drag handler or without a circle.
    QWidget* handle() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrange();

    SlideCanvas m_canvas;
    CameraLayout m_layout;
    CameraContent m_camera;
    CircleDrag m_onCircleDrag;
    QPointer<QWidget> m_cameraWidget;
    QWidget* m_handle = nullptr;
    QWidget* m_overlay = nullptr;
    double m_cornerRadius = 0;
    QColor m_stroke;
    // The drag on the handle: where the press was (widget coordinates) and whether it moved far
    // enough to count.
    std::optional<QPointF> m_pressAt;
    bool m_dragging = false;
};

} // namespace velmora
