#pragma once

#include "app/prompter/PrompterModel.h"
#include "app/prompter/PrompterWindowLayout.h"

#include "platform/screens/ScreenInfo.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace velmora {

class Clock;
class OverlayPanel;
class ScreenSource;
class Settings;

// Shows one running prompter in the floating panel over the other windows, in one of three
// layouts, and does all the window work: where the panel goes, its size within limits, the sizes
// remembered per layout, fading out, and returning to its place when the screens change. The
// prompter belongs to the caller: the controller never starts or stops it and only sets its
// reading line (32 points below the top in the camera strip, the prompter's own elsewhere).
//
// Geometry, in the desktop's logical pixels (y downwards), on a screen W x H whose top edge is
// at `top` and horizontal centre at `midX`:
//   camera strip  w = W x width fraction (default min(980 / W, 0.58)), h = H x height fraction
//                 (default 220 / H), centred, its top on the screen's top edge;
//   large         w = W x width fraction (default 0.82), h = H x height fraction (default 0.74),
//                 centred, its top 24 below the screen's top edge;
//   full screen   the whole screen.
// The fractions chosen by the user are stored under "prompterWindow.<layout>.widthFraction" and
// ".heightFraction" (never for full screen), written as they are and read clamped to
// 0.22...0.96 of the width and 0.13...0.96 of the height, so they fit a screen of another size.
//
// The panel goes to the first screen with a housing in its top edge (where a built-in camera
// sits), else the main screen, else the first. Main thread only.
class OverlayController final : public QObject {
    Q_OBJECT

public:
    enum class Axis { Width, Height };

    static constexpr double cameraStripReadingLine = 32;
    static constexpr double largeTopGap = 24;
    static constexpr double minimumWidth = 420;
    static constexpr double minimumHeight = 140;
    // The largest panel: this share of the screen's width and height.
    static constexpr double largestWidthShare = 0.96;
    static constexpr double largestHeightShare = 0.92;
    // The largest panel when no screen can be found.
    static constexpr QSizeF largestWithoutScreen { 1728, 1012 };

    OverlayController(ScreenSource& screens, Settings& settings, Clock& clock, QObject* parent = nullptr);
    ~OverlayController() override;

    // Replaces any panel (which fades out meanwhile) by a new one that shows `model` in `layout`.
    // Without any screen nothing is shown and the current layout stays.
    void show(PrompterModel* model, PrompterWindowLayout layout);
    // Fades the panel out and closes it; nothing without a panel. The prompter keeps its reading
    // line.
    void hide();

    // The layout of the panel last shown or set: the one to use when showing the panel again.
    PrompterWindowLayout currentLayout() const { return m_currentLayout; }
    // The panel on screen, or fading out while no other has replaced it.
    OverlayPanel* panel() const { return m_panel; }

    // The screen a new panel goes to.
    std::optional<ScreenInfo> preferredScreen() const;
    // Where the layout puts the panel on `screen`, with the stored fractions.
    QRectF frame(PrompterWindowLayout layout, const ScreenInfo& screen) const;
    // The stored fraction of the layout along `axis`, clamped; `fallback` (as it is) when none
    // is stored. A stored value that is no number reads as 0.
    double storedDimension(PrompterWindowLayout layout, Axis axis, double fallback) const;
    static QString sizeKey(PrompterWindowLayout layout, Axis axis);

signals:
    // The user asked to close the panel that shows `model` (its close button or Escape).
    void closeRequested(velmora::PrompterModel* model);

private:
    void setLayout(PrompterWindowLayout layout, PrompterModel* model);
    void resize(double widthChange, double heightChange, bool animate);
    void resetCurrentSize();
    void persist(QSizeF size, PrompterWindowLayout layout, const ScreenInfo& screen);
    void screensChanged();
    // The screen that holds most of the panel, else the preferred one.
    std::optional<ScreenInfo> panelScreen() const;
    void place(const QRectF& frame);
    static void setReadingLine(PrompterModel* model, PrompterWindowLayout layout);

    ScreenSource& m_screens;
    Settings& m_settings;
    Clock& m_clock;
    QPointer<OverlayPanel> m_panel;
    // Panels still fading out, closed with the controller at the latest.
    QList<QPointer<OverlayPanel>> m_fading;
    PrompterWindowLayout m_currentLayout = PrompterWindowLayout::CameraStrip;
};

} // namespace velmora
