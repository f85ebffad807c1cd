#pragma once

#include <QAbstractSlider>

namespace velmora {

// A horizontal slider over whole steps, drawn in the theme: a thin track filled in amber up to a
// round knob. Pressing anywhere on the track moves the knob there; the wheel moves it only while
// the slider has the focus, so a scrolling form passes over it.
class ThemeSlider : public QAbstractSlider {
    Q_OBJECT
public:
    explicit ThemeSlider(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr double knobDiameter = 18;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int valueAt(double x) const;
    double knobCentre() const;
};

} // namespace velmora
