// ctest-labels: prompter
#include "app/prompter/HardwareKeyMonitor.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace velmora {
// Sends key events to a real, active window and checks which ones HardwareKeyMonitor turns into
// commands and which go on to the focused widget. Two records are compared: commands collects what
// the monitor emits, and a KeyLog notes the presses that got through to a widget. SetUp() starts
// the monitor with a test that reads the enabled flag, so a test case can switch it between keys.
// The window has to be active and the pad focused before press() is used. PrintTo() stands in the
// enum's own namespace, where GoogleTest finds it, so that failures show a command's raw value.
inline void PrintTo(RemoteCommand command, std::ostream* os)
{
    *os << rawValue(command).toStdString();
}
} // namespace velmora

using namespace velmora;

namespace {

using Commands = QList<RemoteCommand>;

// Records the key presses that reach the widget it watches.
class KeyLog final : public QObject {
public:
    // The widget owns the log, so one made with new goes with its widget. A log on the stack has
    // to be declared after its widget: it is then destroyed first and the widget never tries to
    // delete it.
    explicit KeyLog(QWidget* widget)
        : QObject(widget)
    {
        // A filter on the widget sees a key before the widget handles it, so keys that the widget
        // ignores are noted too.
        widget->installEventFilter(this);
    }
    bool saw(int key) const { return keys.contains(key); }
    QList<int> keys;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent*>(event)->key();
        // The base class returns false, so watching a key never stops it.
        return QObject::eventFilter(watched, event);
    }
};

// A window holding a focusable plain widget, the stand-in for a prompter's text, with the
// monitor installed and enabled. Keys arrive at the window as the windowing system hands them
// on, so shortcuts and focus routing take part.
class HardwareKeyMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window owns the layout, and addWidget() makes it the parent of the pad. The fixture
        // therefore deletes none of its plain pointers.
        layout = new QVBoxLayout(&window);
        pad = new QWidget;
        pad->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(pad);
        padLog = new KeyLog(pad);
        QObject::connect(
            &monitor, &HardwareKeyMonitor::commandPressed, [this](RemoteCommand command) { commands << command; });
        // The lambda captures the fixture and not the flag's value, so a later change of enabled
        // counts without another start().
        monitor.start([this] { return enabled; });
        window.show();
        window.activateWindow();
        // Until the window is active, focusWidget() doesn't report the pad and keys wouldn't be
        // routed to it, so the tests don't go on without it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        pad->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), pad);
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A click is a press and a release. Tests that expect a single command therefore also show
        // that the release gives none.
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }

    // A key press carrying a native modifier state, as the X11 and Wayland platforms send.
    void pressNative(Qt::Key key, quint32 nativeModifiers)
    {
        // Qt's own modifier flags have no value for Caps Lock, so the lock state can only travel
        // in the native modifiers, the last argument.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, 0, 0, nativeModifiers);
        QCoreApplication::sendEvent(window.windowHandle(), &event);
    }

    QWidget window;
    QVBoxLayout* layout = nullptr;
    QWidget* pad = nullptr;
    KeyLog* padLog = nullptr;
    HardwareKeyMonitor monitor;
    bool enabled = true;
    Commands commands;
};

TEST_F(HardwareKeyMonitorTest, MappedKeysGiveTheirCommandAndAreConsumed)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        RemoteCommand command;
    };
    // Shift is accepted with Space, Return and Escape, while the keypad flag alone doesn't stop a
    // key from being mapped. The table of passed keys in the next test has the other side of both
    // rules.
    const Case cases[] = {
        { "Return", Qt::Key_Return, Qt::NoModifier, RemoteCommand::Toggle },
        { "Space", Qt::Key_Space, Qt::NoModifier, RemoteCommand::Toggle },
        { "Escape", Qt::Key_Escape, Qt::NoModifier, RemoteCommand::Toggle },
        { "keypad Clear", Qt::Key_Clear, Qt::KeypadModifier, RemoteCommand::Restart },
        { "Page Up", Qt::Key_PageUp, Qt::NoModifier, RemoteCommand::Back },
        { "Left", Qt::Key_Left, Qt::NoModifier, RemoteCommand::Back },
        { "Page Down", Qt::Key_PageDown, Qt::NoModifier, RemoteCommand::Forward },
        { "Right", Qt::Key_Right, Qt::NoModifier, RemoteCommand::Forward },
        { "keypad Right", Qt::Key_Right, Qt::KeypadModifier, RemoteCommand::Forward },
        { "Down", Qt::Key_Down, Qt::NoModifier, RemoteCommand::Faster },
        { "Up", Qt::Key_Up, Qt::NoModifier, RemoteCommand::Slower },
        { "Shift-Space", Qt::Key_Space, Qt::ShiftModifier, RemoteCommand::Toggle },
        { "Shift-Return", Qt::Key_Return, Qt::ShiftModifier, RemoteCommand::Toggle },
        { "Shift-Escape", Qt::Key_Escape, Qt::ShiftModifier, RemoteCommand::Toggle },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        commands.clear();
        padLog->keys.clear();
        press(c.key, c.modifiers);
        // Comparing the whole list asks for exactly one command; a second one from the same key
        // would fail as well.
        EXPECT_EQ(commands, Commands { c.command });
        EXPECT_FALSE(padLog->saw(c.key)) << "the key went on to the widget as well";
    }
}

TEST_F(HardwareKeyMonitorTest, OtherKeysAndModifiedKeysPassOn)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Shift makes Right, Page Down and keypad Clear pass on, although they are mapped without it.
    // Ctrl-Shift-Space shows that an accepted Shift doesn't excuse Ctrl. The keypad's Enter is a
    // different key from Return and isn't mapped.
    const Case cases[] = {
        { "A", Qt::Key_A, Qt::NoModifier },
        { "Home", Qt::Key_Home, Qt::NoModifier },
        { "plus", Qt::Key_Plus, Qt::NoModifier },
        { "minus", Qt::Key_Minus, Qt::NoModifier },
        { "keypad Enter", Qt::Key_Enter, Qt::KeypadModifier },
        { "Ctrl-Space", Qt::Key_Space, Qt::ControlModifier },
        { "Meta-Space", Qt::Key_Space, Qt::MetaModifier },
        { "Ctrl-Return", Qt::Key_Return, Qt::ControlModifier },
        { "Alt-Right", Qt::Key_Right, Qt::AltModifier },
        { "Ctrl-Shift-Space", Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier },
        { "Shift-Right", Qt::Key_Right, Qt::ShiftModifier },
        { "Shift-Page Down", Qt::Key_PageDown, Qt::ShiftModifier },
        { "Shift-keypad Clear", Qt::Key_Clear, Qt::ShiftModifier | Qt::KeypadModifier },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        commands.clear();
        padLog->keys.clear();
        press(c.key, c.modifiers);
        EXPECT_EQ(commands, Commands {});
        EXPECT_TRUE(padLog->saw(c.key)) << "the key did not reach the widget";
    }
}

TEST_F(HardwareKeyMonitorTest, CapsLockLeavesKeysAloneButNumLockDoesNot)
{
    constexpr quint32 capsLock = 0x02, numLock = 0x10;

    pressNative(Qt::Key_Space, capsLock);
    // Both bits are set here, 0x12. The key still passes on, so Caps Lock decides whether or not
    // Num Lock is on.
    pressNative(Qt::Key_Right, capsLock | numLock);
    EXPECT_EQ(commands, Commands {});
    EXPECT_EQ(padLog->keys, (QList<int> { Qt::Key_Space, Qt::Key_Right }));

    // The same key with only the Num Lock bit is taken, so it was the Caps Lock bit that let it
    // through before.
    pressNative(Qt::Key_Right, numLock);
    EXPECT_EQ(commands, Commands { RemoteCommand::Forward });
}

TEST_F(HardwareKeyMonitorTest, NothingIsTakenFromATextInput)
{
    struct Case {
        const char* name;
        // A factory rather than a widget, so that each input is made in its own round and is gone
        // before the next one begins.
        std::function<QWidget*()> make;
    };
    const Case cases[] = {
        { "line edit", [] { return new QLineEdit; } },
        { "read-only line edit",
            [] {
                auto* edit = new QLineEdit(QStringLiteral("read me"));
                // Nothing can be typed here, yet the keys have to be left alone: the kind of
                // widget counts, not whether it can be edited.
                edit->setReadOnly(true);
                return edit;
            } },
        { "text edit", [] { return new QTextEdit; } },
        { "plain text edit", [] { return new QPlainTextEdit; } },
        { "spin box", [] { return new QSpinBox; } },
        { "editable combo box",
            [] {
                auto* combo = new QComboBox;
                combo->setEditable(true);
                return combo;
            } },
        { "widget taking input-method text",
            [] {
                auto* widget = new QWidget;
                widget->setFocusPolicy(Qt::StrongFocus);
                // This attribute is the only difference from the pad, whose keys are taken.
                widget->setAttribute(Qt::WA_InputMethodEnabled);
                return widget;
            } },
    };
    // Each of these gives a command in the first test, so an empty command list can't come from a
    // key that was never mapped.
    const Qt::Key mappedKeys[] = { Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Right, Qt::Key_Down,
        Qt::Key_PageDown, Qt::Key_Clear };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The layout makes the window the parent, but deleting a child takes it out of its parent,
        // so the widget isn't deleted twice.
        std::unique_ptr<QWidget> input(c.make());
        layout->addWidget(input.get());
        input->show();
        input->setFocus();
        // If the focus had stayed on the pad, the keys would go there and the round would say
        // nothing about this input.
        ASSERT_EQ(QApplication::focusWidget(), input.get());
        KeyLog log(input.get());

        for (Qt::Key key : mappedKeys)
            press(key);

        // Checked once after all seven keys, so a command from any of them fails the round.
        EXPECT_EQ(commands, Commands {});
        for (Qt::Key key : mappedKeys)
            EXPECT_TRUE(log.saw(key)) << "key " << key << " did not reach the text input";
    }

    // Focus back on plain widget: the keys are taken again.
    pad->setFocus();
    press(Qt::Key_Space);
    EXPECT_EQ(commands, Commands { RemoteCommand::Toggle });
}

TEST_F(HardwareKeyMonitorTest, AKeySentStraightToATextInputIsItsOwn)
{
    // The window becomes its parent, but as a local it is destroyed first and removes itself from
    // the window.
    QLineEdit edit;
    layout->addWidget(&edit);
    edit.show();
    // The focus has to stay on the pad, whose keys would be taken. The widget that the key is sent
    // to decides here, not the one with the focus.
    ASSERT_EQ(QApplication::focusWidget(), pad);

    QTest::keyClick(&edit, Qt::Key_Space);
    EXPECT_EQ(commands, Commands {});
    // The blank in the text shows that the key was typed, not merely left without a command.
    EXPECT_EQ(edit.text(), QStringLiteral(" "));
}

TEST_F(HardwareKeyMonitorTest, WhileDisabledEveryKeyPassesAndTheTestIsAskedAtEachKey)
{
    enabled = false;
    press(Qt::Key_Space);
    press(Qt::Key_Right);
    EXPECT_EQ(commands, Commands {});
    EXPECT_EQ(padLog->keys, (QList<int> { Qt::Key_Space, Qt::Key_Right }));

    // start() isn't called again: the monitor asks its test at the next key and finds the new
    // value.
    enabled = true;
    press(Qt::Key_Right);
    EXPECT_EQ(commands, Commands { RemoteCommand::Forward });
}

TEST_F(HardwareKeyMonitorTest, ATakenKeyFiresNoShortcutAndAPassedOneDoes)
{
    QAction action(QStringLiteral("Play"));
    // Space is mapped to a command and is the shortcut too, so both want the same key.
    action.setShortcut(Qt::Key_Space);
    window.addAction(&action);
    int triggered = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });

    press(Qt::Key_Space);
    EXPECT_EQ(commands, Commands { RemoteCommand::Toggle });
    // The monitor gets the key ahead of shortcut handling; otherwise the action would fire along
    // with the command.
    EXPECT_EQ(triggered, 0);

    enabled = false;
    press(Qt::Key_Space);
    EXPECT_EQ(triggered, 1) << "the shortcut should see the key while the monitor is disabled";
    // The list isn't cleared between the presses, so the single Toggle is still the one from the
    // first press.
    EXPECT_EQ(commands, Commands { RemoteCommand::Toggle });
}

TEST_F(HardwareKeyMonitorTest, AnOpenMenuKeepsItsKeys)
{
    QMenu menu;
    menu.addAction(QStringLiteral("One"));
    menu.addAction(QStringLiteral("Two"));
    menu.popup(window.geometry().center());
    // Without an open popup the keys below would go to the pad and be taken.
    ASSERT_EQ(QApplication::activePopupWidget(), &menu);

    // The keys are still sent to the main window. Down and Escape would give Faster and Toggle
    // there, so an empty list means that the menu had them.
    press(Qt::Key_Down);
    press(Qt::Key_Escape);
    EXPECT_EQ(commands, Commands {});
    EXPECT_FALSE(menu.isVisible()) << "Escape should have closed the menu";

    // Once the menu has closed, the key it just used gives its command again.
    press(Qt::Key_Down);
    EXPECT_EQ(commands, Commands { RemoteCommand::Faster });
}

TEST_F(HardwareKeyMonitorTest, ASecondStartChangesNothing)
{
    enabled = false; // the fixture's monitor stays out of the way
    HardwareKeyMonitor other;
    Commands taken;
    QObject::connect(&other, &HardwareKeyMonitor::commandPressed, [&](RemoteCommand command) { taken << command; });
    other.start([] { return true; });
    // Had this call replaced the first test, Up would give no command. Had it put the monitor to
    // work a second time, the list could hold two.
    other.start([] { return false; });

    press(Qt::Key_Up);
    EXPECT_EQ(taken, Commands { RemoteCommand::Slower }) << "the first test stays in force";
}

} // namespace
