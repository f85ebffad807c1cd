#pragma once

#include "app/prompter/FrameClock.h"
#include "app/prompter/PrompterFontWeight.h"
#include "app/prompter/PrompterTextAlignment.h"
#include "app/prompter/PrompterTextLayout.h"
#include "app/prompter/PrompterTypeface.h"

#include "platform/clock/Clock.h"
#include "platform/concurrency/TaskSlot.h"

#include <QCoro/QCoroTask>

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <limits>
#include <optional>

namespace velmora {

class PrompterModel;

// The text of one running prompter: white text on a transparent background, laid out in a
// column (PrompterTextLayout), scrolled by the model's offset, with the text already read drawn
// dimmed and the current word marked. Once per frame, while the canvas is shown, it advances
// the model (PrompterModel::tick with the frame's time stamp, so a second view of the same
// prompter does not advance it twice); after each layout it hands the model the geometry it
// scrolls by (contentHeight, viewportHeight, pixelsPerWord, yProvider) as one value.
//
// Geometry: a point (x, y) of the laid-out text is drawn at (x + sideInset(), y - drawnOffset());
// the reading line lies the model's focusInsetPixels() below the top edge, so a word placed by
// the model (offset = its line centre - focus inset) is drawn with its line centre on it.
//
// Scrolling the wheel moves the text by hand; the end of the gesture (a wheel event that ends a
// phase, or a pause of gesturePause after the last event, since X11 wheel events carry no
// phase) makes the word under the reading line the reading position.
//
// The model is held weakly: without it the canvas draws nothing and answers 0. Main thread only.
class PrompterCanvas final : public QWidget {
    Q_OBJECT

public:
    // The pause after the last wheel event that ends a scroll gesture.
    static constexpr double gesturePause = 0.25; // seconds

    // `clock` times the frames and the end of a scroll gesture.
    explicit PrompterCanvas(Clock& clock, QWidget* parent = nullptr);
    ~PrompterCanvas() override;

    PrompterModel* model() const { return m_model; }
    // Shows another prompter (or none); its text is rebuilt when it differs.
    void setModel(PrompterModel* model);
    // Carried for the surface; clicking the text does nothing.
    void setTapToSeek(bool on) { m_tapToSeek = on; }
    bool tapToSeek() const { return m_tapToSeek; }

    // The prompter's font: the system font, a rounded or serif face where one is installed (else
    // the system font), or the fixed-width system font, of `size` points and the weight.
    static QFont prompterFont(double size, PrompterTypeface typeface, PrompterFontWeight weight);

    // Rebuilds and lays out the text when the model's text, the appearance that shapes the
    // layout or the width changed; a change of the read-text colouring only redraws.
    void configureIfNeeded();

    // The margin left and right of the text column: max(16, (1 - t) x width x 0.5) with t the
    // model's textWidth limited to 0.42...1; 24 without a model.
    double sideInset() const;
    // The margin on each side of a column that takes `share` of `width`: max(16, (1 - share) x
    // width x 0.5), the share taken as it is (the surface's guide spans the column this way).
    static double columnInset(double share, double width);
    // The vertical centre, in text coordinates, of the line that holds the character just before
    // a UTF-16 position (the first character for 1 or less, the last past the end); 0 for an
    // empty text.
    double lineCenterY(qsizetype utf16Position) const;
    // The UTF-16 index of the character under the reading line at the left of the column.
    qsizetype utf16AtFocusLine() const;
    // The scroll offset the last drawing used; -1 before the first layout.
    double drawnOffset() const { return m_drawnOffset; }

    // One frame: `timestamp` and `frameDuration` in seconds. The first frame after the frames
    // (re)started advances by one frame duration.
    void step(double timestamp, double frameDuration);
    bool isFrameClockRunning() const { return m_frameClock.isRunning(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The appearance that shapes the layout.
    struct LayoutSignature {
        double fontSize = 0;
        PrompterTypeface typeface = PrompterTypeface::Rounded;
        PrompterFontWeight weight = PrompterFontWeight::Regular;
        double lineHeight = 0;
        double paragraphSpacing = 0;
        double textWidth = 0;
        PrompterTextAlignment alignment = PrompterTextAlignment::Leading;
        bool operator==(const LayoutSignature&) const = default;
    };
    struct ColouringFlags {
        bool dimReadText = false;
        bool highlightCurrentWord = false;
        bool operator==(const ColouringFlags&) const = default;
    };
    static constexpr qsizetype noHighlight = std::numeric_limits<qsizetype>::min();

    void scheduleConfigure();
    void relayout();
    // Hands the model the geometry of the current layout and view height.
    void publishGeometry();
    void startFrames();
    void stopFrames();
    void applyFollowHighlight(qsizetype index);
    PrompterTextLayout::Colouring colouring() const;
    void followModelOffset();

    void armGestureEnd();
    QCoro::Task<> endGestureAfterPause(TaskSlot::Ticket gesture);
    void endGesture();

    Clock& m_clock;
    FrameClock m_frameClock;
    QPointer<PrompterModel> m_model;
    bool m_tapToSeek = false;

    PrompterTextLayout m_layout;
    std::optional<double> m_lastTimestamp;
    double m_drawnOffset = -1;
    QString m_configuredText;
    std::optional<LayoutSignature> m_configuredSignature;
    ColouringFlags m_configuredColouring;
    int m_configuredWidth = 0;
    qsizetype m_appliedHighlightIndex = noHighlight;
    bool m_configurePending = false;
    // The pause that ends a scroll gesture; the next wheel event supersedes it.
    TaskSlot m_gesture;
};

} // namespace velmora
