#pragma once

#include <QWidget>

namespace velmora {

class Clock;
class Fade;
class OverlayView;

// The window of the floating prompter panel: frameless, translucent, kept above other windows,
// off the taskbar and the pager and on every desktop where the window manager offers it, and
// shown without taking the focus from the window the user works in; a click still gives it the
// keyboard (for the space bar and Escape). Dragging its background moves it through the window
// manager's own move, unless it fills the screen. It draws nothing itself: its look is its
// content's. It fades out by its window opacity, which shows where a compositing manager runs;
// where none runs (translucency then shows black), the window is shaped to the content's rounded
// card instead.
//
// Main thread only.
class OverlayPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr double fadeSeconds = 0.18;

    // Takes `content`, which fills the panel; `clock` times the fade.
    OverlayPanel(OverlayView* content, Clock& clock);
    ~OverlayPanel() override;

    OverlayView* view() const { return m_view; }

    bool isMovableByBackground() const { return m_movable; }
    void setMovableByBackground(bool movable) { m_movable = movable; }

    // Shows the panel at full opacity, without activating it.
    void present();
    // Fades the panel out; then it hides, reports fadedOut() and deletes itself.
    void fadeOut();
    bool isFading() const { return m_fading; }

signals:
    void fadedOut();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Without compositing: the window's shape follows the card's corners.
    void updateShape();

    OverlayView* m_view;
    Fade* m_opacity;
    bool m_movable = true;
    bool m_fading = false;
    bool m_shaped = false;
};

} // namespace velmora
