#pragma once

#include <QWidget>

class QAbstractButton;
class QVBoxLayout;

namespace velmora {

class ThemeSwitch;
class VelmoraUpdater;

// The settings window's updates pane: the running version and, in direct builds, the switch for
// background checks, a note on where updates come from and a status row that follows the
// updater's state with the action that fits it (check, update, restart, try again). A store build
// shows one sentence instead: its package manager updates the application.
class UpdatesSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit UpdatesSettingsView(VelmoraUpdater& updater, QWidget* parent = nullptr);

    // The switch, read from the setting once, when the pane is made.
    ThemeSwitch* automaticSwitch() const { return m_automatic; }
    // The status row as it stands.
    QWidget* statusRow() const { return m_status; }

private:
    void showState();
    QAbstractButton* addButton(QVBoxLayout* into, const QString& text, bool prominent);

    VelmoraUpdater& m_updater;
    ThemeSwitch* m_automatic = nullptr;
    QWidget* m_status = nullptr;
};

} // namespace velmora
