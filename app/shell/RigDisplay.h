#pragma once

#include "platform/screens/ScreenInfo.h"

#include <QList>

namespace velmora {

class PrompterModel;

// The full-screen mirrored prompter on another display (a teleprompter rig), as the application
// model drives it (the real one is RiggControllerDisplay). Its content is a mirrored prompter of
// its own that copies the source's appearance and follows the source's reading position. It
// closes itself when its display goes away. Only the model reaches it.
//
// The model may drop the source while the rig shows it: a rig keeps its source by QPointer.
class RigDisplay {
public:
    virtual ~RigDisplay() = default;

    // The displays a rig may go to: every one but the main window's.
    virtual QList<ScreenInfo> availableScreens() const = 0;
    // Closes a rig shown before, then covers `screen` with a rig of `source`.
    virtual void show(const ScreenInfo& screen, PrompterModel& source) = 0;
    // Closes the rig and forgets its display; nothing when none is shown.
    virtual void hide() = 0;
    // Whether a rig is shown.
    virtual bool isShown() const = 0;
    // Gives the shown rig a new source; its display and frame stay. Nothing when none is shown.
    virtual void replaceSource(PrompterModel& source) = 0;
};

} // namespace velmora
