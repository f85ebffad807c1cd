/*
 * Builds the column once, in the constructor, and from then on refreshes it when the stage model,
 * its studio or the publishing service signals a change. A chosen layout or a slider step goes to
 * the model, and the model's own change signal brings the result back to the controls. The
 * placement controls and the message line are updated in place, while the take rows are thrown
 * away and made anew. Making a film is the model's work; publishing only leaves here as a signal
 * that names the take's camera movie. The model is held by reference and must outlive the column.
 */
#include "app/talks/TalkStageSidebar.h"

#include "app/talks/CameraChoice.h"
#include "app/talks/DevicePickers.h"
#include "app/talks/TalkPublishing.h"
#include "app/talks/TalkStageModel.h"
#include "app/theme/Color.h"
#include "app/theme/DurationText.h"
#include "app/theme/MetaLabel.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeIcon.h"
#include "app/theme/ThemeSlider.h"
#include "app/theme/ThemeText.h"
#include "platform/concurrency/Detach.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {
namespace {

QFont noteFont()
{
    return ThemeFont::system(11, QFont::Medium, ThemeFont::Design::Monospaced);
}

// Wraps its text, because the column has a fixed width and never scrolls sideways.
ThemeText* note(const QString& text)
{
    auto* label = new ThemeText(text, noteFont(), Color::sMeta());
    label->setWordWrap(true);
    return label;
}

// A column of `items` under a caption, 8 points apart.
QWidget* section(const QString& caption, const QList<QWidget*>& items)
{
    // Made without a parent: the caller's layout adopts the section, just as this layout adopts
    // the caption and the items.
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new MetaLabel(caption, Color::sSecondary()));
    for (QWidget* item : items)
        layout->addWidget(item);
    return widget;
}

// A take row: on a rounded card.
class TakeRow final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The card colour is resolved at each paint, so it follows the row's current appearance
    // without any refresh.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(card, Color::sCard().resolved(*this));
    }
};

// The symbol is drawn in the text colour `widget` has at this moment; the finished icon does not
// follow a later change of appearance.
QIcon symbolIcon(const QString& name, const QWidget& widget)
{
    return QIcon(QPixmap::fromImage(ThemeIcon::image(name, 16, Color::sText().resolved(widget))));
}

} // namespace

TalkStageSidebar::TalkStageSidebar(
    TalkStageModel& model, bool screenshotMode, TalkPublishing* publishing, Reveal reveal, QWidget* parent)
    : QScrollArea(parent)
    , m_model(model)
    , m_screenshotMode(screenshotMode)
    , m_publishing(publishing)
    , m_reveal(std::move(reveal))
{
    setFixedWidth(columnWidth);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* column = new QWidget;
    column->setAutoFillBackground(true);
    QPalette rail = column->palette();
    rail.setColor(QPalette::Window, Color::sRail().resolved(*this));
    column->setPalette(rail);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(18);

    // In screenshot mode neither the pickers nor their section is made, so cameraSection() and
    // devicePickers() return null there.
    if (!m_screenshotMode) {
        m_pickers = new DevicePickers(m_model.studio());
        m_cameraSection = section(tr("Kamera"), { m_pickers });
        layout->addWidget(m_cameraSection);
    }

    // Where the presenter is shown: the whole talk, or this slide alone.
    m_placement = new QPushButton;
    m_placement->setFocusPolicy(Qt::NoFocus);
    m_menu = new QMenu(m_placement);
    // Each choice stands in the menu twice, first under the whole talk and then under this slide
    // alone. The lambda copies both loop variables, which are gone by the time an action is
    // triggered.
    for (const bool thisSlideOnly : { false, true }) {
        m_menu->addSection(thisSlideOnly ? tr("Bara den här sliden") : tr("Hela föredraget"));
        for (const CameraChoice& choice : CameraChoice::allCases()) {
            QAction* action = m_menu->addAction(choice.label());
            connect(action, &QAction::triggered, this,
                [this, choice, thisSlideOnly] { m_model.setLayout(choice, thisSlideOnly); });
        }
    }
    m_placement->setMenu(m_menu);
    m_sizeLabel = new ThemeText(tr("Storlek"), noteFont(), Color::sSecondary());
    m_slider = new ThemeSlider;
    // The slider counts in whole steps, so 0.12 to 0.8 becomes 120 to 800. The range is set before
    // valueChanged is connected: raising the slider's initial 0 to 120 must not reach the model as
    // a new circle size.
    m_slider->setRange(qRound(smallestCircle * sliderScale), qRound(largestCircle * sliderScale));
    m_slider->setFocusPolicy(Qt::NoFocus);
    // Only the size comes from the slider; the centre is the one refreshPlacement() last stored. A
    // value of 250 sends the diameter 0.25 with that centre, so the circle grows or shrinks in
    // place.
    connect(m_slider, &QAbstractSlider::valueChanged, this,
        [this](int value) { m_model.setCircle(m_centerX, m_centerY, double(value) / sliderScale); });
    m_dragNote = note(tr("Dra cirkeln dit du vill ha den."));
    layout->addWidget(section(tr("Var du syns"),
        { m_placement, m_sizeLabel, m_slider, m_dragNote, note(tr("Allt kan ändras efter inspelningen.")) }));

    auto* rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    m_noTakes = new ThemeText(
        tr("Inga tagningar än."), ThemeFont::system(12, QFont::Medium, ThemeFont::Design::Monospaced), Color::sMeta());
    layout->addWidget(section(tr("Tagningar"), { m_noTakes, rows }));

    m_message = new ThemeText(
        QString(), ThemeFont::system(12, QFont::Medium, ThemeFont::Design::Monospaced), Color::sSecondary());
    m_message->setWordWrap(true);
    layout->addWidget(m_message);
    layout->addStretch(1);
    setWidget(column);

    connect(&m_model, &TalkStageModel::talkChanged, this, &TalkStageSidebar::refreshPlacement);
    connect(&m_model, &TalkStageModel::currentSlideChanged, this, &TalkStageSidebar::refreshPlacement);
    // One change can arrive through several of these signals. That costs only another rebuild,
    // since refreshTakes() starts from the model's current state each time.
    for (auto signal :
        { &TalkStageModel::talkTakesChanged, &TalkStageModel::renderingTakeIDChanged, &TalkStageModel::talkChanged })
        connect(&m_model, signal, this, &TalkStageSidebar::refreshTakes);
    connect(&m_model, &TalkStageModel::messageChanged, this, &TalkStageSidebar::refreshMessage);
    // The studio's status is the fallback text of the message line, so its changes count as well.
    connect(&m_model.studio(), &StudioModel::statusMessageChanged, this, &TalkStageSidebar::refreshMessage);
    if (m_publishing)
        connect(m_publishing, &TalkPublishing::jobChanged, this, &TalkStageSidebar::refreshTakes);
    // The signals tell of changes only, so the state the model already has is drawn once by hand.
    refreshPlacement();
    refreshTakes();
    refreshMessage();
}

// Rows that have been destroyed in the meantime read as null here and are left out.
QList<QWidget*> TalkStageSidebar::takeRows() const
{
    QList<QWidget*> rows;
    for (const QPointer<QWidget>& row : m_rowWidgets) {
        if (row)
            rows.append(row);
    }
    return rows;
}

double TalkStageSidebar::sliderDiameter() const
{
    return double(m_slider->value()) / sliderScale;
}

// A talk without slides has no layout per slide to ask for, so the talk's own camera layout is
// shown instead.
void TalkStageSidebar::refreshPlacement()
{
    const Talk& talk = m_model.talk();
    const CameraLayout layout = talk.slides.isEmpty() ? talk.camera : talk.cameraFor(m_model.currentSlide());
    m_placement->setText(CameraChoice(layout).label());
    const bool circle = layout.kind() == CameraLayout::Case::Circle;
    // Size and dragging mean something for a circle only. With other layouts the controls are
    // hidden and the stored centre is left as it was.
    m_sizeLabel->setVisible(circle);
    m_slider->setVisible(circle);
    m_dragNote->setVisible(circle);
    if (circle) {
        m_centerX = layout.centerX();
        m_centerY = layout.centerY();
        // Without the blocker, setValue() would send the rounded size back to the model as if the
        // user had chosen it: 0.2504 shows as 250 and would return as 0.25.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(qRound(layout.diameter() * sliderScale));
    }
}

void TalkStageSidebar::refreshTakes()
{
    // The old rows may be sending the click that led here: they go once it is handled.
    for (const QPointer<QWidget>& row : std::as_const(m_rowWidgets)) {
        if (row) {
            // deleteLater() leaves the row alive until control is back in the event loop. Hiding
            // it makes the layout give its space to the new rows at once.
            row->hide();
            row->deleteLater();
        }
    }
    m_rowWidgets.clear();
    const QList<TalkFilmMaker::Take>& takes = m_model.talkTakes();
    m_noTakes->setVisible(takes.isEmpty());
    for (int i = 0; i < takes.size(); ++i) {
        QWidget* row = makeRow(i);
        m_rows->addWidget(row);
        m_rowWidgets.append(row);
    }
}

// `index` must be valid in the model's current take list. The row is a snapshot: it does not
// update itself, and refreshTakes() replaces it when something changes.
QWidget* TalkStageSidebar::makeRow(int index)
{
    // A copy, because the buttons' lambdas keep the take or parts of it after the model's list may
    // have changed.
    const TalkFilmMaker::Take take = m_model.talkTakes().at(index);
    auto* row = new TakeRow;
    // The camera movie's name identifies the row from outside.
    row->setObjectName(take.camera);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);

    const QDateTime local = take.date.toLocalTime();
    const QLocale locale;
    layout->addWidget(new ThemeText(locale.toString(local.date(), QLocale::ShortFormat) + u' '
            + locale.toString(local.time(), QLocale::ShortFormat),
        ThemeFont::system(13, QFont::Medium, ThemeFont::Design::Rounded), Color::sText()));
    layout->addWidget(new ThemeText(durationText(take.duration), noteFont(), Color::sMeta()));

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(6);
    // An empty optional equals no string, so while nothing is being rendered each row gets its
    // button. During a render only the row of that take shows the bar instead.
    if (m_model.renderingTakeID() == take.camera) {
        auto* spinner = new QProgressBar;
        spinner->setObjectName(QStringLiteral("filmProgress"));
        // A range of 0 to 0 turns the bar into a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(48, 8);
        controls->addWidget(spinner);
    } else {
        auto* film = new QPushButton(take.film ? tr("Skapa om") : tr("Skapa film"));
        film->setObjectName(QStringLiteral("filmButton"));
        film->setFocusPolicy(Qt::NoFocus);
        film->setToolTip(tr("Sätter ihop kameran med slidesen som de ser ut nu"));
        // The film is the model's work and goes on when the stage is left.
        connect(
            film, &QPushButton::clicked, &m_model, [model = &m_model, take] { detach(model->render(take), model); });
        controls->addWidget(film);
    }
    // Depends on the film alone, so an existing film can still be shown while it is being made
    // again.
    if (take.film) {
        auto* show = new QPushButton(tr("Visa"));
        show->setObjectName(QStringLiteral("revealButton"));
        show->setFocusPolicy(Qt::NoFocus);
        connect(show, &QPushButton::clicked, this, [this, file = *take.film] {
            if (m_reveal)
                m_reveal(file);
        });
        controls->addWidget(show);
    }
    controls->addStretch(1);
    layout->addLayout(controls);

    // The service is held by a guarded pointer; once it is gone, newly made rows have no
    // publishing controls.
    if (m_publishing) {
        const QUuid talkID = m_model.talk().id;
        const std::optional<TalkPublishing::Target> target = m_publishing->target(talkID);
        // A target that already has a lesson is updated; without a target, or without a lesson in
        // it, the talk is sent for the first time.
        auto* publish = new QPushButton(
            target && target->lessonID ? tr("Uppdatera lektionen på Corvane") : tr("Skicka till Corvane"));
        publish->setObjectName(QStringLiteral("publishButton"));
        publish->setFocusPolicy(Qt::NoFocus);
        publish->setIcon(symbolIcon(QStringLiteral("arrow.up.circle"), *this));
        publish->setEnabled(!m_publishing->busyWithOther(talkID));
        connect(publish, &QPushButton::clicked, this, [this, camera = take.camera] { emit publishRequested(camera); });
        layout->addWidget(publish, 0, Qt::AlignLeft);

        const std::optional<TalkPublishing::Job> job = m_publishing->job();
        // The job is matched by talk and not by take, so its status appears in each row of this
        // talk.
        if (job && job->talkID == talkID) {
            auto* status
                = new ThemeText(job->status, noteFont(), job->failed ? Color::sErrorText() : Color::sSecondary());
            status->setObjectName(QStringLiteral("publishStatus"));
            status->setWordWrap(true);
            layout->addWidget(status);
        }
    }
    return row;
}

// The stage's own message takes precedence over the studio's status. With neither, the line is
// hidden, so it takes no room in the column.
void TalkStageSidebar::refreshMessage()
{
    const std::optional<QString> text = m_model.message() ? m_model.message() : m_model.studio().statusMessage();
    m_message->setText(text.value_or(QString()));
    m_message->setVisible(text.has_value());
}

} // namespace velmora
