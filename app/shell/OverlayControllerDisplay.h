#pragma once

#include "app/prompter/OverlayController.h"
#include "app/prompter/OverlayPanel.h"
#include "app/shell/OverlayDisplay.h"

#include <QObject>
#include <QPointer>

namespace velmora {

// The application model's floating panel on the prompter area's OverlayController: the close
// action given with show() runs when the user closes the panel that shows that prompter; a panel
// replaced meanwhile (still fading out) closes nothing.
class OverlayControllerDisplay final : public QObject, public OverlayDisplay {
    Q_OBJECT

public:
    OverlayControllerDisplay(ScreenSource& screens, Settings& settings, Clock& clock, QObject* parent = nullptr);

    void show(PrompterModel& prompter, PrompterWindowLayout layout, std::function<void()> onClose) override;
    void hide() override;
    PrompterWindowLayout currentLayout() const override { return m_controller.currentLayout(); }

    OverlayController& controller() { return m_controller; }

private:
    void closeRequested(PrompterModel* prompter);

    OverlayController m_controller;
    QPointer<PrompterModel> m_shown;
    std::function<void()> m_onClose;
};

} // namespace velmora
