/*
 * Draws a closed pop-up picker and runs its menu while it is open. The option list and the current
 * index come from ChoicePicker; a left press or an opening key leads to openMenu(), which hands
 * the picked index to choose(). The size is measured from the widest option, so a change of choice
 * does not need another width.
 */
#include "app/theme/MenuPicker.h"

#include "app/theme/Color.h"
#include "app/theme/FocusRing.h"
#include "app/theme/ThemeFont.h"

#include <QActionGroup>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velmora {

namespace {

constexpr int menuPadding = 10;
constexpr int menuChevronWidth = 8;
constexpr int menuHeight = 26;
constexpr double menuRadius = 7;

} // namespace

MenuPicker::MenuPicker(const QStringList& options, QWidget* parent)
    : ChoicePicker(options, parent)
{
    setFont(ThemeFont::system(13));
    setCursor(Qt::PointingHandCursor);
}

QSize MenuPicker::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int widest = widestOption(metrics);
    // This is 38 pixels plus the widest option. With a widest option of 60 the width is 98, the
    // chevrons start at 80 and the text rectangle in paintEvent() is 80 - 20 = 60 wide, an exact
    // fit.
    return QSize(menuPadding + widest + menuPadding + menuChevronWidth + menuPadding, menuHeight);
}

void MenuPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(*this);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Color::sHairline().opacity(1.5).resolved(appearance), 1));
    painter.setBrush(Color::sButtonTint().resolved(appearance));
    painter.drawRoundedRect(frame, menuRadius, menuRadius);

    const QColor text = Color::sText().resolved(appearance);
    painter.setPen(text);
    const int chevronLeft = width() - menuPadding - menuChevronWidth;
    // Without a valid index the button shows just its chevrons.
    if (currentIndex() >= 0 && currentIndex() < options().size())
        painter.drawText(QRect(menuPadding, 0, chevronLeft - 2 * menuPadding, height()),
            Qt::AlignLeft | Qt::AlignVCenter, options()[currentIndex()]);

    // Up-and-down chevrons: the mark of a pop-up choice.
    const double middle = height() / 2.0;
    QPainterPath chevrons;
    chevrons.moveTo(chevronLeft, middle - 2);
    chevrons.lineTo(chevronLeft + menuChevronWidth / 2.0, middle - 6);
    chevrons.lineTo(chevronLeft + menuChevronWidth, middle - 2);
    // A second moveTo starts a separate subpath; without it a line would join the two chevrons.
    chevrons.moveTo(chevronLeft, middle + 2);
    chevrons.lineTo(chevronLeft + menuChevronWidth / 2.0, middle + 6);
    chevrons.lineTo(chevronLeft + menuChevronWidth, middle + 2);
    painter.setPen(QPen(Color::sSecondary().resolved(appearance), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevrons);
    FocusRing::paint(painter, *this, frame.adjusted(-0.5, -0.5, 0.5, 0.5), menuRadius);
}

void MenuPicker::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        openMenu();
}

void MenuPicker::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        openMenu();
        break;
    default:
        ChoicePicker::keyPressEvent(event);
    }
}

void MenuPicker::openMenu()
{
    if (!isEnabled())
        return;
    QMenu menu(this);
    auto* group = new QActionGroup(&menu);
    for (int i = 0; i < options().size(); ++i) {
        QAction* action = menu.addAction(options()[i]);
        action->setCheckable(true);
        action->setChecked(i == currentIndex());
        // The index travels with the action, so two options with the same text stay distinct.
        action->setData(i);
        group->addAction(action);
    }
    // exec() blocks in its own event loop and returns null when the menu is dismissed, which
    // leaves the choice as it was. The action belongs to the menu on the stack, so its data has to
    // be read before this function returns.
    if (QAction* chosen = menu.exec(mapToGlobal(QPoint(0, height()))))
        choose(chosen->data().toInt());
}

} // namespace velmora
