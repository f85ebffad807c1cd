/*
 * Lays out the script as one text column and draws the band that the current offset brings into
 * view. While the widget is shown, a frame clock calls step(), which refreshes the layout if
 * needed, passes the time to the model's tick() and redraws once the offset has moved far enough.
 * Layout runs from configureIfNeeded() through relayout() to publishGeometry(), which gives the
 * model the content height and a line lookup for scrolling. Wheel input sets the offset directly
 * and, when the gesture ends, seeks the model to the text at the focus line.
 */
#include "app/prompter/PrompterCanvas.h"

#include "app/prompter/PrompterModel.h"
#include "app/theme/Color.h"

#include "platform/concurrency/Detach.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora {

namespace {

// Below this share of the width the text column stops narrowing.
constexpr double narrowestTextWidth = 0.42;
constexpr double smallestSideInset = 16;
constexpr double sideInsetWithoutModel = 24;
// A view this wide or narrower is not laid out.
constexpr int narrowestLaidOutWidth = 10;
// Blank lines take this share of the font size.
constexpr double blankLineScale = 0.35;
// The text is drawn this far beyond the view above and below.
constexpr double bandMargin = 40;
// Smaller moves of the offset wait until they add up.
constexpr double redrawThreshold = 0.05;

constexpr double dimmedAlpha = 0.34;
constexpr double highlightAlpha = 0.3;

// Families with a rounded design, used for the rounded typeface when one is installed.
QFont roundedFont()
{
    static const std::array<QString, 3> families { QStringLiteral("Nunito"), QStringLiteral("Varela Round"),
        QStringLiteral("M PLUS Rounded 1c") };
    // The first installed family wins, so the order is the preference; with none installed the
    // system's general font stands in.
    for (const QString& family : families) {
        if (QFontDatabase::hasFamily(family))
            return QFont(family);
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

QFont serifFont()
{
    QFont font(QStringLiteral("Serif"));
    // The hint steers Qt to a serif face when no family of that name is found.
    font.setStyleHint(QFont::Serif);
    return font;
}

QFont::Weight qtWeight(PrompterFontWeight weight)
{
    switch (weight) {
    case PrompterFontWeight::Regular:
        return QFont::Normal;
    case PrompterFontWeight::Medium:
        return QFont::Medium;
    case PrompterFontWeight::Semibold:
        return QFont::DemiBold;
    case PrompterFontWeight::Bold:
        return QFont::Bold;
    }
    return QFont::Normal;
}

} // namespace

PrompterCanvas::PrompterCanvas(Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_frameClock(clock)
{
    connect(&m_frameClock, &FrameClock::frame, this, &PrompterCanvas::step);
}

PrompterCanvas::~PrompterCanvas() = default;

void PrompterCanvas::setModel(PrompterModel* model)
{
    if (m_model == model)
        return;
    // Without this the old model would go on triggering layouts here.
    if (m_model)
        m_model->disconnect(this);
    m_model = model;
    if (model) {
        // The wrapper's observation: a change of the appearance shows before the next frame.
        for (auto signal :
            { &PrompterModel::fontSizeChanged, &PrompterModel::typefaceChanged, &PrompterModel::fontWeightChanged,
                &PrompterModel::lineHeightChanged, &PrompterModel::paragraphSpacingChanged,
                &PrompterModel::textWidthChanged, &PrompterModel::textAlignmentChanged,
                &PrompterModel::dimReadTextChanged, &PrompterModel::highlightCurrentWordChanged }) {
            connect(model, signal, this, &PrompterCanvas::scheduleConfigure);
        }
        connect(model, &QObject::destroyed, this, qOverload<>(&QWidget::update));
    }
    // A new prompter gets its own metrics even when its text and appearance match the old one's.
    m_configuredSignature.reset();
    configureIfNeeded();
    update();
}

// Merges a burst of changes into one layout: apply() on the appearance can emit many signals in a
// row, and only the first queues a call. The call runs once control returns to the event loop, by
// which time all values are set, and is dropped if the canvas is destroyed first.
void PrompterCanvas::scheduleConfigure()
{
    if (m_configurePending)
        return;
    m_configurePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so a change arriving during it can queue another call.
            m_configurePending = false;
            configureIfNeeded();
        },
        Qt::QueuedConnection);
}

QFont PrompterCanvas::prompterFont(double size, PrompterTypeface typeface, PrompterFontWeight weight)
{
    QFont font;
    switch (typeface) {
    case PrompterTypeface::Rounded:
        font = roundedFont();
        break;
    case PrompterTypeface::System:
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        break;
    case PrompterTypeface::Serif:
        font = serifFont();
        break;
    case PrompterTypeface::Monospaced:
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        break;
    }
    // Qt accepts only positive point sizes; otherwise the font keeps its default size.
    if (size > 0)
        font.setPointSizeF(size);
    font.setWeight(qtWeight(weight));
    return font;
}

// Runs on every frame, so the usual case must end at the comparison. Text, metrics or width that
// differ cause a full layout; differing colour flags cause only a repaint, since they move no
// glyphs.
void PrompterCanvas::configureIfNeeded()
{
    if (!m_model)
        return;
    const QString& body = m_model->script().body;
    const StoredPrompterAppearance& look = m_model->appearance().values();
    const LayoutSignature signature { look.fontSize, look.typeface, look.fontWeight, look.lineHeight,
        look.paragraphSpacing, look.textWidth, look.textAlignment };
    const ColouringFlags colouring { look.dimReadText, look.highlightCurrentWord };

    // The model's text is shared, not copied, so the usual check compares two pointers.
    const bool sameText = body.size() == m_configuredText.size()
        && (body.constData() == m_configuredText.constData() || body == m_configuredText);
    if (sameText && m_configuredSignature == signature && m_configuredWidth == width()) {
        if (m_configuredColouring != colouring) {
            m_configuredColouring = colouring;
            update();
        }
        return;
    }
    // This copy shares the model's buffer. A later edit of the script has to detach from it, so
    // the pointers differ and the change is noticed.
    m_configuredText = body;
    m_configuredSignature = signature;
    m_configuredColouring = colouring;
    m_configuredWidth = width();

    const double size = signature.fontSize;
    PrompterTextLayout::Style style;
    style.font = prompterFont(size, signature.typeface, signature.weight);
    // Blank lines and paragraph spacing scale with the font: at size 40 a blank line uses size 14,
    // and a spacing of 0.5 becomes 20.
    style.blankLineFont = prompterFont(blankLineScale * size, signature.typeface, signature.weight);
    style.lineHeight = signature.lineHeight;
    style.paragraphSpacing = signature.paragraphSpacing * size;
    style.centered = signature.alignment == PrompterTextAlignment::Center;
    m_layout.setText(body, style);
    // The old index belonged to the previous text; clearing it makes the next step() apply the
    // current token afresh.
    m_appliedHighlightIndex = noHighlight;
    relayout();
}

double PrompterCanvas::sideInset() const
{
    if (!m_model)
        return sideInsetWithoutModel;
    const double textWidth = m_model->textWidth();
    // Limits the share to 0.42 to 1. The comparison is written so that a NaN also falls to the
    // narrowest share.
    const double share = textWidth >= narrowestTextWidth ? std::min(textWidth, 1.0) : narrowestTextWidth;
    return columnInset(share, width());
}

double PrompterCanvas::columnInset(double share, double width)
{
    // Half of the unused width goes on each side: a share of 0.8 in a width of 1000 gives 100,
    // while a share of 1 still leaves 16.
    return std::max(smallestSideInset, (1 - share) * width * 0.5);
}

void PrompterCanvas::relayout()
{
    if (!m_model || width() <= narrowestLaidOutWidth)
        return;
    m_layout.layout(width() - 2 * sideInset());
    publishGeometry();
}

void PrompterCanvas::publishGeometry()
{
    if (!m_model || width() <= narrowestLaidOutWidth)
        return;
    const double contentHeight = m_layout.contentHeight();
    // The third value is the mean height per token, for instance 6000 / 300 = 20, with at least
    // one token assumed so that an empty script does not divide by zero. The lookup holds the
    // canvas weakly, because the model may outlive it, and then answers 0.
    m_model->setGeometry(PrompterScroller::Geometry {
        contentHeight,
        double(height()),
        contentHeight / double(std::max<qsizetype>(m_model->tokenized().size(), 1)),
        [canvas = QPointer<PrompterCanvas>(this)](
            qsizetype position) { return canvas ? canvas->lineCenterY(position) : 0.0; },
    });
    // Read back after the model has the new geometry, so the canvas draws the offset that the
    // model holds now.
    followModelOffset();
}

void PrompterCanvas::followModelOffset()
{
    m_drawnOffset = m_model ? m_model->offset() : 0;
    update();
}

double PrompterCanvas::lineCenterY(qsizetype utf16Position) const
{
    if (!m_model || m_layout.length() == 0)
        return 0;
    // Looks up the character before the position, so a position at the very end of the text still
    // falls on a line.
    return m_layout.lineCenterY(utf16Position - 1);
}

qsizetype PrompterCanvas::utf16AtFocusLine() const
{
    if (!m_model || m_layout.length() == 0)
        return 0;
    // Converts from view to text coordinates: with a drawn offset of 500 and a focus inset of 120
    // it looks at y = 620.
    return m_layout.characterAt(QPointF(4, m_drawnOffset + m_model->focusInsetPixels()));
}

void PrompterCanvas::startFrames()
{
    if (m_frameClock.isRunning())
        return;
    if (const QScreen* display = screen())
        m_frameClock.setRefreshRate(display->refreshRate());
    m_frameClock.start();
}

void PrompterCanvas::stopFrames()
{
    m_frameClock.stop();
    // Forgetting the last time makes the first step after a pause use the nominal frame duration,
    // so ten hidden seconds do not become one ten-second jump.
    m_lastTimestamp.reset();
}

void PrompterCanvas::step(double timestamp, double frameDuration)
{
    const double dt = m_lastTimestamp ? timestamp - *m_lastTimestamp : frameDuration;
    m_lastTimestamp = timestamp;
    // Comes before tick(), so the model scrolls by the geometry of the current text and width.
    configureIfNeeded();
    if (!m_model)
        return;
    if (m_model->currentTokenIndex() != m_appliedHighlightIndex)
        applyFollowHighlight(m_model->currentTokenIndex());
    const double offset = m_model->tick(PrompterScroller::Frame { timestamp, dt });
    // Compares with the offset last drawn, not the last tick: at 0.02 a frame the third frame
    // reaches 0.06 and redraws.
    if (std::abs(offset - m_drawnOffset) > redrawThreshold)
        followModelOffset();
}

void PrompterCanvas::applyFollowHighlight(qsizetype index)
{
    // The colours themselves are applied to the visible lines when they are drawn.
    m_appliedHighlightIndex = index;
    followModelOffset();
}

// Needs a model; paintEvent() checks for one before calling. With no valid current token the text
// stays plain white.
PrompterTextLayout::Colouring PrompterCanvas::colouring() const
{
    PrompterTextLayout::Colouring colouring;
    colouring.text = Qt::white;
    colouring.dimmed = QColor::fromRgbF(1, 1, 1, float(dimmedAlpha));
    colouring.highlight = Color::sAmber().opacity(highlightAlpha).resolved(*this);
    const qsizetype index = m_appliedHighlightIndex;
    const TokenizedScript& tokens = m_model->tokenized();
    if (index < 0 || index >= tokens.size())
        return colouring;
    const qsizetype length = m_layout.length();
    const Utf16Range range = tokens[index].utf16Range;
    // Both ends are kept inside the laid-out text: a token at 10 to 15 in a text of length 12 dims
    // up to 10 and highlights 10 to 12.
    const qsizetype start = std::clamp<qsizetype>(range.begin, 0, length);
    const qsizetype end = std::min(length, range.end);
    if (start > 0 && m_model->dimReadText())
        colouring.dimEnd = start;
    if (start < end && m_model->highlightCurrentWord()) {
        colouring.highlightStart = start;
        colouring.highlightEnd = end;
    }
    return colouring;
}

void PrompterCanvas::paintEvent(QPaintEvent*)
{
    if (!m_model || m_layout.length() == 0)
        return;
    QPainter painter(this);
    // Only a band is drawn: at offset 500 in a view 300 high it runs from 460 to 840.
    m_layout.draw(painter, QPointF(sideInset(), -m_drawnOffset), m_drawnOffset - bandMargin,
        m_drawnOffset + height() + bandMargin, colouring());
}

void PrompterCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A change of height alone leaves the line breaks as they are, so only the geometry is
    // published again.
    if (event->size().width() != m_configuredWidth)
        configureIfNeeded();
    else
        publishGeometry();
}

void PrompterCanvas::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startFrames();
}

void PrompterCanvas::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    stopFrames();
}

void PrompterCanvas::wheelEvent(QWheelEvent* event)
{
    if (!m_model) {
        event->ignore();
        return;
    }
    double delta = event->pixelDelta().y();
    // Without pixel deltas the angle is converted: one notch of 120 at 3 lines and a line spacing
    // of 50 moves 150 pixels.
    if (event->pixelDelta().isNull())
        delta = event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * m_layout.lineSpacing();
    const double limit = PrompterScroller::limitFor(m_model->contentHeight(), height());
    // A positive delta scrolls back towards the start, hence the subtraction; the result stays
    // between 0 and the scroll limit.
    m_model->setOffset(std::clamp(m_model->offset() - delta, 0.0, limit));
    followModelOffset();
    // A device that reports the end of its scroll ends the gesture at once, and the pending wait
    // is cancelled so it does not seek a second time. Others rely on the pause.
    if (event->phase() == Qt::ScrollEnd) {
        m_gesture.cancel();
        endGesture();
    } else {
        armGestureEnd();
    }
    event->accept();
}

void PrompterCanvas::armGestureEnd()
{
    // Each such wheel event starts a new wait with a fresh ticket, and a wait acts only if its own
    // ticket still holds when it is over.
    detach(endGestureAfterPause(m_gesture.begin()), this);
}

QCoro::Task<> PrompterCanvas::endGestureAfterPause(TaskSlot::Ticket gesture)
{
    co_await m_clock.sleep(seconds(gesturePause));
    // The ticket also ends with the canvas.
    if (gesture)
        endGesture();
}

void PrompterCanvas::endGesture()
{
    // Moves the model's position to the text the user scrolled to, read at the focus line from the
    // offset last drawn.
    if (m_model)
        m_model->seek(utf16AtFocusLine());
}

} // namespace velmora
