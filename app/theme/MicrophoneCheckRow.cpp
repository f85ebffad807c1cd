/*
 * Paints the microphone's symbol, name and verdict itself and leaves the level display to a child
 * AudioMeter. Name and state live in the row, and changing either refreshes the accessible
 * description, the size hint and the picture; the level lives in the meter, so setLevel() touches
 * nothing else here. resizeEvent() places the meter near the right edge, and paintEvent() takes
 * the meter's position as the limit for the text.
 */
#include "app/theme/MicrophoneCheckRow.h"

#include "app/theme/AudioMeter.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeIcon.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velmora {

namespace {

constexpr int rowPadding = 12;
constexpr int rowSpacing = 10;
constexpr int iconWidth = 20;
constexpr int iconSize = 16;
constexpr int minimumSpacer = 6;
constexpr int meterWidth = 6;
constexpr int meterHeight = 26;
constexpr int rowMinimumHeight = 44;
constexpr double cornerRadius = 12;

QFont nameFont()
{
    return ThemeFont::system(11, QFont::DemiBold, ThemeFont::Design::Monospaced);
}

QFont stateFont()
{
    return ThemeFont::system(10, QFont::Medium, ThemeFont::Design::Monospaced);
}

} // namespace

MicrophoneCheckRow::MicrophoneCheckRow(const QString& name, float level, MicrophoneCheckState state, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_state(state)
    , m_meter(new AudioMeter(level, this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The setters return early on an unchanged value, so the first description has to be set here.
    updateAccessibility();
}

void MicrophoneCheckRow::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    updateAccessibility();
    updateGeometry();
    update();
}

float MicrophoneCheckRow::level() const
{
    return m_meter->level();
}

void MicrophoneCheckRow::setLevel(float level)
{
    m_meter->setLevel(level);
}

void MicrophoneCheckRow::setState(MicrophoneCheckState state)
{
    if (m_state == state)
        return;
    m_state = state;
    updateAccessibility();
    // The verdict's length feeds sizeHint(), so the layout has to be told as well.
    updateGeometry();
    update();
}

const Color& MicrophoneCheckRow::color(MicrophoneCheckState state)
{
    switch (state) {
    case MicrophoneCheckState::Waiting:
        return Color::sSecondary();
    case MicrophoneCheckState::Low:
        return Color::sAmberBright();
    case MicrophoneCheckState::Ready:
        return Color::sGreen();
    case MicrophoneCheckState::TooLoud:
        return Color::sRec();
    }
    // Reached just for a value outside the four enumerators; the switch has no default, so a
    // compiler can point out a state that was added but not handled.
    return Color::sSecondary();
}

QString MicrophoneCheckRow::symbol(MicrophoneCheckState state)
{
    return state == MicrophoneCheckState::Ready ? QStringLiteral("mic.fill") : QStringLiteral("mic");
}

QSize MicrophoneCheckRow::sizeHint() const
{
    const QFontMetrics name(nameFont());
    const QFontMetrics verdict(stateFont());
    const int text = std::max(name.horizontalAdvance(m_name), verdict.horizontalAdvance(label(m_state)));
    const int height = std::max({ rowMinimumHeight, name.height() + 1 + verdict.height(), meterHeight });
    // Everything but the text takes 12 + 20 + 10 + 10 + 6 + 10 + 6 + 12 = 86 pixels, so a text 200
    // wide asks for 286.
    return QSize(
        rowPadding + iconWidth + rowSpacing + text + rowSpacing + minimumSpacer + rowSpacing + meterWidth + rowPadding,
        height);
}

QSize MicrophoneCheckRow::minimumSizeHint() const
{
    // The same 86 pixels without the text, which may be elided; the height is not given up.
    return QSize(
        rowPadding + iconWidth + 3 * rowSpacing + minimumSpacer + meterWidth + rowPadding, sizeHint().height());
}

void MicrophoneCheckRow::resizeEvent(QResizeEvent*)
{
    // In a row of 300 by 44 the meter lands at x 282, y 9.
    m_meter->setGeometry(width() - rowPadding - meterWidth, (height() - meterHeight) / 2, meterWidth, meterHeight);
}

void MicrophoneCheckRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor stateColor = color(m_state).resolved(*this);

    // The plate is dark in both appearances, so its texts stay readable on it.
    const QRectF plate = rect();
    QPainterPath path;
    path.addRoundedRect(plate, cornerRadius, cornerRadius);
    painter.fillPath(path, QColor(0, 0, 0, qRound(0.58 * 255)));
    QColor border = stateColor;
    // Scaling the colour's own alpha, not replacing it, keeps a translucent state colour
    // proportionally fainter.
    border.setAlphaF(border.alphaF() * 0.28f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(plate.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);

    const QRectF icon(rowPadding, (height() - iconSize) / 2.0, iconWidth, iconSize);
    ThemeIcon::paint(painter, symbol(m_state), icon, stateColor);

    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics stateMetrics(stateFont());
    const int textLeft = rowPadding + iconWidth + rowSpacing;
    // With the meter at x = width - 18 this comes to width - 86, matching sizeHint(); in a
    // narrower row it is held at 0 instead of turning negative.
    const int textWidth = std::max(0, m_meter->x() - rowSpacing - minimumSpacer - rowSpacing - textLeft);
    const int textHeight = nameMetrics.height() + 1 + stateMetrics.height();
    const int top = (height() - textHeight) / 2;

    painter.setFont(nameFont());
    painter.setPen(Color::sText().resolved(*this));
    painter.drawText(QRect(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(m_name, Qt::ElideRight, textWidth));
    painter.setFont(stateFont());
    painter.setPen(stateColor);
    painter.drawText(QRect(textLeft, top + nameMetrics.height() + 1, textWidth, stateMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, stateMetrics.elidedText(label(m_state), Qt::ElideRight, textWidth));
}

void MicrophoneCheckRow::updateAccessibility()
{
    setAccessibleName(tr("Mikrofon"));
    setAccessibleDescription(m_name + QStringLiteral(", ") + label(m_state));
}

} // namespace velmora
