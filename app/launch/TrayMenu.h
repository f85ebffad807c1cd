#pragma once

#include <QMenu>
#include <QPointer>

#include <functional>

namespace velmora {

class AppModel;
class PrompterModel;

// The menu of the tray icon: with the floating prompter on screen, "Dölj prompter" and the play
// toggle of the active prompter; without it, the three ways to open it for the selected script
// (disabled while none is selected); then "Avsluta Velmora", which asks for the orderly quit.
// The items follow the model whenever what they read changes.
class TrayMenu : public QObject {
    Q_OBJECT
public:
    TrayMenu(AppModel& app, std::function<void()> quit, QObject* parent = nullptr);
    ~TrayMenu() override;

    QMenu* menu() { return &m_menu; }
    // Builds the items again from the model's state.
    void rebuild();

private:
    void followPrompter();

    AppModel& m_app;
    std::function<void()> m_quit;
    QMenu m_menu;
    QPointer<PrompterModel> m_followed;
};

} // namespace velmora
