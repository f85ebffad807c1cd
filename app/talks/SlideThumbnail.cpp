/*
 * Builds one grid cell from a composed picture, a number, a prompt label and a camera button with
 * its menu. The cell keeps the index, the canvas and the talk's camera itself, and reads the
 * slide's own camera through the binding each time it is needed. Setters and the binding's changed
 * signal all end in refresh(), which pushes the current values into the child widgets. Colours
 * take a separate path: restyle() resolves them against this widget and then calls refresh() to
 * get the icon redrawn. Menu actions only write to the binding and touch no child widget
 * themselves.
 */
#include "app/talks/SlideThumbnail.h"

#include "app/talks/CameraChoice.h"
#include "app/talks/CameraPlaceholder.h"
#include "app/talks/SlideCameraBinding.h"
#include "app/talks/TalkComposedView.h"
#include "app/talks/TalkFormat.h"
#include "app/theme/Color.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Writes the colour as style sheet text with the alpha as a fraction of three decimals: black with
// alpha 128 becomes "rgba(0, 0, 0, 0.502)".
QString cssColor(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace

SlideThumbnail::SlideThumbnail(
    int index, SlideCanvas canvas, SlideCameraBinding& camera, CameraLayout talkCamera, QWidget* parent)
    : QWidget(parent)
    , m_index(index)
    , m_canvas(std::move(canvas))
    , m_camera(camera)
    , m_talkCamera(talkCamera)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // A placeholder for each camera rectangle, never a drag handler: the circle stays put here.
    m_picture = new TalkComposedView(
        m_canvas, effectiveLayout(),
        [this](const QRect&, bool circle) -> QWidget* {
            // The view calls this from its own constructor too, when m_picture is still null; that
            // call has to create the placeholder. Later calls reuse the one on show. A hidden
            // placeholder counts as none, so when the camera comes back after a layout without
            // one, a new placeholder is made and the view deletes the old one.
            auto* placeholder = m_picture ? qobject_cast<CameraPlaceholder*>(m_picture->cameraWidget()) : nullptr;
            if (!placeholder)
                placeholder = new CameraPlaceholder(circle);
            placeholder->setCircle(circle);
            return placeholder;
        },
        {}, this);
    column->addWidget(m_picture);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    m_number = new QLabel(this);
    m_number->setTextFormat(Qt::PlainText);
    m_number->setFont(ThemeFont::system(11, QFont::DemiBold, ThemeFont::Design::Monospaced));
    row->addWidget(m_number, 0, Qt::AlignVCenter);

    m_prompt = new QLabel(this);
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setFont(ThemeFont::system(11, QFont::Medium, ThemeFont::Design::Monospaced));
    const int capsule = (QFontMetrics(m_prompt->font()).height() + 4) / 2;
    m_prompt->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px; padding: 2px 6px;")
                                .arg(cssColor(Color::sButtonTint().resolved(*this)))
                                .arg(capsule));
    row->addWidget(m_prompt, 0, Qt::AlignVCenter);
    row->addStretch(1);

    m_button = new QToolButton(this);
    m_button->setAutoRaise(true);
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_button->setIconSize(QSize(16, 16));
    m_button->setToolTip(tr("Var du syns på den här sliden"));
    m_button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_menu = new QMenu(m_button);
    // An empty value removes the slide's own layout, after which effectiveLayout() falls back to
    // the talk's.
    m_menu->addAction(tr("Som föredraget"), this, [this] { m_camera.setValue(std::nullopt); });
    m_menu->addSeparator();
    // Each action keeps its own copy of the choice, since the loop's is gone by the time it is
    // clicked. effectiveLayout() is read at the click, so the choice starts from the layout in
    // force then, not the one at construction.
    for (const CameraChoice& choice : CameraChoice::allCases()) {
        // Every placement becomes the slide's own, also the one the talk has.
        m_menu->addAction(
            choice.label(), this, [this, choice] { m_camera.setValue(choice.layout(effectiveLayout())); });
    }
    m_button->setMenu(m_menu);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    column->addLayout(row);
    // Height beyond the picture and its row stays below them.
    column->addStretch(1);

    connect(&m_camera, &SlideCameraBinding::changed, this, &SlideThumbnail::refresh);
    restyle();
    refresh();
}

void SlideThumbnail::changeEvent(QEvent* event)
{
    // The style sheets hold colours already resolved for one appearance, so they do not follow a
    // new palette or parent by themselves and have to be written again.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        restyle();
}

// The theme's colours for the appearance the thumbnail is shown in.
void SlideThumbnail::restyle()
{
    m_picture->setRoundedFrame(8, Color::sHairline().resolved(*this));
    m_number->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(Color::sSecondary().resolved(*this))));
    // Half the label's height, which is the text plus 2 of padding above and below, makes the ends
    // round: a text height of 14 gives (14 + 4) / 2 = 9.
    const int capsule = (QFontMetrics(m_prompt->font()).height() + 4) / 2;
    m_prompt->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border-radius: %3px; padding: 2px 6px;")
            .arg(cssColor(Color::sText().resolved(*this)), cssColor(Color::sButtonTint().resolved(*this)))
            .arg(capsule));
    // The icon is redrawn only when its symbol differs from m_symbol. Clearing the name forces
    // that here, where the colour changed but the symbol may not have.
    m_symbol.clear();
    refresh();
}

void SlideThumbnail::setIndex(int index)
{
    if (m_index == index)
        return;
    m_index = index;
    refresh();
}

void SlideThumbnail::setCanvas(SlideCanvas canvas)
{
    // No comparison is needed here: the picture ignores an equal canvas itself.
    m_canvas = std::move(canvas);
    refresh();
}

void SlideThumbnail::setTalkCamera(const CameraLayout& layout)
{
    if (m_talkCamera == layout)
        return;
    m_talkCamera = layout;
    refresh();
}

CameraLayout SlideThumbnail::effectiveLayout() const
{
    return m_camera.value().value_or(m_talkCamera);
}

QString SlideThumbnail::cameraSymbol() const
{
    return m_symbol;
}

QString SlideThumbnail::numberText() const
{
    return m_number->text();
}

QString SlideThumbnail::promptText() const
{
    return m_prompt->text();
}

void SlideThumbnail::refresh()
{
    m_picture->setCanvas(m_canvas);
    m_picture->setCameraLayout(effectiveLayout());
    // Indices count from 0 and the shown number from 1. Widening before the addition keeps the
    // largest int from overflowing.
    m_number->setText(QString::number(qint64(m_index) + 1));
    m_prompt->setText(TalkFormat::promptLabel(m_canvas.slide().prompt));
    const QString symbol = m_camera.value() ? QStringLiteral("person.crop.circle.badge.checkmark")
                                            : QStringLiteral("person.crop.circle");
    if (symbol != m_symbol) {
        m_symbol = symbol;
        // The image is drawn in device pixels and then marked with the ratio, so it stays 16 wide
        // on screen and sharp: at a ratio of 1.5 it is drawn 24 pixels wide.
        const qreal ratio = devicePixelRatioF();
        QImage image = ThemeIcon::image(symbol, qRound(16 * ratio), Color::sSecondary().resolved(*this));
        image.setDevicePixelRatio(ratio);
        m_button->setIcon(QIcon(QPixmap::fromImage(image)));
    }
}

} // namespace velmora
