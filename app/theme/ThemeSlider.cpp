/*
 * Converts between pointer positions and whole steps, and draws the track and knob from the
 * result. knobCentre and valueAt are inverses built on the same inset, so the knob lands under the
 * pointer to the nearest step. A left press marks the slider down, and moves and releases count
 * only while it is down. The knob is drawn from sliderPosition rather than value, so it follows a
 * drag even when tracking is off.
 */
#include "app/theme/ThemeSlider.h"

#include "app/theme/Color.h"
#include "app/theme/FocusRing.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace velmora {

namespace {

constexpr double trackHeight = 4;
// Half of 18 plus 1 gives 10, the distance from the widget's edge to the knob's centre at either
// end.
constexpr double inset = ThemeSlider::knobDiameter / 2 + 1; // room for the knob's shadow

} // namespace

ThemeSlider::ThemeSlider(QWidget* parent)
    : QAbstractSlider(parent)
{
    setOrientation(Qt::Horizontal);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ThemeSlider::sizeHint() const
{
    return QSize(200, int(knobDiameter) + 4);
}

QSize ThemeSlider::minimumSizeHint() const
{
    return QSize(int(4 * knobDiameter), int(knobDiameter) + 4);
}

double ThemeSlider::knobCentre() const
{
    const double span = maximum() - minimum();
    // With a width of 220 and a range of 0 to 100, position 25 lies at 10 + 0.25 * 200 = 60. An
    // empty range keeps the knob at the left end.
    const double fraction = span > 0 ? double(sliderPosition() - minimum()) / span : 0.0;
    return inset + fraction * (width() - 2 * inset);
}

int ThemeSlider::valueAt(double x) const
{
    const double travel = width() - 2 * inset;
    // The reverse of the example above: x = 60 gives 0.25 and so 25. Positions beyond the ends are
    // clamped to the minimum or maximum.
    const double fraction = travel > 0 ? std::clamp((x - inset) / travel, 0.0, 1.0) : 0.0;
    return minimum() + int(std::lround(fraction * (maximum() - minimum())));
}

void ThemeSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const Appearance appearance = appearanceOf(*this);
    const double middle = height() / 2.0;
    const double knob = knobCentre();

    const QRectF track(inset, middle - trackHeight / 2, width() - 2 * inset, trackHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color::sFaint().opacity(0.35).resolved(appearance));
    painter.drawRoundedRect(track, trackHeight / 2, trackHeight / 2);
    painter.setBrush(Color::sAmber().resolved(appearance));
    // The amber part ends at the knob's centre, where the knob painted later covers its rounded
    // end.
    painter.drawRoundedRect(
        QRectF(track.left(), track.top(), knob - track.left(), trackHeight), trackHeight / 2, trackHeight / 2);

    const QRectF knobRect(knob - knobDiameter / 2, middle - knobDiameter / 2, knobDiameter, knobDiameter);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(knobRect.translated(0, 0.75).adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setBrush(appearance == Appearance::Dark ? QColor(0xE9E4DA) : QColor(Qt::white));
    painter.setPen(QPen(Color::sHairline().opacity(2.0).resolved(appearance), 0.75));
    painter.drawEllipse(knobRect);
    FocusRing::paint(painter, *this, knobRect.adjusted(-1.5, -1.5, 1.5, 1.5), knobDiameter / 2 + 1.5);
}

void ThemeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The slider goes down first, because QAbstractSlider emits sliderMoved only while it is down.
    setSliderDown(true);
    setSliderPosition(valueAt(event->position().x()));
    event->accept();
}

void ThemeSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    setSliderPosition(valueAt(event->position().x()));
    event->accept();
}

void ThemeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    setSliderPosition(valueAt(event->position().x()));
    // The last position is set before this, so that with tracking off the base class takes it over
    // as the value on release.
    setSliderDown(false);
    event->accept();
}

void ThemeSlider::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        // An ignored wheel event travels on to the parent, which can then scroll.
        event->ignore();
        return;
    }
    QAbstractSlider::wheelEvent(event);
}

} // namespace velmora
