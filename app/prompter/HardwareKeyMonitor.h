#pragma once

#include "PrompterCore/remote/RemoteCommand.h"

#include <QObject>

#include <functional>
#include <optional>

class QKeyEvent;

namespace velmora {

// Turns the keyboard's and the presentation clicker's keys into remote commands, so keys and
// the network remote share one command path. Installed on the running application as an event
// filter, it sees every key press before any widget or shortcut does:
//
//   Return, Space, Escape   toggle        Page Up, Left    back
//   Clear (keypad)          restart       Page Down, Right forward
//   Down                    faster        Up               slower
//
// A mapped key is consumed and signalled as commandPressed; every other key goes on as usual. Nothing is taken while
// the enabling test says no, while a menu or popup is open, or while the keyboard focus is in a text input. Modifiers:
// the keypad modifier is ignored; any other modifier, or Caps Lock being on, leaves the key alone, except Shift alone
// with Return, Space or Escape.
class HardwareKeyMonitor final : public QObject {
    Q_OBJECT

public:
    using EnablingTest = std::function<bool()>;

    // The application makes one and hands it on; a monitor stops watching when destroyed.
    explicit HardwareKeyMonitor(QObject* parent = nullptr);

    // Installs the monitor on the running application, once: later calls change nothing, the
    // first caller's test stays in force. The test is called on the main thread at every press
    // of a mapped key. Does nothing before the application object exists.
    void start(EnablingTest isEnabled);
    bool isStarted() const { return m_started; }

signals:
    // A mapped key was pressed and taken, on the main thread.
    void commandPressed(RemoteCommand command);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The command a key press stands for, or nothing.
    static std::optional<RemoteCommand> commandFor(const QKeyEvent& event);
    // Whether a key press is ours to take: enabled, and no text input would receive it.
    bool mayTake(QObject* receiver) const;

    bool m_started = false;
    EnablingTest m_isEnabled;
};

} // namespace velmora
