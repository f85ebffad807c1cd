/*
 * Lays out the talk stage: the prompt panel on top, the slide with the camera in the middle, the
 * transport below and the sidebar at the right. The parts are built once; after that refresh()
 * redraws them from the model, and a change of the prompter's running state updates the transport
 * alone. Keys and chevrons ask the model for another slide, and the view changes when the model's
 * signal comes back. Showing the view starts the studio and leaving it tears the studio down
 * unless a take is running, with `m_onScreen` pairing the two. In screenshot mode the studio is
 * not started, a placeholder stands in for the camera, and a slide may be opened after a delay.
 */
#include "app/talks/TalkStageView.h"

#include "app/prompter/PrompterModel.h"
#include "app/prompter/PrompterSurface.h"
#include "app/talks/CameraPlaceholder.h"
#include "app/talks/FlowKeywords.h"
#include "app/talks/LiveCamera.h"
#include "app/talks/SlideCanvas.h"
#include "app/talks/TalkComposedView.h"
#include "app/talks/TalkFormat.h"
#include "app/talks/TalkPublishing.h"
#include "app/talks/TalkStageModel.h"
#include "app/theme/AmberButtonStyle.h"
#include "app/theme/Color.h"
#include "app/theme/DurationText.h"
#include "app/theme/RecButtonStyle.h"
#include "app/theme/SoftButtonStyle.h"
#include "app/theme/StyledButton.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeIcon.h"
#include "app/theme/ThemeText.h"
#include "platform/clock/Clock.h"
#include "platform/concurrency/Detach.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QRegularExpression>
#include <QShortcut>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace velmora {
namespace {

// A plain backdrop of one colour.
class Backdrop final : public QWidget {
public:
    // The colour is fixed when the backdrop is made and does not follow a later change of theme.
    Backdrop(QColor colour, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_colour(colour)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_colour);
    }

private:
    QColor m_colour;
};

// The red dot and the running time of a take, on a dark capsule.
class RecordingCapsule final : public QWidget {
public:
    // The label is made by the caller, who keeps updating its text; the layout only adopts it.
    explicit RecordingCapsule(ThemeText* elapsed, QWidget* parent = nullptr)
        : QWidget(parent)
    {
        // Clicks and drags go through the capsule to the picture beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 6, 10, 6);
        layout->setSpacing(6);
        // Keeps the 8 points after the left margin free for the dot, which is painted and not a
        // widget.
        layout->addSpacing(8);
        layout->addWidget(elapsed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        const double radius = height() / 2.0;
        capsule.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(capsule, QColor(0, 0, 0, qRound(0.6 * 255)));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Color::sRec().resolved(*this));
        // The dot covers 10 to 18 across and is centred in the height: in a capsule 28 high it
        // starts at 10.
        painter.drawEllipse(QRectF(10, (height() - 8) / 2.0, 8, 8));
    }
};

QIcon symbolIcon(const QString& name, const QColor& colour)
{
    return QIcon(QPixmap::fromImage(ThemeIcon::image(name, 16, colour)));
}

QAbstractButton* chevronButton(const QString& symbol)
{
    auto* button = new QToolButton;
    button->setIcon(symbolIcon(symbol, Qt::white));
    // Buttons on the stage take no focus, so after a click the arrow keys still go to the view and
    // turn the slides.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// --- Screenshot mode ---------------------------------------------------------------------------

TalkStageView::Screenshot TalkStageView::Screenshot::from(const QProcessEnvironment& environment)
{
    // Only the exact value "1" switches the mode on, and the slide variable is read only then.
    // Without the mode, `slide` stays empty whatever the environment says.
    Screenshot screenshot;
    screenshot.on = environment.contains(QStringLiteral("VELMORA_SCREENSHOT"))
        && environment.value(QStringLiteral("VELMORA_SCREENSHOT")) == QLatin1String("1");
    if (screenshot.on && environment.contains(QStringLiteral("VELMORA_SCREENSHOT_SLIDE")))
        screenshot.slide = slideNumber(environment.value(QStringLiteral("VELMORA_SCREENSHOT_SLIDE")));
    return screenshot;
}

const TalkStageView::Screenshot& TalkStageView::Screenshot::process()
{
    // Read once, at the first call; later changes of the environment are not seen by this process.
    static const Screenshot screenshot = from(QProcessEnvironment::systemEnvironment());
    return screenshot;
}

// Accepts a whole number with an optional sign: "3" and "+3" give 3, while "3.5", "0", "-2" and an
// empty text give nothing.
std::optional<qint64> TalkStageView::Screenshot::slideNumber(const QString& text)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    // `ok` turns false when the digits do not fit in 64 bits, which the pattern alone cannot tell.
    bool ok = false;
    const qint64 number = text.toLongLong(&ok, 10);
    // Slides count from 1; anything lower names no slide (and would overflow as an index).
    if (!ok || number < 1)
        return std::nullopt;
    return number;
}

// --- The view ------------------------------------------------------------------------------------

TalkStageView::TalkStageView(TalkStageModel& model, Services services, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_services(std::move(services))
{
    // The view itself has to be able to hold the focus, since keyPressEvent() is what turns the
    // slides.
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new Backdrop(Color::sScene().resolved(Appearance::Dark));
    column->setMinimumWidth(minimumColumnWidth);
    // The presentation is always dark: the theme's colours resolve so inside it.
    QPalette dark = column->palette();
    dark.setColor(QPalette::Window, Color::sScene().resolved(Appearance::Dark));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::ButtonText, Qt::white);
    column->setPalette(dark);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    // These three calls make the widgets that the record shortcut, wirePrompter() and refresh()
    // use, so they come before all of them.
    columnLayout->addWidget(makePromptPanel());
    columnLayout->addWidget(makeStage(), 1);
    columnLayout->addWidget(makeTransport());

    // Resolved against the view and not the dark column, so the line goes with the rest of the
    // window.
    auto* hairline = new Backdrop(Color::sHairline().resolved(*this));
    hairline->setFixedWidth(1);

    m_sidebar = new TalkStageSidebar(m_model, m_services.screenshot.on, m_services.publishing, m_services.reveal);
    connect(
        m_sidebar, &TalkStageSidebar::publishRequested, this, [this](const QString& take) { setPublishingTake(take); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(column, 1);
    row->addWidget(hairline);
    row->addWidget(m_sidebar);

    // Ctrl+R reaches the record button, which does nothing while it is disabled.
    auto* recordKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    // The shortcut works while the focus is on the view or on anything inside it, the sidebar
    // included.
    recordKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(recordKey, &QShortcut::activated, m_record, &QAbstractButton::click);

    for (auto signal : { &TalkStageModel::talkChanged, &TalkStageModel::currentSlideChanged,
             &TalkStageModel::coveredKeywordsChanged, &TalkStageModel::studioChanged })
        connect(&m_model, signal, this, &TalkStageView::refresh);
    // The studio can replace its prompter. The surface and the running connection then have to
    // move to the new one.
    connect(&m_model.studio(), &StudioModel::prompterChanged, this, &TalkStageView::wirePrompter);
    wirePrompter();
    refresh();
}

// leave() calls the studio through the model, so the model must still exist when the view is
// destroyed.
TalkStageView::~TalkStageView()
{
    // Going away while on screen is leaving the screen too.
    if (m_onScreen)
        leave();
    if (m_sheet) {
        // Deleting the sheet sends destroyed(), whose handler would change this view and emit from
        // it in the middle of its destruction. The connection is cut first.
        disconnect(m_sheet, nullptr, this, nullptr);
        delete m_sheet.data();
    }
}

// Asks whether the surface would be visible if the view were, so the answer is also right before
// the view is on screen.
double TalkStageView::prompterOpacity() const
{
    return m_surface->isVisibleTo(this) ? 1.0 : 0.0;
}

QWidget* TalkStageView::makePromptPanel()
{
    auto* panel = new Backdrop(Qt::black);
    panel->setFixedHeight(promptHeight);
    auto* centring = new QHBoxLayout(panel);
    centring->setContentsMargins(0, 0, 0, 0);

    auto* content = new QWidget;
    content->setMaximumWidth(promptWidth);
    auto* layers = new QStackedLayout(content);
    // Both layers must show at once: the running text below and the card of the current slide
    // above it. The default mode would show only one of them.
    layers->setStackingMode(QStackedLayout::StackAll);

    m_surface = new PrompterSurface(&m_model.studio().prompter(), 0.07, 0.88, false, m_model.studio().clock());
    m_surface->setFocusPolicy(Qt::NoFocus);
    // Always laid out, so the prompter keeps its size and place over slides of other kinds and
    // shows at once on the next script slide; only not drawn meanwhile. (An opacity effect here
    // would nest in the surface's own fade effect, which Qt cannot paint.)
    QSizePolicy keep = m_surface->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_surface->setSizePolicy(keep);

    auto* card = new QWidget;
    // The card covers the whole surface, so it lets the mouse through to the prompter.
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_card = new QStackedLayout(card);
    // Left empty on purpose of the stack: on a script slide this card is current and the prompter
    // shows through it.
    m_scriptCard = new QWidget;
    m_keywordCard = new QWidget;
    auto* keywordLayout = new QVBoxLayout(m_keywordCard);
    keywordLayout->setContentsMargins(20, 20, 20, 20);
    m_keywords = new FlowKeywords;
    keywordLayout->addWidget(m_keywords);
    m_freeCard = new QWidget;
    auto* freeLayout = new QVBoxLayout(m_freeCard);
    freeLayout->setSpacing(8);
    freeLayout->addStretch(1);
    auto* talkFreely = new ThemeText(tr("Prata fritt"), ThemeFont::system(22, QFont::DemiBold), Color::fixed(0xFFFFFF));
    talkFreely->setAlignment(Qt::AlignCenter);
    freeLayout->addWidget(talkFreely);
    m_freeNext = new ThemeText(
        QString(), ThemeFont::system(15, QFont::Normal, ThemeFont::Design::Rounded), Color::sSecondary());
    m_freeNext->setAlignment(Qt::AlignCenter);
    freeLayout->addWidget(m_freeNext);
    freeLayout->addStretch(1);
    m_card->addWidget(m_scriptCard);
    m_card->addWidget(m_keywordCard);
    m_card->addWidget(m_freeCard);

    layers->addWidget(m_surface);
    layers->addWidget(card);
    // In this mode the stacked layout keeps its current widget on top, which is the first one
    // added, the surface. The card has to be raised above it.
    card->raise();
    centring->addWidget(content);
    return panel;
}

QWidget* TalkStageView::makeStage()
{
    auto* stage = new QWidget;
    auto* layout = new QVBoxLayout(stage);
    layout->setContentsMargins(16, 16, 16, 16);
    const Talk& talk = m_model.talk();
    // The composed view gets two callbacks: one supplies the widget for the camera's area, the
    // other receives a new place for the circle. Both read the model when they are called, so they
    // act on the slide then on show.
    m_composed = new TalkComposedView(
        SlideCanvas(m_model.slide(), talk.theme, m_model.assets()), talk.cameraFor(m_model.currentSlide()),
        [this](const QRect& rect, bool circle) { return cameraContent(rect, circle); },
        [this](QPointF location, QSizeF size) {
            // Only a circle can be moved, and an empty size would mean dividing by zero. The point
            // becomes a fraction of the picture, so 320 of 1280 across gives 0.25; the diameter
            // stays as it is.
            const CameraLayout inForce = m_model.talk().cameraFor(m_model.currentSlide());
            if (inForce.kind() != CameraLayout::Case::Circle || size.isEmpty())
                return;
            m_model.setCircle(location.x() / size.width(), location.y() / size.height(), inForce.diameter());
        });
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_composed->setSizePolicy(policy);
    // The capsule and the overlay are placed by hand and belong to no layout of the picture, so
    // its resizes have to be watched.
    m_composed->installEventFilter(this);
    layout->addWidget(m_composed);

    m_elapsed = new ThemeText(
        QString(), ThemeFont::system(12, QFont::DemiBold, ThemeFont::Design::Monospaced), Color::fixed(0xFFFFFF));
    m_capsule = new RecordingCapsule(m_elapsed, m_composed);
    m_capsule->hide();

    // Covers the picture while the camera is not ready, and lets the mouse through.
    m_overlay = new QWidget(m_composed);
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* overlayLayout = new QVBoxLayout(m_overlay);
    overlayLayout->setSpacing(8);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(64, 8);
    overlayLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    m_cameraStatus = new ThemeText(
        QString(), ThemeFont::system(13, QFont::Normal, ThemeFont::Design::Rounded), Color::sSecondary());
    m_cameraStatus->setAlignment(Qt::AlignCenter);
    m_cameraStatus->setWordWrap(true);
    overlayLayout->addWidget(m_cameraStatus);
    return stage;
}

QWidget* TalkStageView::makeTransport()
{
    auto* bar = new Backdrop(QColor(0, 0, 0, qRound(0.4 * 255)));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(14);

    m_previous = chevronButton(QStringLiteral("chevron.left"));
    // No check of the range is needed here or at the next chevron: show() ignores an index outside
    // the talk. `true` marks a change by hand, which also moves the prompter.
    connect(m_previous, &QAbstractButton::clicked, this, [this] { m_model.show(m_model.currentSlide() - 1, true); });
    m_position = new ThemeText(
        QString(), ThemeFont::system(13, QFont::DemiBold, ThemeFont::Design::Monospaced), Color::fixed(0xFFFFFF));
    m_next = chevronButton(QStringLiteral("chevron.right"));
    connect(m_next, &QAbstractButton::clicked, this, [this] { m_model.show(m_model.currentSlide() + 1, true); });
    m_kind = new ThemeText(
        QString(), ThemeFont::system(11, QFont::Medium, ThemeFont::Design::Monospaced), Color::sSecondary());

    m_follow = new StyledButton(QString(), SoftButtonStyle());
    m_follow->setFocusPolicy(Qt::NoFocus);
    // The prompter is looked up at each click, so the button still works after the studio has
    // replaced it.
    connect(m_follow, &QAbstractButton::clicked, this, [this] { m_model.studio().prompter().togglePlay(); });

    m_record = new StyledButton(tr("Spela in"), AmberButtonStyle());
    m_record->setFocusPolicy(Qt::NoFocus);
    m_record->setDisabledOpacity(0.45);
    m_record->setToolTip(tr("Spela in eller stoppa (Ctrl+R). Byt slide med piltangenterna eller klickern."));
    connect(m_record, &QAbstractButton::clicked, this, &TalkStageView::toggleRecording);

    layout->addWidget(m_previous);
    layout->addWidget(m_position);
    layout->addWidget(m_next);
    layout->addWidget(m_kind);
    layout->addStretch(1);
    layout->addWidget(m_follow);
    layout->addWidget(m_record);
    return bar;
}

// Called by the composed view for the camera's area. The widget is made at the first call and
// adjusted after that, so a change of slide or layout keeps the same one.
QWidget* TalkStageView::cameraContent(const QRect& rect, bool circle)
{
    if (m_services.screenshot.on) {
        if (!m_placeholder)
            m_placeholder = new CameraPlaceholder(circle);
        m_placeholder->setCircle(circle);
        return m_placeholder;
    }
    // The smaller side, so a circle fits inside the area: 200 by 180 gives 180.
    const double diameter = std::min(rect.width(), rect.height());
    if (!m_live)
        m_live = new LiveCamera(m_model.studio().previewView(), circle, diameter);
    else
        m_live->setCamera(circle, diameter);
    return m_live;
}

// Also serves as the first wiring: disconnecting the still empty connection does nothing. Dropping
// the old connection keeps a replaced prompter from driving the transport, and the last call shows
// the new one's state.
void TalkStageView::wirePrompter()
{
    disconnect(m_runningConnection);
    PrompterModel& prompter = m_model.studio().prompter();
    m_runningConnection = connect(&prompter, &PrompterModel::runningChanged, this, &TalkStageView::refreshTransport);
    m_surface->setModel(&prompter);
    refreshTransport();
}

// Redraws everything whichever signal came, so no part depends on knowing what has changed.
void TalkStageView::refresh()
{
    refreshPrompt();
    refreshStage();
    refreshTransport();
}

void TalkStageView::refreshPrompt()
{
    // slide() returns a copy. It has to stay in a named variable, because `prompt` refers into it.
    const Slide slide = m_model.slide();
    const SlidePrompt& prompt = slide.prompt;
    m_surface->setVisible(prompt.kind() == SlidePrompt::Case::Script);
    switch (prompt.kind()) {
    case SlidePrompt::Case::Script:
        m_card->setCurrentWidget(m_scriptCard);
        break;
    case SlidePrompt::Case::Keywords:
        // The covered keywords are indices into this list, so the list is set first.
        m_keywords->setWords(prompt.keywordList());
        m_keywords->setCovered(m_model.coveredKeywords());
        m_card->setCurrentWidget(m_keywordCard);
        break;
    case SlidePrompt::Case::Free: {
        const std::optional<Slide> next = m_model.nextSlide();
        if (next) {
            // A slide without a heading is announced by the kind of its prompt.
            const QString name = next->heading.isEmpty() ? TalkFormat::promptLabel(next->prompt) : next->heading;
            m_freeNext->setText(tr("Nästa: ") + name);
        }
        // On the last slide there is nothing to announce; the line is hidden and its old text does
        // not matter.
        m_freeNext->setVisible(next.has_value());
        m_card->setCurrentWidget(m_freeCard);
        break;
    }
    }
}

void TalkStageView::refreshStage()
{
    const Talk& talk = m_model.talk();
    m_composed->setCanvas(SlideCanvas(m_model.slide(), talk.theme, m_model.assets()));
    m_composed->setCameraLayout(talk.cameraFor(m_model.currentSlide()));

    const StudioModel& studio = m_model.studio();
    m_capsule->setVisible(studio.isRecording());
    m_elapsed->setText(durationText(studio.elapsed()));
    // In screenshot mode showEvent() does not start the studio, so the overlay would otherwise
    // cover the placeholder while waiting for a camera.
    m_overlay->setVisible(!studio.cameraReady() && !m_services.screenshot.on);
    m_cameraStatus->setText(studio.statusMessage().value_or(tr("Startar kameran …")));
    // The capsule's width depends on the time just set, so it is placed again to keep its right
    // edge still.
    placeOverlays();
}

void TalkStageView::refreshTransport()
{
    // Signed on purpose of the comparison below: with no slides, `count - 1` is -1 and both
    // chevrons are disabled. With three slides, index 2 reads "3 / 3" and only the way back is
    // open.
    const int count = int(m_model.talk().slides.size());
    const int current = m_model.currentSlide();
    m_previous->setEnabled(current > 0);
    m_next->setEnabled(current < count - 1);
    m_position->setText(QStringLiteral("%1 / %2").arg(current + 1).arg(count));
    m_kind->setText(TalkFormat::promptLabel(m_model.slide().prompt));

    const StudioModel& studio = m_model.studio();
    m_follow->setText(studio.prompter().running() ? tr("Pausa följning") : tr("Följ rösten"));
    const bool recording = studio.isRecording();
    m_record->setText(recording ? tr("Stoppa") : tr("Spela in"));
    m_record->setSymbol(recording ? QStringLiteral("stop.fill") : QStringLiteral("record.circle"));
    if (recording)
        m_record->setButtonStyle(RecButtonStyle());
    else
        m_record->setButtonStyle(AmberButtonStyle());
    // A disabled button ignores click(), so this also stops the keyboard shortcut until the camera
    // is ready.
    m_record->setEnabled(studio.cameraReady());
}

void TalkStageView::placeOverlays()
{
    const QRectF picture = m_composed->pictureRect();
    // The capsule takes its new size first, because its place is reckoned from its width. With the
    // picture's right edge at 1000 and a width of 80, it starts at 908, 12 points inside the
    // corner.
    m_capsule->adjustSize();
    m_capsule->move(qRound(picture.right() - 12 - m_capsule->width()), qRound(picture.top() + 12));
    m_capsule->raise();
    m_overlay->setGeometry(picture.toRect());
    // Raised last, so the overlay lies above the capsule as well as the picture.
    m_overlay->raise();
}

// Only watches: the event is passed on, so the composed view still handles its own resize.
bool TalkStageView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_composed && event->type() == QEvent::Resize)
        placeOverlays();
    return QWidget::eventFilter(watched, event);
}

// Decides by the studio's state at the moment of the press, not by the button's text.
void TalkStageView::toggleRecording()
{
    StudioModel& studio = m_model.studio();
    if (studio.isRecording())
        studio.stopRecording();
    else
        studio.startRecording();
}

void TalkStageView::keyPressEvent(QKeyEvent* event)
{
    // Presentation remotes commonly send the page keys. The events are accepted even at the first
    // and last slide, where show() does nothing, so they do not travel on to a parent widget.
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        m_model.show(m_model.currentSlide() + 1, true);
        event->accept();
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        m_model.show(m_model.currentSlide() - 1, true);
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TalkStageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from the task bar is no new appearance.
    if (event->spontaneous() || m_onScreen)
        return;
    m_onScreen = true;
    // Lets the keys turn slides at once, without a click on the stage first.
    setFocus(Qt::OtherFocusReason);
    if (!m_services.screenshot.on) {
        StudioModel& studio = m_model.studio();
        detach(studio.start(), &studio);
    } else if (m_services.screenshot.slide) {
        detach(openScreenshotSlide(*m_services.screenshot.slide), &m_model);
    }
}

void TalkStageView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window is still on stage, so the studio keeps running. The flag also keeps a
    // hide without an earlier appearance from leaving.
    if (event->spontaneous() || !m_onScreen)
        return;
    leave();
}

// Clears the flag first, so that a hide followed by destruction leaves only once. A running take
// keeps the studio up, since tearing it down would take the camera from the recording.
void TalkStageView::leave()
{
    m_onScreen = false;
    StudioModel& studio = m_model.studio();
    if (!studio.isRecording())
        studio.teardown();
}

QCoro::Task<> TalkStageView::openScreenshotSlide(qint64 number)
{
    // The view may be destroyed during the wait, so nothing after the co_await touches its
    // members. The guarded pointer is a local of the coroutine and reads null once the model is
    // gone.
    const QPointer<TalkStageModel> model(&m_model);
    Clock& clock = m_model.studio().clock();
    QCoro::Task<> waiting = clock.sleep(seconds(screenshotDelay));
    co_await std::move(waiting);
    // Leaving the screen meanwhile does not stop the jump; only a stage that is gone does.
    if (!model)
        co_return;
    // A number past the talk names no slide; the model ignores it as it ignores any other.
    if (number - 1 <= std::numeric_limits<int>::max())
        model->show(int(number - 1), true);
}

// Opens the publish sheet for `take`, or closes it when there is none. The same take again changes
// nothing, so a second press does not replace an open sheet.
void TalkStageView::setPublishingTake(const std::optional<QString>& take)
{
    if (take == m_publishingTake)
        return;
    m_publishingTake = take;
    if (m_sheet) {
        QWidget* old = m_sheet;
        // Cleared before the close, so the view no longer counts the old sheet as its own while
        // that one goes away.
        m_sheet = nullptr;
        old->close();
    }
    if (take && m_services.publishing) {
        // The service may return no sheet; the take is then still stored and announced.
        QWidget* sheet = m_services.publishing->makeSheet(m_model.talk(), *take, m_model.assets(), this);
        if (sheet) {
            m_sheet = sheet;
            // Makes closing end in destruction, which is the event the handler below waits for.
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->setWindowModality(Qt::WindowModal);
            // Closing the sheet clears the take.
            connect(sheet, &QObject::destroyed, this, [this, sheet] {
                // A guarded pointer already reads null when destroyed() is sent, so null is
                // accepted besides the sheet itself. If another sheet has taken the place, the end
                // of the old one leaves the new take alone.
                if (m_sheet == sheet || !m_sheet) {
                    m_sheet = nullptr;
                    // When the take was already cleared by the call that closed the sheet, no
                    // second signal is sent.
                    if (m_publishingTake) {
                        m_publishingTake.reset();
                        emit publishingTakeChanged();
                    }
                }
            });
            sheet->show();
        }
    }
    // Sent last, so a listener finds the take and its sheet already in place.
    emit publishingTakeChanged();
}

} // namespace velmora
