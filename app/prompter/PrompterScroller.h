#pragma once

#include "app/prompter/PromptMode.h"
#include "app/prompter/StoredPrompterAppearance.h"
#include "app/prompter/StoredPrompterPlayback.h"

#include "PrompterCore/pace/HybridPacer.h"

#include <QtGlobal>

#include <functional>
#include <limits>
#include <optional>

namespace velmora {

class Clock;

// Where a prompter's text stands and how it moves, frame by frame.
//
// Geometry: `offset` is the number of points of text scrolled off above the top of the view;
// the reading line lies focusInset() below the top (the override when set, else the view height
// times the focus share); a position p of the text is put on the reading line by the offset
// max(0, y(p) - focusInset()), y being the layout's line centre. Playback scrolls no further than
// scrollLimit(): the end of the text rises to 40 % of the view height from the top, no higher.
//
// Motion, per frame of dt seconds while the prompter plays (a frame of 0.5 s or more is a stall
// and moves nothing): nothing in manual; the set pace in fixed pace; in voice, an easing towards
// the target with a time constant of a third of a second, capped forwards, slow or quick
// backwards; in hybrid, the hybrid pacer's speed towards the target.
//
// Views that show one prompter hand their frames to tick(Frame): a stretch of time that one view
// has advanced is not advanced again for another, so a second view never doubles the speed.
//
// A plain value of the prompter model; main thread only.
class PrompterScroller {
public:
    // The vertical centre, in content coordinates, of the text line holding the character just
    // before a UTF-16 position of the script text.
    using YProvider = std::function<double(qsizetype utf16Position)>;

    // What a view's layout tells the scroller, as one value per layout.
    struct Geometry {
        double contentHeight = 0; // the laid-out text, in points
        double viewportHeight = 200; // the visible area, in points
        double pixelsPerWord = 8; // contentHeight over the number of words (over 1 without words)
        YProvider yProvider; // none until a view has laid the text out
    };

    // What drives the text in a frame, from the prompter's state.
    struct Drive {
        bool running = false;
        PromptMode mode = StoredPrompterPlayback().mode;
        double wpm = StoredPrompterPlayback().wpm; // the set pace
        std::optional<int> liveWPM; // the measured pace, which hybrid follows
        std::optional<double> lastSpeechAt; // monotonic seconds of the last word heard on the script
        bool isOffScript = false;
        bool hasAnchor = false; // a word has been followed (the current word is one of the script)
    };

    // One display frame of a view: when it was shown (monotonic seconds of the prompter's Clock)
    // and the seconds since that view's previous frame.
    struct Frame {
        double timestamp = 0;
        double duration = 0;
    };

    // The end of the text rises to this share of the view height from the top.
    static constexpr double endRise = 0.4;
    // A frame this long or longer is a stall.
    static constexpr double stallSeconds = 0.5;

    // `clock` gives the time since the last word in hybrid.
    explicit PrompterScroller(Clock& clock);

    const Geometry& geometry() const { return m_geometry; }
    void setGeometry(Geometry geometry) { m_geometry = std::move(geometry); }
    double contentHeight() const { return m_geometry.contentHeight; }
    double viewportHeight() const { return m_geometry.viewportHeight; }
    double pixelsPerWord() const { return m_geometry.pixelsPerWord; }

    double offset() const { return m_offset; }
    // Written as given (a view's hand scrolling keeps it in range itself).
    void setOffset(double offset) { m_offset = offset; }

    // The reading line: the override when set, else viewportHeight x focusFraction.
    double focusInset() const;
    double focusFraction() const { return m_focusFraction; }
    void setFocusFraction(double share) { m_focusFraction = share; }
    std::optional<double> focusInsetOverride() const { return m_focusInsetOverride; }
    void setFocusInsetOverride(std::optional<double> points) { m_focusInsetOverride = points; }

    // The largest offset playback scrolls to: max(0, contentHeight - 0.4 x viewportHeight).
    double scrollLimit() const { return limitFor(m_geometry.contentHeight, m_geometry.viewportHeight); }
    static double limitFor(double contentHeight, double viewportHeight);

    // Whether a view has laid the text out, so positions can be placed.
    bool canPlace() const { return bool(m_geometry.yProvider); }
    // The offset that puts a UTF-16 position on the reading line; none before a layout.
    std::optional<double> offsetPlacing(qsizetype utf16Position) const;

    // Where speech following wants the offset: committedTarget() follows committed words only,
    // target() may lead it for a moment on a confident preview.
    std::optional<double> target() const { return m_target; }
    std::optional<double> committedTarget() const { return m_committedTarget; }
    // A committed word: both targets.
    void steerTo(double offset) { m_target = m_committedTarget = offset; }
    // A confident preview: the target leads until returnToCommitted().
    void leadTo(double offset) { m_target = offset; }
    void returnToCommitted() { m_target = m_committedTarget; }
    // Forgets the committed target; the target steered to stays.
    void forgetCommittedTarget() { m_committedTarget.reset(); }
    void clearTargets() { m_target.reset(), m_committedTarget.reset(); }

    // Half a view up (not above the top) or down (not beyond scrollLimit()).
    void pageBack();
    void pageForward();
    // Scrolls to the share of the range that `source` has scrolled (0 when it cannot be told).
    void followShare(const PrompterScroller& source);

    // Moves the offset for a frame of `dt` seconds and returns it.
    double tick(double dt, const Drive& drive);
    // The same for a view's frame, leaving out the part of it that another view advanced.
    double tick(const Frame& frame, const Drive& drive);
    // The base speed in points per second: the measured pace in hybrid when there is one (else
    // the whole words of the set pace), the set pace otherwise.
    double pointsPerSecond(const Drive& drive) const;

private:
    Clock& m_clock;
    Geometry m_geometry;
    double m_offset = 0;
    double m_focusFraction = StoredPrompterAppearance().focusFraction;
    std::optional<double> m_focusInsetOverride;
    std::optional<double> m_target;
    std::optional<double> m_committedTarget;
    // The time up to which a view's frames have advanced the offset.
    double m_advancedUntil = -std::numeric_limits<double>::infinity();
    HybridPacer m_hybridPacer { 1.15, 2.35, 3.5 };
};

} // namespace velmora
