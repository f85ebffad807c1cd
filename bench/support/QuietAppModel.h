#pragma once

#include "app/shell/AppModel.h"
#include "app/shell/OverlayDisplay.h"
#include "app/shell/RigDisplay.h"

#include "PrompterCore/pace/PaceProfile.h"
#include "PrompterCore/stores/ScriptStore.h"
#include "platform/clock/VirtualClock.h"
#include "platform/screens/QtScreenSource.h"

#include <QTemporaryDir>

namespace velmora::bench {

// A floating panel and a rig display that show nothing, for an application model off screen.
class QuietOverlay final : public OverlayDisplay {
public:
    void show(PrompterModel&, PrompterWindowLayout, std::function<void()>) override { }
    void hide() override { }
    PrompterWindowLayout currentLayout() const override { return PrompterWindowLayout::CameraStrip; }
};

class QuietRig final : public RigDisplay {
public:
    QList<ScreenInfo> availableScreens() const override { return {}; }
    void show(const ScreenInfo&, PrompterModel&) override { }
    void hide() override { }
    bool isShown() const override { return false; }
    void replaceSource(PrompterModel&) override { }
};

// An application model over a temporary data folder, with no prompter or studio factory and
// surfaces that show nothing. Nothing is written unless virtual time moves, and it never does.
struct QuietAppModel {
    // One keystroke in the editor: a letter typed at the end of the selected script.
    void keystroke()
    {
        std::optional<Script> edited = model.selectedScript();
        edited->body += QLatin1Char(typed++ % 2 ? 'a' : 'e');
        model.setSelectedScript(edited);
    }

    QTemporaryDir dir;
    VirtualClock clock;
    ScriptStore store { dir.filePath(QStringLiteral("scripts.json")), clock };
    PaceProfile paceProfile { dir.filePath(QStringLiteral("pace.json")) };
    QtScreenSource screens;
    QuietOverlay overlay;
    QuietRig rig;
    AppModel model { AppModel::Services { clock, store, paceProfile, overlay, rig, screens, nullptr, nullptr } };
    int typed = 0;
};

} // namespace velmora::bench
