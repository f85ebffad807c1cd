/*
 * Builds the prompter card from child widgets stacked over a painted background and keeps them in
 * step with the model and the pointer. Model signals lead to showStatus() and showPaceWarning(),
 * which recompute what they show from the model's current state. The pointer entering or leaving
 * starts one fade for the controls, caption and handle, and sets the target of a second one for
 * the pace warning. Status, warning and size changes end in arrange(), which places and stacks the
 * children. Window requests leave as signals, while the space bar toggles play on the model
 * directly.
 */
#include "app/prompter/OverlayView.h"

#include "app/prompter/Fade.h"
#include "app/prompter/OverlayControlBar.h"
#include "app/prompter/OverlayDragHandle.h"
#include "app/prompter/PrompterModel.h"
#include "app/prompter/PrompterSettingsSheet.h"
#include "app/prompter/PrompterSurface.h"
#include "app/theme/AudioMeter.h"
#include "app/theme/Color.h"
#include "app/theme/MetaLabel.h"
#include "app/theme/ThemeFont.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

namespace velmora {

namespace {

constexpr double topFade = 0.07;
constexpr double bottomFadeStart = 0.88;
constexpr int surfaceTopSpace = 2;
constexpr int captionTop = 4;
constexpr int barBottom = 10;
constexpr int barSide = 12;
constexpr int statusInset = 8;
constexpr int warningInset = 8;
// The handle's fill at full hover. applyHover() scales it by the fade, so halfway through it is
// 0.3 * 0.5 = 0.15.
constexpr double handleFill = 0.3;

// Prepares a widget for applyOpacity(): it starts hidden at opacity 0, so nothing flashes up
// before the first fade step. The effect belongs to the widget and goes with it.
QGraphicsOpacityEffect* fadeable(QWidget* widget)
{
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    widget->hide();
    return effect;
}

// Shows `widget` at `opacity`, hidden once it has faded out completely.
void applyOpacity(QWidget* widget, double opacity)
{
    // The cast is unchecked, so the widget must have been through fadeable() first.
    static_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect())->setOpacity(opacity);
    // Opacity alone would leave an invisible control bar that still takes clicks; hiding it at 0
    // lets them through to what lies beneath.
    widget->setVisible(opacity > 0);
}

} // namespace

// The status dot with, while the prompter listens to the microphone, its level meter.
class OverlayView::StatusGroup final : public QWidget {
public:
    static constexpr double dotSize = 7;
    static constexpr int spacing = 5;
    static constexpr QSize meterSize { 4, 16 };

    explicit StatusGroup(QWidget* parent)
        : QWidget(parent)
        , m_meter(new AudioMeter(0, this))
    {
        m_meter->setObjectName(QStringLiteral("levelMeter"));
        m_meter->hide();
    }

    void setDot(QColor color)
    {
        if (m_dot == color)
            return;
        m_dot = color;
        update();
    }

    void setMeter(bool shown, float level)
    {
        // The level is passed on before the early return below, because it changes while the
        // meter's visibility stays the same.
        m_meter->setLevel(level);
        // isVisibleTo() tells whether the meter would show if this group did. isVisible() would be
        // false whenever the panel is hidden, and the comparison would then go wrong.
        if (shown == m_meter->isVisibleTo(this))
            return;
        m_meter->setVisible(shown);
        resize(sizeHint());
        updateGeometry();
    }

    // The dot alone takes 7 by 7; with the meter the group is 7 + 5 + 4 = 16 wide and 16 high.
    // arrange() places the group by this size.
    QSize sizeHint() const override
    {
        if (!m_meter->isVisibleTo(this))
            return QSize(int(dotSize), int(dotSize));
        return QSize(int(dotSize) + spacing + meterSize.width(), meterSize.height());
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        m_meter->setGeometry(
            int(dotSize) + spacing, (height() - meterSize.height()) / 2, meterSize.width(), meterSize.height());
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_dot);
        // Centred vertically: beside the meter the group is 16 high, so the dot starts at y = 4.5.
        painter.drawEllipse(QRectF(0, (height() - dotSize) / 2, dotSize, dotSize));
    }

private:
    AudioMeter* m_meter;
    QColor m_dot = OverlayView::rgb(DotColor::Gray);
};

// "Lugnare tempo · 180 opm" in orange on a dark capsule.
class OverlayView::PaceWarning final : public QWidget {
public:
    explicit PaceWarning(QWidget* parent)
        : QWidget(parent)
    {
        setFont(ThemeFont::system(11));
        // The capsule is stacked in front of its siblings, so it must let clicks pass to the
        // controls under it while it fades out.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QString text() const { return m_text; }
    void setText(const QString& text)
    {
        if (m_text == text)
            return;
        m_text = text;
        // The width follows the text, but the left edge stays put here; showPaceWarning() calls
        // arrange() afterwards to bring the right edge back to its inset.
        resize(sizeHint());
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(m_text) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.7f));
        // Half the height makes the ends full semicircles at any font size.
        const double radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        painter.setPen(OverlayView::rgb(DotColor::Orange));
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    static constexpr int horizontalPadding = 10;
    static constexpr int verticalPadding = 4;
    QString m_text;
};

// The children are created first, then made fadeable, then connected, so no fade step can reach a
// widget that lacks its opacity effect. All of them have the view as parent, which deletes them.
OverlayView::OverlayView(PrompterModel* model, PrompterWindowLayout layout, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_clock(clock)
    , m_layout(layout)
    , m_surface(new PrompterSurface(model, topFade, bottomFadeStart, false, clock, this))
    , m_controls(new OverlayControlBar(model, layout, this))
    , m_caption(new MetaLabel(QString(), Color::sAmberMeta(), this))
    , m_dragHandle(new OverlayDragHandle(this))
    , m_status(new StatusGroup(this))
    , m_paceWarning(new PaceWarning(this))
    , m_hover(new Fade(clock, 0, this))
    , m_warning(new Fade(clock, 0, this))
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    m_surface->setObjectName(QStringLiteral("surface"));
    m_controls->setObjectName(QStringLiteral("controlBar"));
    m_caption->setObjectName(QStringLiteral("caption"));
    // A press on the caption reaches what lies beneath it.
    m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dragHandle->setObjectName(QStringLiteral("dragHandle"));
    m_status->setObjectName(QStringLiteral("statusGroup"));
    m_paceWarning->setObjectName(QStringLiteral("paceWarning"));
    m_caption->setCaption(captionText());
    fadeable(m_controls);
    fadeable(m_caption);
    fadeable(m_paceWarning);

    connect(m_hover, &Fade::valueChanged, this, &OverlayView::applyHover);
    connect(m_warning, &Fade::valueChanged, m_paceWarning, [this](double v) { applyOpacity(m_paceWarning, v); });

    connect(m_controls, &OverlayControlBar::layoutPicked, this, [this](PrompterWindowLayout picked) {
        // The view changes its own corners and caption before the signal goes out, so a receiver
        // finds windowLayout() already up to date. Picking the current layout changes nothing here
        // but is still reported.
        setWindowLayout(picked);
        emit layoutPicked(picked);
    });
    connect(m_controls, &OverlayControlBar::resizeRequested, this, &OverlayView::resizeRequested);
    connect(m_controls, &OverlayControlBar::resetSizeRequested, this, &OverlayView::resetSizeRequested);
    connect(m_controls, &OverlayControlBar::settingsRequested, this, &OverlayView::openSettings);
    connect(m_controls, &OverlayControlBar::closeRequested, this, &OverlayView::closeRequested);
    connect(m_dragHandle, &OverlayDragHandle::dragged, this, [this](double dy) { emit resizeRequested(0, dy, false); });
    connect(m_dragHandle, &OverlayDragHandle::dragEnded, this, [this] { emit resizeRequested(0, 0, true); });

    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    // Window context lets the key work whichever child of the panel has the focus.
    space->setContext(Qt::WindowShortcut);
    connect(space, &QShortcut::activated, this, [this] {
        // The pointer is weak and turns null when the model is destroyed, so the shortcut then
        // does nothing.
        if (m_model)
            m_model->togglePlay();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &OverlayView::closeRequested);

    if (model) {
        // Each of these signals feeds the dot's colour, its help text or the meter. They share one
        // signature, which lets a single loop connect them.
        for (auto signal : { &PrompterModel::runningChanged, &PrompterModel::modeChanged,
                 &PrompterModel::listeningStateChanged, &PrompterModel::isOffScriptChanged,
                 &PrompterModel::microphoneLevelChanged, &PrompterModel::microphoneCheckStateChanged,
                 &PrompterModel::followStatusLabelChanged, &PrompterModel::engineKindChanged }) {
            connect(model, signal, this, &OverlayView::showStatus);
        }
        // Stopping must also take the warning away, even if the measured pace does not change, so
        // runningChanged drives both updates.
        connect(model, &PrompterModel::runningChanged, this, &OverlayView::showPaceWarning);
        connect(model, &PrompterModel::liveWPMChanged, this, &OverlayView::showPaceWarning);
    }
    // Signals report only later changes, so the first state is read here.
    showStatus();
    showPaceWarning();
    arrange();
}

OverlayView::~OverlayView() = default;

PrompterModel* OverlayView::model() const
{
    return m_model;
}

PrompterSettingsSheet* OverlayView::settingsSheet() const
{
    return m_settings;
}

// Preparing, Recovering and Failed return before the flags are looked at, so a failure is red even
// while running off script. Inactive and Listening leave the switch and let the flags decide:
// stopped and off script gives gray, running and off script gives orange.
OverlayView::DotColor OverlayView::dotColor(PrompterListeningState state, bool running, bool isOffScript)
{
    switch (state) {
    case PrompterListeningState::Preparing:
        return DotColor::Yellow;
    case PrompterListeningState::Recovering:
        return DotColor::Orange;
    case PrompterListeningState::Failed:
        return DotColor::Red;
    case PrompterListeningState::Inactive:
    case PrompterListeningState::Listening:
        break;
    }
    if (!running)
        return DotColor::Gray;
    return isOffScript ? DotColor::Orange : DotColor::Green;
}

QColor OverlayView::rgb(DotColor color)
{
    switch (color) {
    case DotColor::Yellow:
        return QColor(0xFF, 0xD6, 0x0A);
    case DotColor::Orange:
        return QColor(0xFF, 0x9F, 0x0A);
    case DotColor::Red:
        return QColor(0xFF, 0x45, 0x3A);
    case DotColor::Gray:
        return QColor(0x8E, 0x8E, 0x93);
    case DotColor::Green:
        return QColor(0x30, 0xD1, 0x58);
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new colour is left out.
    return QColor(0x8E, 0x8E, 0x93);
}

OverlayView::DotColor OverlayView::dotColor() const
{
    if (!m_model)
        return DotColor::Gray;
    return dotColor(m_model->listeningState(), m_model->running(), m_model->isOffScript());
}

namespace {

// Whether the prompter listens to the microphone now, so its level and check mean something.
bool listensToMicrophone(const PrompterModel& model)
{
    // All three conditions are needed: a running prompter in Manual or Wpm mode fails the second,
    // and one fed by external audio fails the third even in Voice mode. The meter and the help
    // text both depend on this answer, so they agree.
    return model.running() && usesVoice(model.mode()) && !model.useExternalAudio();
}

} // namespace

QString OverlayView::dotHelp() const
{
    if (!m_model)
        return QString();
    QStringList parts { m_model->followStatusLabel() };
    if (listensToMicrophone(*m_model))
        parts << label(m_model->microphoneCheckState());
    // A part that does not apply is left out of the list instead of added empty, so join() leaves
    // no stray separator.
    if (const std::optional<QString> engine = m_model->engineLabel())
        parts << *engine;
    return parts.join(QStringLiteral(" · "));
}

QString OverlayView::captionText() const
{
    if (m_layout == PrompterWindowLayout::CameraStrip)
        return QStringLiteral("▲ Vid kameran");
    return label(m_layout);
}

QString OverlayView::paceWarningText(int wpm)
{
    return tr("Lugnare tempo · %1 opm").arg(wpm);
}

// Runs on every microphone level change as well, so it relies on setDot() and setMeter() to skip
// work when the colour or the meter's visibility is the same.
void OverlayView::showStatus()
{
    m_status->setDot(rgb(dotColor()));
    m_status->setMeter(m_model && listensToMicrophone(*m_model), m_model ? m_model->microphoneLevel() : 0);
    m_status->setToolTip(dotHelp());
    // Showing the meter widens the group from 7 to 16, and its left edge must move for the right
    // edge to stay in place.
    arrange();
}

void OverlayView::showPaceWarning()
{
    const std::optional<int> pace = m_model ? m_model->liveWPM() : std::nullopt;
    // The threshold itself counts: 180 shows the warning, 179 does not. Without a pace the warning
    // is off, and the check of pace must come before it is dereferenced.
    const bool shown = !m_hovering && m_model && m_model->running() && pace && *pace >= paceWarningThreshold;
    // With no pace the old text stays, so a warning that is fading out keeps its last number.
    if (pace)
        m_paceWarning->setText(paceWarningText(*pace));
    m_warning->animateTo(shown ? 1 : 0, hoverFadeSeconds);
    arrange();
}

void OverlayView::applyHover(double value)
{
    applyOpacity(m_controls, value);
    applyOpacity(m_caption, value);
    // The handle changes only its fill and is not hidden, unlike the two widgets above.
    m_dragHandle->setFill(handleFill * value);
}

void OverlayView::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    // Set before showPaceWarning(), which reads it to decide whether the warning must give way to
    // the controls.
    m_hovering = hovering;
    m_hover->animateTo(hovering ? 1 : 0, hoverFadeSeconds);
    showPaceWarning();
}

void OverlayView::setWindowLayout(PrompterWindowLayout layout)
{
    if (m_layout == layout)
        return;
    m_layout = layout;
    m_caption->setCaption(captionText());
    // The new caption has another width and must be centred again; the repaint below is for the
    // corner radius, which depends on the layout.
    arrange();
    update();
}

void OverlayView::openSettings()
{
    if (!m_model)
        return;
    // The panel takes the keyboard, as an application brought to the front would.
    window()->activateWindow();
    // The sheet deletes itself on close and the weak pointer then turns null, so the next request
    // creates a new one. While a sheet is open, a further request only brings it to the front.
    if (!m_settings) {
        m_settings = new PrompterSettingsSheet(m_model, window());
        m_settings->setAttribute(Qt::WA_DeleteOnClose);
        m_settings->open();
    }
    m_settings->raise();
    m_settings->activateWindow();
}

void OverlayView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void OverlayView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void OverlayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

// Recomputes every child's place from the current size and size hints, keeping no state, so it can
// be called after any change. In a 600 wide view the control bar gets x = 12 and width 576; widths
// that could turn negative in a very small view are held at 0.
void OverlayView::arrange()
{
    const int w = width();
    const int h = height();
    m_surface->setGeometry(0, surfaceTopSpace, w, std::max(0, h - surfaceTopSpace));
    const int barHeight = m_controls->sizeHint().height();
    m_controls->setGeometry(barSide, h - barBottom - barHeight, std::max(0, w - 2 * barSide), barHeight);
    // The caption's letter spacing leaves a fraction of a pixel out of its size hint: room for it,
    // so the text is not elided.
    const QSize caption = m_caption->sizeHint() + QSize(2, 0);
    m_caption->setGeometry((w - caption.width()) / 2, captionTop, caption.width(), caption.height());
    m_dragHandle->setGeometry(0, h - OverlayDragHandle::stripHeight, w, OverlayDragHandle::stripHeight);
    const QSize status = m_status->sizeHint();
    // Anchored at the right: in a 600 wide view the dot alone starts at 600 - 8 - 7 = 585, and
    // with the meter at 576.
    m_status->setGeometry(w - statusInset - status.width(), statusInset, status.width(), status.height());
    const QSize warning = m_paceWarning->sizeHint();
    m_paceWarning->setGeometry(
        w - warningInset - warning.width(), h - warningInset - warning.height(), warning.width(), warning.height());
    // Front to back, as the panel layers them.
    m_controls->raise();
    m_caption->raise();
    // Raised after the control bar, so the handle takes the press where the two overlap.
    m_dragHandle->raise();
    m_status->raise();
    // Each raise() puts its widget above all its siblings, so the last one called ends up in
    // front, and the surface, which is not raised, stays behind these five.
    m_paceWarning->raise();
}

void OverlayView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, float(cardOpacity)));
    // Full screen has no corners to round, and rounded ones would let the window behind show
    // through there.
    const double radius = m_layout == PrompterWindowLayout::Fullscreen ? 0 : cornerRadius;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

} // namespace velmora
