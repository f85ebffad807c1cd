/*
 * Passes calls on to an OverlayController and remembers the prompter last shown with its close
 * action, so a close request can be matched to them. hide() leaves both in place.
 */
#include "app/shell/OverlayControllerDisplay.h"

namespace velmora {

OverlayControllerDisplay::OverlayControllerDisplay(
    ScreenSource& screens, Settings& settings, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_controller(screens, settings, clock)
{
    connect(&m_controller, &OverlayController::closeRequested, this, &OverlayControllerDisplay::closeRequested);
}

void OverlayControllerDisplay::show(PrompterModel& prompter, PrompterWindowLayout layout, std::function<void()> onClose)
{
    // Stored before the controller runs, so a request for the old prompter raised during show() no
    // longer matches.
    m_shown = &prompter;
    m_onClose = std::move(onClose);
    m_controller.show(&prompter, layout);
}

void OverlayControllerDisplay::hide()
{
    m_controller.hide();
}

void OverlayControllerDisplay::closeRequested(PrompterModel* prompter)
{
    if (!prompter || prompter != m_shown || !m_onClose)
        return;
    // The action may show another prompter, which replaces it.
    const std::function<void()> onClose = m_onClose;
    onClose();
}

} // namespace velmora
