#pragma once

#include "app/prompter/PrompterModel.h"

#include "platform/screens/ScreenInfo.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace velmora {

class RiggPrompterView;
class ScreenSource;

// The rig display: a running prompter shown mirrored, full screen, on another display (under the
// beam-splitter glass of a teleprompter rig), kept in step with the prompter it copies. The
// window is frameless, lets every click through to what lies below, takes no focus, and stays
// when another window is active. It closes when its display goes away; a change of the display's
// size or place leaves it open. Main thread only.
class RiggController final : public QObject {
    Q_OBJECT

public:
    // `environment` is what the rig's own prompter gets (it never listens nor plays, and shares
    // the appearance of the prompter it copies).
    RiggController(ScreenSource& screens, PrompterModel::Environment environment, QObject* parent = nullptr);
    ~RiggController() override;

    // The displays a rig may go to: every display but the one of the application's main window
    // (the active normal window, else the first visible one, else the main display); all of them
    // when none of these is found.
    QList<ScreenInfo> availableScreens() const;

    // Shows `source` on `screen`, replacing any rig shown before.
    void show(const ScreenInfo& screen, PrompterModel* source);
    // Closes the rig and forgets its display; nothing when none is shown.
    void hide();
    // Shows `source` in the rig shown now, in place of its earlier source: the window, its display
    // and its frame stay. Nothing when no rig is shown.
    void replaceSource(PrompterModel* source);

    // The rig's window while it is shown.
    QWidget* panel() const { return m_panel; }
    RiggPrompterView* view() const { return m_view; }
    // The id of the display the rig was put on; none when hidden or the display has none.
    std::optional<QString> screenId() const { return m_screenId; }

private:
    // A rig view of `source` in `panel`: the rig's own prompter, mirrored, on the source's
    // appearance.
    RiggPrompterView* makeView(PrompterModel* source, QWidget* panel);
    // Closes the rig when its display is gone.
    void handleScreenChange();

    ScreenSource& m_screens;
    PrompterModel::Environment m_environment;
    QPointer<QWidget> m_panel;
    QPointer<RiggPrompterView> m_view;
    std::optional<QString> m_screenId;
};

} // namespace velmora
