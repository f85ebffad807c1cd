#pragma once

#include "app/studio/CameraPreview.h"

#include <QPointer>
#include <QWidget>

namespace velmora {

// The studio's live camera picture as the camera content of the composed stage picture: the
// studio's one preview view, filling this widget and cropped to fill it, with round corners for a
// circle (half the diameter). The preview stays the studio's: it is handed back, unparented and
// hidden, when this widget goes, and its mirroring is left as the studio set it.
class LiveCamera : public QWidget {
    Q_OBJECT

public:
    LiveCamera(CameraPreview& view, bool circle, double diameter, QWidget* parent = nullptr);
    ~LiveCamera() override;

    CameraPreview* view() const { return m_view; }
    bool circle() const { return m_circle; }
    double diameter() const { return m_diameter; }
    // Restyles the preview; the stage passes the smaller side of the camera rectangle.
    void setCamera(bool circle, double diameter);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();

    QPointer<CameraPreview> m_view;
    bool m_circle;
    double m_diameter;
};

} // namespace velmora
