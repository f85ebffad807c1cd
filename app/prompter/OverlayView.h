#pragma once

#include "app/prompter/PromptMode.h"
#include "app/prompter/PrompterListeningState.h"
#include "app/prompter/PrompterWindowLayout.h"
#include "app/theme/MicrophoneCheckState.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace velmora {

class AudioMeter;
class Clock;
class Fade;
class MetaLabel;
class OverlayControlBar;
class OverlayDragHandle;
class PrompterModel;
class PrompterSettingsSheet;
class PrompterSurface;

// The content of the floating prompter panel. At rest it shows the prompter's text on a dark
// card, a small status dot at the top right and, while the speaker talks too quickly, a pace
// warning at the bottom right. While the pointer is over the panel a caption naming the layout
// fades in at the top, the control bar at the bottom and the drag handle on the bottom edge (in
// 0.15 s, eased out); the pace warning then stays hidden.
//
// The view reads and writes the prompter itself (play, restart, mode, pace, settings); what
// concerns the window (layout, size, closing) it reports through its signals. The space bar
// plays and stops while the panel is the active window; Escape asks to close.
//
// The card has corners of radius 18, square in full screen, and is black at 94 % opacity; the
// window behind it should be translucent. The model is held weakly. Main thread only.
class OverlayView final : public QWidget {
    Q_OBJECT

public:
    // The colours of the status dot: the desktop's signal colours, not the theme's.
    enum class DotColor { Yellow, Orange, Red, Gray, Green };

    static constexpr double cornerRadius = 18;
    static constexpr double cardOpacity = 0.94;
    // The pace from which the speaker is asked to slow down, in words per minute.
    static constexpr int paceWarningThreshold = 180;
    static constexpr double hoverFadeSeconds = 0.15;

    // `clock` times the prompter's frames and the view's fades.
    OverlayView(PrompterModel* model, PrompterWindowLayout layout, Clock& clock, QWidget* parent = nullptr);
    ~OverlayView() override;

    PrompterModel* model() const;
    // The layout the view believes the panel has: it sets the corners, the caption and the reset
    // entry. Only the layout menu changes it; a new layout from elsewhere comes with a new view.
    PrompterWindowLayout windowLayout() const { return m_layout; }
    // Whether the pointer is over the panel.
    bool hovering() const { return m_hovering; }

    // The dot's colour, first matching: preparing yellow, recovering orange, failed red, stopped
    // gray, off script orange, otherwise green.
    static DotColor dotColor(PrompterListeningState state, bool running, bool isOffScript);
    static QColor rgb(DotColor color);
    DotColor dotColor() const;
    // The dot's help text: the follow status, then the microphone check while listening to the
    // microphone, then the recogniser's name when one runs, joined by " · ".
    QString dotHelp() const;
    // The text of the caption: "▲ Vid kameran" in the camera strip, else the layout's label.
    QString captionText() const;
    // The pace warning's text for `wpm`: "Lugnare tempo · 180 opm".
    static QString paceWarningText(int wpm);

    // The settings sheet while it is open.
    PrompterSettingsSheet* settingsSheet() const;
    PrompterSurface* surface() const { return m_surface; }
    OverlayControlBar* controlBar() const { return m_controls; }

signals:
    // The user picked a layout in the layout menu (also the one already shown).
    void layoutPicked(velmora::PrompterWindowLayout layout);
    // The user changed the size: by a size button (animate true), by dragging the handle (0, the
    // vertical movement, false) or by letting the handle go (0, 0, true).
    void resizeRequested(double widthChange, double heightChange, bool animate);
    // The user asked to forget the stored size of the layout.
    void resetSizeRequested();
    // The close button or Escape.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    class StatusGroup;
    class PaceWarning;

    void setHovering(bool hovering);
    void setWindowLayout(PrompterWindowLayout layout);
    void openSettings();
    void showStatus();
    void showPaceWarning();
    void applyHover(double value);
    void arrange();

    QPointer<PrompterModel> m_model;
    Clock& m_clock;
    PrompterWindowLayout m_layout;
    bool m_hovering = false;

    PrompterSurface* m_surface = nullptr;
    OverlayControlBar* m_controls = nullptr;
    MetaLabel* m_caption = nullptr;
    OverlayDragHandle* m_dragHandle = nullptr;
    StatusGroup* m_status = nullptr;
    PaceWarning* m_paceWarning = nullptr;
    Fade* m_hover = nullptr;
    Fade* m_warning = nullptr;
    QPointer<PrompterSettingsSheet> m_settings;
};

} // namespace velmora
