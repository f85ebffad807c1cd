/*
 * Creates an OverlayPanel around an OverlayView for a show() and turns the view's requests into
 * window geometry. Layout picks, resizes and resets find the screen the panel is on, compute a
 * rectangle and hand it to place(). The fractions in Settings carry a size from one placement to
 * the next: a finished resize writes them, frame() reads them and a reset removes them. A hidden
 * panel stays in m_fading until its fadedOut signal, so an old and a new panel can exist at once.
 */
#include "app/prompter/OverlayController.h"

#include "app/prompter/OverlayPanel.h"
#include "app/prompter/OverlayView.h"
#include "app/prompter/PrompterModel.h"

#include "platform/screens/ScreenSource.h"
#include "platform/settings/Settings.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr double smallestWidthFraction = 0.22;
constexpr double smallestHeightFraction = 0.13;
constexpr double largestFraction = 0.96;

} // namespace

OverlayController::OverlayController(ScreenSource& screens, Settings& settings, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_screens(screens)
    , m_settings(settings)
    , m_clock(clock)
{
    // The platform may report a change while it still rearranges: act once it is done.
    connect(&screens, &ScreenSource::screensChanged, this, &OverlayController::screensChanged, Qt::QueuedConnection);
}

OverlayController::~OverlayController()
{
    // The panels have no parent widget, so they are deleted here. A panel in its fade can be both
    // in m_panel and in m_fading; its QPointer in the list is null after the first delete, and
    // deleting null does nothing.
    delete m_panel;
    for (const QPointer<OverlayPanel>& panel : std::as_const(m_fading))
        delete panel;
}

std::optional<ScreenInfo> OverlayController::preferredScreen() const
{
    const QList<ScreenInfo> screens = m_screens.screens();
    for (const ScreenInfo& screen : screens) {
        if (screen.topInset > 0)
            return screen;
    }
    if (std::optional<ScreenInfo> main = m_screens.mainScreen())
        return main;
    if (!screens.isEmpty())
        return screens.first();
    return std::nullopt;
}

QString OverlayController::sizeKey(PrompterWindowLayout layout, Axis axis)
{
    return QStringLiteral("prompterWindow.%1.%2")
        .arg(
            rawValue(layout), axis == Axis::Width ? QStringLiteral("widthFraction") : QStringLiteral("heightFraction"));
}

double OverlayController::storedDimension(PrompterWindowLayout layout, Axis axis, double fallback) const
{
    const QString key = sizeKey(layout, axis);
    if (!m_settings.contains(key))
        return fallback;
    const double value = m_settings.value(key).toDouble(); // 0 for a value that is no number
    const double smallest = axis == Axis::Width ? smallestWidthFraction : smallestHeightFraction;
    // A value that is no number has become 0 and so ends at the smallest fraction, 0.22 for a
    // width.
    return std::clamp(value, smallest, largestFraction);
}

QRectF OverlayController::frame(PrompterWindowLayout layout, const ScreenInfo& screen) const
{
    const QRectF area = screen.geometry;
    const double W = area.width();
    const double H = area.height();
    switch (layout) {
    case PrompterWindowLayout::CameraStrip: {
        // The default is 980 wide on a screen of 1920 (980 / 1920 = 0.51) and 58 percent on a
        // narrow one: 1440 gives 0.68, cut to 0.58, so 835.2 wide.
        const double w = W * storedDimension(layout, Axis::Width, std::min(980 / W, 0.58));
        const double h = H * storedDimension(layout, Axis::Height, 220 / H);
        return QRectF(area.center().x() - w / 2, area.top(), w, h);
    }
    case PrompterWindowLayout::Large: {
        const double w = W * storedDimension(layout, Axis::Width, 0.82);
        const double h = H * storedDimension(layout, Axis::Height, 0.74);
        return QRectF(area.center().x() - w / 2, area.top() + largeTopGap, w, h);
    }
    case PrompterWindowLayout::Fullscreen:
        return area;
    }
    return area;
}

void OverlayController::setReadingLine(PrompterModel* model, PrompterWindowLayout layout)
{
    if (!model)
        return;
    model->setFocusInsetOverride(
        layout == PrompterWindowLayout::CameraStrip ? std::optional<double>(cameraStripReadingLine) : std::nullopt);
}

void OverlayController::show(PrompterModel* model, PrompterWindowLayout layout)
{
    // The old panel starts to fade even if no screen is found below. It goes into m_fading here,
    // before m_panel is overwritten, or the controller would lose hold of it.
    hide();
    const std::optional<ScreenInfo> screen = preferredScreen();
    if (!screen)
        return;
    m_currentLayout = layout;
    setReadingLine(model, layout);

    auto* view = new OverlayView(model, layout, m_clock);
    auto* panel = new OverlayPanel(view, m_clock);
    panel->setMovableByBackground(layout != PrompterWindowLayout::Fullscreen);
    // The connections hold the model weakly, so a request made after the model is destroyed passes
    // null, which setReadingLine() accepts.
    const QPointer<PrompterModel> shown = model;
    connect(view, &OverlayView::layoutPicked, this,
        [this, shown](PrompterWindowLayout picked) { setLayout(picked, shown); });
    connect(view, &OverlayView::resizeRequested, this, &OverlayController::resize);
    connect(view, &OverlayView::resetSizeRequested, this, &OverlayController::resetCurrentSize);
    connect(view, &OverlayView::closeRequested, this, [this, shown] { emit closeRequested(shown); });
    connect(panel, &OverlayPanel::fadedOut, this, [this, panel] {
        m_fading.removeAll(panel);
        // By now m_panel may already be a newer panel, which must stay.
        if (m_panel == panel)
            m_panel = nullptr;
    });
    panel->setGeometry(frame(layout, *screen).toRect());
    panel->present();
    m_panel = panel;
}

void OverlayController::hide()
{
    // The check for a running fade keeps a second call from listing the panel twice. m_panel is
    // left set until fadedOut.
    if (!m_panel || m_panel->isFading())
        return;
    m_fading << m_panel;
    m_panel->fadeOut();
}

std::optional<ScreenInfo> OverlayController::panelScreen() const
{
    if (m_panel) {
        if (std::optional<ScreenInfo> own = m_screens.screenHolding(m_panel->geometry()))
            return own;
    }
    return preferredScreen();
}

void OverlayController::place(const QRectF& frame)
{
    if (m_panel)
        m_panel->setGeometry(frame.toRect());
}

void OverlayController::setLayout(PrompterWindowLayout layout, PrompterModel* model)
{
    if (!m_panel)
        return;
    const std::optional<ScreenInfo> screen = panelScreen();
    if (!screen)
        return;
    m_currentLayout = layout;
    setReadingLine(model, layout);
    m_panel->setMovableByBackground(layout != PrompterWindowLayout::Fullscreen);
    place(frame(layout, *screen));
}

void OverlayController::resize(double widthChange, double heightChange, bool animate)
{
    if (!m_panel || m_currentLayout == PrompterWindowLayout::Fullscreen)
        return;
    const QRectF current = m_panel->geometry();
    const std::optional<ScreenInfo> screen = panelScreen();
    const QSizeF largest = screen
        ? QSizeF(largestWidthShare * screen->geometry.width(), largestHeightShare * screen->geometry.height())
        : largestWithoutScreen;
    // A panel of 1000 at x = 460 widened by 120 becomes 1120 at x = 400, its centre still 960; one
    // of 450 made narrower by 120 stops at 420. The upper limit is applied last, so it wins on a
    // screen too small for the minimum.
    const double width = std::min(std::max(current.width() + widthChange, minimumWidth), largest.width());
    const double height = std::min(std::max(current.height() + heightChange, minimumHeight), largest.height());
    // The panel keeps its horizontal centre and its top edge: it grows and shrinks at the bottom.
    place(QRectF(current.x() - (width - current.width()) / 2, current.y(), width, height));
    // Live steps of a drag store nothing; the buttons and the end of a drag store the size.
    if (animate && screen)
        persist(QSizeF(width, height), m_currentLayout, *screen);
}

void OverlayController::persist(QSizeF size, PrompterWindowLayout layout, const ScreenInfo& screen)
{
    if (layout == PrompterWindowLayout::Fullscreen || screen.geometry.width() <= 0 || screen.geometry.height() <= 0)
        return;
    // On a screen 1920 wide, 1120 is stored as 0.583; the same layout on one of 1440 then gets
    // 840.
    m_settings.setValue(sizeKey(layout, Axis::Width), size.width() / screen.geometry.width());
    m_settings.setValue(sizeKey(layout, Axis::Height), size.height() / screen.geometry.height());
}

void OverlayController::resetCurrentSize()
{
    if (m_currentLayout == PrompterWindowLayout::Fullscreen || !m_panel)
        return;
    const std::optional<ScreenInfo> screen = panelScreen();
    if (!screen)
        return;
    // The fractions go first, because frame() reads them: the other way round it would return the
    // size being reset.
    m_settings.remove(sizeKey(m_currentLayout, Axis::Width));
    m_settings.remove(sizeKey(m_currentLayout, Axis::Height));
    place(frame(m_currentLayout, *screen));
}

void OverlayController::screensChanged()
{
    if (!m_panel)
        return;
    // The preferred screen is chosen anew, not the one the panel is on, so a panel the user moved
    // goes back to its layout's place.
    if (const std::optional<ScreenInfo> screen = preferredScreen())
        place(frame(m_currentLayout, *screen));
}

} // namespace velmora
