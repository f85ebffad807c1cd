/*
 * Keeps an overlay card in step with the pending action of a VelmoraAI. Its pendingChanged signal
 * leads to follow(), which compares the pending id with m_shown, fills in the texts and starts
 * animate(); settle() then swaps the fade for the shadow again. The buttons only call the AI
 * object, so the card reacts to the signal and not to the click. One event filter serves two
 * widgets: the host, whose resizing leads to place(), and the panel, whose background is painted
 * there. The AI object and the host are held by reference and must outlive the card.
 */
#include "app/ai/PendingAIActionCard.h"

#include "app/ai/VelmoraAI.h"
#include "app/theme/AmberButtonStyle.h"
#include "app/theme/Color.h"
#include "app/theme/SoftButtonStyle.h"
#include "app/theme/StyledButton.h"
#include "app/theme/SymbolLabel.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeText.h"

#include "platform/concurrency/Detach.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

constexpr double cornerRadius = 14;
constexpr int padding = 16;
// Room around the card for its shadow (blur 12, 4 pixels down).
constexpr QMargins shadowRoom { 14, 10, 14, 18 };

} // namespace

PendingAIActionCard::PendingAIActionCard(VelmoraAI& ai, QWidget& host)
    : QWidget(&host)
    , m_ai(ai)
    , m_host(host)
{
    auto* outer = new QVBoxLayout(this);
    // The outer margins leave the shadow space to draw in, since a widget cannot paint outside its
    // own rectangle. restingGeometry() adds the same margins, so the two must stay equal.
    outer->setContentsMargins(shadowRoom);
    m_panel = new QWidget(this);
    outer->addWidget(m_panel);

    auto* shadow = new QGraphicsDropShadowEffect(m_panel);
    m_shadow = shadow;
    shadow->setColor(QColor(0, 0, 0, 84));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 4);
    m_panel->setGraphicsEffect(shadow);
    m_panel->installEventFilter(this);

    auto* row = new QHBoxLayout(m_panel);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(14);
    auto* sparkle
        = new SymbolLabel(QStringLiteral("sparkles"), QString(), ThemeFont::system(22), Color::sAmber(), m_panel);
    row->addWidget(sparkle, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    m_texts = texts;
    texts->setSpacing(4);
    m_title = new ThemeText(QString(), ThemeFont::system(15, QFont::DemiBold), Color::sText(), m_panel);
    m_title->setWordWrap(true);
    m_detail = new ThemeText(QString(), ThemeFont::system(13), Color::sSecondary(), m_panel);
    m_detail->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    row->addSpacing(12 - row->spacing());

    m_cancel = new StyledButton(tr("Avbryt"), SoftButtonStyle(), m_panel);
    m_approve = new StyledButton(tr("Godkänn"), AmberButtonStyle(true), m_panel);
    // Both shapes start at one height: the prominent button keeps room above its shape for its glow.
    const int lift = qRound(m_approve->shapeRect().top() - m_cancel->shapeRect().top());
    auto* cancelColumn = new QVBoxLayout;
    cancelColumn->setSpacing(0);
    // If the approve shape starts 6 pixels down in its button and the cancel shape 2, the cancel
    // button is moved down by 4. A negative difference is cut to 0, as only the cancel column can
    // be shifted.
    cancelColumn->addSpacing(std::max(lift, 0));
    cancelColumn->addWidget(m_cancel);
    cancelColumn->addStretch(1);
    row->addLayout(cancelColumn);
    row->addWidget(m_approve, 0, Qt::AlignTop);

    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_ai.dismissPending(); });
    connect(m_approve, &QAbstractButton::clicked, this, [this] {
        // The approval belongs to the AI link, not to the card: it runs on should the card go.
        detach(m_ai.approvePending(), &m_ai);
    });
    connect(&m_ai, &VelmoraAI::pendingChanged, this, &PendingAIActionCard::follow);
    host.installEventFilter(this);

    // An explicit hide() keeps Qt from showing this child together with its host. It has to come
    // before follow(), which shows the card at once if an action is already waiting.
    hide();
    follow();
}

PendingAIActionCard::~PendingAIActionCard() = default;

QAbstractButton* PendingAIActionCard::cancelButton() const
{
    return m_cancel;
}

QAbstractButton* PendingAIActionCard::approveButton() const
{
    return m_approve;
}

QString PendingAIActionCard::title() const
{
    return m_title->text();
}

QString PendingAIActionCard::detail() const
{
    return m_detail->text();
}

bool PendingAIActionCard::isAnimating() const
{
    // The pointer turns null once the group has been deleted, but that deletion is deferred, so
    // the state is checked as well.
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void PendingAIActionCard::follow()
{
    const std::optional<VelmoraAI::PendingAction>& pending = m_ai.pending();
    if (pending) {
        // The signal may come again for the action already shown; without this test the card would
        // slide in anew. A different id falls through and replaces the texts.
        if (m_shown == pending->id)
            return;
        m_shown = pending->id;
        m_title->setText(pending->title);
        m_detail->setText(pending->detail);
        // The nested column keeps the height it measured for the old texts until it is told.
        m_texts->invalidate();
        m_cancel->setEnabled(true);
        m_approve->setEnabled(true);
        show();
        raise();
        animate(true);
        return;
    }
    // Nothing was shown, so there is nothing to slide out. This is also the path of the first call
    // when no action waits.
    if (!m_shown)
        return;
    // Gone at once for whoever asks; the buttons take no second press while the card leaves.
    m_shown.reset();
    m_cancel->setEnabled(false);
    m_approve->setEnabled(false);
    animate(false);
}

QRect PendingAIActionCard::restingGeometry() const
{
    // In a host 1000 wide the card is 640 wide and starts at x = 180; in one 400 wide it is 376
    // wide and starts at 12. Adding the shadow margins turns the first into a widget at x = 166, y
    // = 2 that is 668 wide. The clamp also keeps the width from going negative in a tiny host.
    const int width = std::clamp(m_host.width() - 2 * inset, 0, widest);
    int height = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(width) : -1;
    // The size hint stands in when the layout cannot give a height for this width.
    if (height < 0)
        height = m_panel->sizeHint().height();
    const QRect card((m_host.width() - width) / 2, inset, width, height);
    return card.marginsAdded(shadowRoom);
}

void PendingAIActionCard::place()
{
    // The running slide aims at a position computed for the old host size, so it is cut off.
    // Stopping a group midway does not emit finished, hence the direct call to settle(); a card on
    // its way out is hidden at once.
    if (isAnimating()) {
        m_animation->stop();
        settle(!m_shown);
    }
    if (m_shown)
        setGeometry(restingGeometry());
}

void PendingAIActionCard::settle(bool gone)
{
    // Clearing the effect also deletes the fade, which the widget owns.
    setGraphicsEffect(nullptr);
    m_shadow->setEnabled(true);
    if (gone)
        hide();
}

void PendingAIActionCard::animate(bool entering)
{
    // An earlier slide must not go on moving the card beside the new one.
    if (m_animation)
        m_animation->stop();
    const QRect resting = restingGeometry();
    // A y of minus the full height puts the widget, shadow margins included, just above the host's
    // top edge.
    const QPoint above(resting.x(), -resting.height());
    if (entering)
        setGeometry(QRect(above, resting.size()));

    // One effect at a time: the shadow returns once the card rests.
    m_shadow->setEnabled(false);
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(entering ? 0 : 1);
    setGraphicsEffect(fade);

    auto* group = new QParallelAnimationGroup(this);
    auto* move = new QPropertyAnimation(this, "pos", group);
    // The move starts from the current position, so a card dismissed halfway in leaves from where
    // it is. When entering, that position is the one set above.
    move->setStartValue(pos());
    move->setEndValue(entering ? resting.topLeft() : above);
    auto* opacity = new QPropertyAnimation(fade, "opacity", group);
    opacity->setStartValue(entering ? 0.0 : 1.0);
    opacity->setEndValue(entering ? 1.0 : 0.0);
    for (QPropertyAnimation* animation : { move, opacity }) {
        animation->setDuration(animationMilliseconds);
        animation->setEasingCurve(QEasingCurve::OutCubic);
    }
    connect(group, &QAbstractAnimation::finished, this, [this, entering] { settle(!entering); });
    m_animation = group;
    // The group deletes itself when it stops, which is why m_animation is a QPointer.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

bool PendingAIActionCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_host && event->type() == QEvent::Resize)
        place();
    else if (watched == m_panel && event->type() == QEvent::Paint)
        paintPanel();
    return QWidget::eventFilter(watched, event);
}

void PendingAIActionCard::paintPanel()
{
    QPainter painter(m_panel);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel is taken off each side so that the outline, 1 pixel wide and centred on the
    // path, stays inside the panel.
    shape.addRoundedRect(QRectF(m_panel->rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    // A translucent surface: the content below shows through a little.
    painter.fillPath(shape, Color::sSurface().opacity(0.94).resolved(*m_panel));
    painter.setPen(QPen(Color::sAmber().opacity(0.5).resolved(*m_panel), 1));
    painter.drawPath(shape);
}

} // namespace velmora
