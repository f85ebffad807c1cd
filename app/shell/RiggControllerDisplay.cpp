/*
 * Builds the display by moving the prompter environment into its own RiggController.
 */
#include "app/shell/RiggControllerDisplay.h"

namespace velmora {

RiggControllerDisplay::RiggControllerDisplay(ScreenSource& screens, PrompterModel::Environment environment)
    : m_controller(screens, std::move(environment))
{
}

} // namespace velmora
