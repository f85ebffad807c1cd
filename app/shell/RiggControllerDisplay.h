/*
 * Adapts one owned RiggController to the RigDisplay interface, passing source references on as
 * pointers. It keeps no state of its own beside the controller, so every answer comes from there.
 */
#pragma once

#include "app/prompter/RiggController.h"
#include "app/prompter/RiggPrompterView.h"
#include "app/shell/RigDisplay.h"

#include <QWidget>

namespace velmora {

// The application model's rig display on the prompter area's RiggController.
class RiggControllerDisplay final : public RigDisplay {
public:
    RiggControllerDisplay(ScreenSource& screens, PrompterModel::Environment environment);

    QList<ScreenInfo> availableScreens() const override { return m_controller.availableScreens(); }
    void show(const ScreenInfo& screen, PrompterModel& source) override { m_controller.show(screen, &source); }
    void hide() override { m_controller.hide(); }
    // The controller's panel stands for the rig: a null panel means none is shown.
    bool isShown() const override { return m_controller.panel() != nullptr; }
    void replaceSource(PrompterModel& source) override { m_controller.replaceSource(&source); }

    RiggController& controller() { return m_controller; }

private:
    RiggController m_controller;
};

} // namespace velmora
