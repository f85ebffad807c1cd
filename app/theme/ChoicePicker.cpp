/*
 * Keeps a list of texts and a current index for subclasses to draw. Changes from code go through
 * setOptions and setCurrentIndex and are silent, while key presses go through choose, which emits
 * activated.
 */
#include "app/theme/ChoicePicker.h"

#include <QKeyEvent>

#include <algorithm>

namespace velmora {

ChoicePicker::ChoicePicker(const QStringList& options, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChoicePicker::setOptions(const QStringList& options)
{
    if (m_options == options)
        return;
    m_options = options;
    // An emptied list also ends at index 0, so subclasses must not assume that the index names an
    // option.
    if (m_current >= m_options.size())
        m_current = 0;
    updateGeometry();
    update();
}

void ChoicePicker::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_options.size() || index == m_current)
        return;
    m_current = index;
    update();
}

void ChoicePicker::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        // At either end the index falls outside the list and choose ignores it, so the selection
        // doesn't wrap around.
        choose(m_current - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        choose(m_current + 1);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ChoicePicker::choose(int index)
{
    if (!isEnabled() || index < 0 || index >= m_options.size() || index == m_current)
        return;
    // Stored before the signal, so slots that read currentIndex see the new choice.
    m_current = index;
    update();
    emit activated(index);
}

int ChoicePicker::widestOption(const QFontMetrics& metrics) const
{
    int widest = 0;
    for (const QString& option : m_options)
        widest = std::max(widest, metrics.horizontalAdvance(option));
    return widest;
}

} // namespace velmora
