/*
 * Divides its width into equal segments, one per option, and maps presses back to options.
 * segmentRect() is the one source of that geometry, used for drawing and for hit testing, so the
 * two cannot drift apart. The options, the current index and choose() come from ChoicePicker.
 */
#include "app/theme/SegmentedPicker.h"

#include "app/theme/Color.h"
#include "app/theme/FocusRing.h"
#include "app/theme/ThemeFont.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace velmora {

namespace {

constexpr int segmentPadding = 14;
constexpr int pickerHeight = 26;
constexpr double segmentRadius = 7;

} // namespace

SegmentedPicker::SegmentedPicker(const QStringList& options, QWidget* parent)
    : ChoicePicker(options, parent)
{
    setFont(ThemeFont::system(12, QFont::Medium));
}

QSize SegmentedPicker::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int widest = widestOption(metrics);
    // Three options with a widest label of 40 ask for 3 * (40 + 28) + 4 = 208 pixels, the 4 being
    // a 2-pixel margin on both sides.
    return QSize(int(options().size()) * (widest + 2 * segmentPadding) + 4, pickerHeight);
}

QRectF SegmentedPicker::segmentRect(int index) const
{
    // Counting at least 1 option keeps an empty list from dividing by zero. At width 208 with
    // three options a segment is 68 wide and the second starts at 70.
    const double segment = (width() - 4.0) / std::max<qsizetype>(1, options().size());
    return QRectF(2 + index * segment, 2, segment, height() - 4.0);
}

void SegmentedPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(*this);
    if (!isEnabled())
        painter.setOpacity(0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color::sButtonTint().opacity(1.6).resolved(appearance));
    painter.drawRoundedRect(QRectF(rect()), segmentRadius, segmentRadius);
    for (int i = 0; i < options().size(); ++i) {
        const QRectF segment = segmentRect(i);
        const bool chosen = i == currentIndex();
        if (chosen) {
            // The text pen of the previous segment is still set and would outline the fill.
            painter.setPen(Qt::NoPen);
            painter.setBrush(Color::sAmber().resolved(appearance));
            painter.drawRoundedRect(segment, segmentRadius - 2, segmentRadius - 2);
        }
        painter.setPen(chosen ? QColor(Qt::white) : Color::sText().resolved(appearance));
        painter.drawText(segment, Qt::AlignCenter | Qt::TextSingleLine, options()[i]);
    }
    FocusRing::paint(painter, *this, QRectF(rect()).adjusted(1, 1, -1, -1), segmentRadius);
}

void SegmentedPicker::mousePressEvent(QMouseEvent* event)
{
    for (int i = 0; i < options().size(); ++i) {
        // contains() counts the edges, so a press on a shared border goes to the earlier segment;
        // one in the outer margin chooses nothing.
        if (segmentRect(i).contains(event->position())) {
            choose(i);
            return;
        }
    }
}

} // namespace velmora
