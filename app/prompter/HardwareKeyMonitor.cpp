#include "app/prompter/HardwareKeyMonitor.h"

#include "platform/logging/Logging.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QThread>

#include <array>

namespace velmora {

namespace {

struct KeyBinding {
    Qt::Key key;
    RemoteCommand command;
    // Return, Space and Escape still count with Shift held; the cursor, page and keypad keys
    // (function keys on other keyboards) do not.
    bool shiftAllowed;
};

constexpr std::array<KeyBinding, 10> bindings { {
    { Qt::Key_Return, RemoteCommand::Toggle, true },
    { Qt::Key_Space, RemoteCommand::Toggle, true },
    { Qt::Key_Escape, RemoteCommand::Toggle, true },
    { Qt::Key_Clear, RemoteCommand::Restart, false },
    { Qt::Key_PageUp, RemoteCommand::Back, false },
    { Qt::Key_Left, RemoteCommand::Back, false },
    { Qt::Key_PageDown, RemoteCommand::Forward, false },
    { Qt::Key_Right, RemoteCommand::Forward, false },
    { Qt::Key_Down, RemoteCommand::Faster, false },
    { Qt::Key_Up, RemoteCommand::Slower, false },
} };

// The Lock bit of the X11 and xkb core modifier state that the xcb and wayland platforms hand
// on as an event's native modifiers: set while Caps Lock is on. Qt has no modifier for it.
constexpr quint32 capsLockNativeBit = 1u << 1;

// Text objects that take typing: the classic text widgets, and anything else that answers
// the input-method query as enabled (widgets with Qt::WA_InputMethodEnabled, Quick text items).
bool isTextInput(QObject* object)
{
    if (!object)
        return false;
    if (qobject_cast<QLineEdit*>(object) || qobject_cast<QTextEdit*>(object) || qobject_cast<QPlainTextEdit*>(object)
        || qobject_cast<QAbstractSpinBox*>(object))
        return true;
    if (auto* combo = qobject_cast<QComboBox*>(object); combo && combo->isEditable())
        return true;
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(object, &query);
    return query.value(Qt::ImEnabled).toBool();
}

} // namespace

HardwareKeyMonitor::HardwareKeyMonitor(QObject* parent)
    : QObject(parent)
{
}

void HardwareKeyMonitor::start(EnablingTest isEnabled)
{
    if (m_started)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qCWarning(lcPrompter) << "key monitor: no application to watch yet";
        return;
    }
    Q_ASSERT(QThread::currentThread() == app->thread());
    m_isEnabled = std::move(isEnabled);
    app->installEventFilter(this);
    m_started = true;
}

std::optional<RemoteCommand> HardwareKeyMonitor::commandFor(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const bool capsLock = event.nativeModifiers() & capsLockNativeBit;
    const bool shiftAlone = modifiers == Qt::ShiftModifier && !(event.modifiers() & Qt::KeypadModifier);
    if (capsLock || (modifiers != Qt::NoModifier && !shiftAlone))
        return std::nullopt;
    for (const KeyBinding& binding : bindings) {
        if (binding.key == event.key()) {
            if (modifiers != Qt::NoModifier && !binding.shiftAllowed)
                return std::nullopt;
            return binding.command;
        }
    }
    return std::nullopt;
}

bool HardwareKeyMonitor::mayTake(QObject* receiver) const
{
    if (!m_isEnabled || !m_isEnabled())
        return false;
    // An open menu or popup list moves with these keys itself.
    if (QApplication::activePopupWidget())
        return false;
    // The key goes to the focus object of the focus window, or was sent to a text input itself.
    return !isTextInput(QGuiApplication::focusObject()) && !isTextInput(receiver);
}

bool HardwareKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const std::optional<RemoteCommand> command = commandFor(*key);
    if (!command || !mayTake(watched))
        return QObject::eventFilter(watched, event);

    event->accept();
    // Claiming the shortcut override keeps menu and window shortcuts from firing on the key;
    // the key press that follows it carries out the command.
    if (type == QEvent::KeyPress) {
        qCDebug(lcPrompter).noquote() << "key monitor:" << rawValue(*command);
        emit commandPressed(*command);
    }
    return true;
}

} // namespace velmora
