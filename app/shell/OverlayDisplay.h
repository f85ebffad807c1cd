#pragma once

#include "app/prompter/PrompterWindowLayout.h"

#include <functional>

namespace velmora {

class PrompterModel;

// The floating, non-activating prompter panel, as the application model drives it (the real one
// is OverlayControllerDisplay). Only the model reaches it; windows ask the model.
//
// The model may drop a prompter while the panel still shows it (or fades it out): a panel keeps
// the prompter it shows by QPointer and shows nothing once it is gone.
class OverlayDisplay {
public:
    virtual ~OverlayDisplay() = default;

    // Closes what the panel showed and shows `prompter` in `layout` on the preferred screen
    // (nothing when there is no screen); remembers the layout and sets the prompter's reading
    // line for it. `onClose` runs when the user closes the panel.
    virtual void show(PrompterModel& prompter, PrompterWindowLayout layout, std::function<void()> onClose) = 0;
    // Fades the panel out and closes it; nothing when none is shown. The prompter is left alone.
    virtual void hide() = 0;
    // The layout of the last show(), or the one the user picked in the panel since.
    virtual PrompterWindowLayout currentLayout() const = 0;
};

} // namespace velmora
