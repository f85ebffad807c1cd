/*
 * Stacks the camera picture, crop mask, cover, prompter strip, REC chip and mirror badge as child
 * widgets and keeps them in step with the studio. Studio signals lead to refresh(), which reads
 * the state afresh instead of tracking what changed, and ends in place(). A resize goes straight
 * to place(), which sets geometry and stacking order. The strip's visibility stays outside that
 * path and follows setStripShown() alone. The prompter surface is a child of the strip, so it is
 * shown, hidden and clipped along with it.
 */
#include "app/studio/StudioStage.h"

#include "app/prompter/PrompterModel.h"
#include "app/prompter/PrompterSurface.h"
#include "app/studio/CameraPreview.h"
#include "app/studio/PortraitCropMask.h"
#include "app/studio/StudioModel.h"
#include "app/theme/Color.h"
#include "app/theme/DurationText.h"
#include "app/theme/MetaLabel.h"
#include "app/theme/ThemeFont.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

using Design = ThemeFont::Design;

namespace {

// A capsule of `fill` across the whole of `widget`.
void paintCapsule(QWidget& widget, QPainter& painter, const QColor& fill)
{
    // Leaves the painter antialiased and without a pen, which RecChip counts on when it draws its
    // dot right afterwards.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const QRectF r(widget.rect());
    painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

} // namespace

// Black, with a small ring and the studio's message (or "Startar kameran …") in the middle.
class StudioStage::Cover final : public QWidget {
public:
    explicit Cover(QWidget* parent)
        : QWidget(parent)
    {
    }
    void setMessage(const QString& message)
    {
        // refresh() passes the message on with every studio change it hears, elapsed time
        // included, so an unchanged text must not cause a repaint.
        if (message == m_message)
            return;
        m_message = message;
        update();
    }
    QString message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), Qt::black);
        const QFont font = ThemeFont::system(13, QFont::Normal, Design::Rounded);
        const QFontMetricsF metrics(font);
        const QRectF textRect(24, 0, width() - 48, metrics.height() * 3);
        // The wrapped text is measured first so that ring, gap and text can be centred as one
        // block. In a stage 540 high with text 16 high, the block is 16 + 8 + 16 = 40, so the ring
        // starts at 250 and the text at 274.
        const QRectF bounded = metrics.boundingRect(textRect, Qt::AlignHCenter | Qt::TextWordWrap, m_message);
        const double spinner = 16;
        const double total = spinner + 8 + bounded.height();
        const double top = (height() - total) / 2;
        // The cover is black in either appearance, so the ink is resolved for the dark one rather
        // than for this widget.
        const QColor ink = Color::sSecondary().resolved(Appearance::Dark);
        painter.setPen(QPen(QColor(ink.red(), ink.green(), ink.blue(), 70), 2));
        const QRectF ring((width() - spinner) / 2, top, spinner, spinner);
        // The pen is 2 wide and centred on the outline, so an inset of 1 keeps the stroke inside
        // the ring's 16-point square.
        painter.drawEllipse(ring.adjusted(1, 1, -1, -1));
        painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock: the arc
        // starts at twelve o'clock and runs 100 degrees clockwise.
        painter.drawArc(ring.adjusted(1, 1, -1, -1), 90 * 16, -100 * 16);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRectF(24, top + spinner + 8, width() - 48, bounded.height() + 2),
            Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_message);
    }

private:
    QString m_message;
};

// Black at 72 % with square top corners and bottom corners rounded by 16.
class StudioStage::Strip final : public QWidget {
public:
    explicit Strip(QWidget* parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.72f));
        painter.drawPath(shape(QRectF(rect())));
    }
    // The prompter surface fills the strip's whole rectangle, so painting a rounded shape would
    // not round the surface. The mask clips child widgets too, and has to be rebuilt for each new
    // size.
    void resizeEvent(QResizeEvent*) override { setMask(QRegion(shape(QRectF(rect())).toFillPolygon().toPolygon())); }

private:
    static QPainterPath shape(const QRectF& r)
    {
        constexpr double radius = 16;
        QPainterPath path;
        path.moveTo(r.topLeft());
        path.lineTo(r.topRight());
        // The straight edges stop one radius short of the bottom, and each curve uses the true
        // corner as its control point. At 520 x 190 the right edge ends at y = 174 and the curve
        // meets the bottom edge at x = 504.
        path.lineTo(r.right(), r.bottom() - radius);
        path.quadTo(r.bottomRight(), QPointF(r.right() - radius, r.bottom()));
        path.lineTo(r.left() + radius, r.bottom());
        path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - radius));
        path.closeSubpath();
        return path;
    }
};

// A red dot and the take's time on a black capsule.
class StudioStage::RecChip final : public QWidget {
public:
    explicit RecChip(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setTime(const QString& time)
    {
        if (time == m_time)
            return;
        m_time = time;
        // A resize keeps the left edge in place, so a longer time would grow to the right;
        // refresh() calls place() afterwards to restore the 12-point margin on that side.
        resize(sizeHint());
        update();
    }
    QString time() const { return m_time; }
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        // Left margin 10, dot 8, gap 6, the text, right margin 10. paintEvent() uses the same
        // sums: text starts at 24 and its width is the chip's less 34, so change them together.
        return QSize(int(std::ceil(10 + 8 + 6 + metrics.horizontalAdvance(m_time) + 10)),
            int(std::ceil(6 + metrics.height() + 6)));
    }
    // Hides QWidget::font(), so that measuring and painting use the same font.
    static QFont font() { return ThemeFont::system(12, QFont::DemiBold, Design::Monospaced); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintCapsule(*this, painter, QColor::fromRgbF(0, 0, 0, 0.6f));
        const QRectF r(rect());
        painter.setBrush(Color::sRec().resolved(*this));
        painter.drawEllipse(QRectF(10, (r.height() - 8) / 2, 8, 8));
        painter.setFont(font());
        painter.setPen(Qt::white);
        painter.drawText(QRectF(24, 0, r.width() - 34, r.height()), Qt::AlignLeft | Qt::AlignVCenter, m_time);
    }

private:
    QString m_time;
};

// "⇄ Speglad" in amber capitals on a black capsule.
class StudioStage::MirrorBadge final : public QWidget {
public:
    explicit MirrorBadge(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(9, 5, 9, 5);
        auto* caption = new MetaLabel(tr("⇄ Speglad"), Color::sAmberMeta());
        // Room for the letter spacing that whole-pixel metrics round away.
        caption->setFixedWidth(caption->sizeHint().width() + 4);
        row->addWidget(caption);
        // place() only moves the badge, so its size has to be settled here.
        resize(sizeHint());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintCapsule(*this, painter, QColor::fromRgbF(0, 0, 0, 0.5f));
    }
};

// Members are initialised in the order the class declares them: m_strip has to stay ahead of
// m_surface, which takes it as parent.
StudioStage::StudioStage(StudioModel& studio, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
    , m_preview(&studio.previewView())
    , m_mask(new PortraitCropMask(this))
    , m_cover(new Cover(this))
    , m_strip(new Strip(this))
    , m_surface(new PrompterSurface(&studio.prompter(), 0.07, 0.88, false, clock, m_strip))
    , m_recChip(new RecChip(this))
    , m_mirrorBadge(new MirrorBadge(this))
{
    setMinimumSize(minimumStage);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The studio's one live picture becomes part of this stage and goes with it.
    m_preview->setParent(this);
    // setParent() leaves the preview hidden and above its new siblings, so it is sent to the back
    // and shown again. place() raises the other layers but not this one.
    m_preview->lower();
    m_preview->show();
    m_strip->hide();
    for (auto signal :
        { &StudioModel::cameraReadyChanged, &StudioModel::statusMessageChanged, &StudioModel::formatChanged,
            &StudioModel::isRecordingChanged, &StudioModel::elapsedChanged, &StudioModel::mirrorPreviewChanged })
        connect(&studio, signal, this, &StudioStage::refresh);
    // The surface points at one particular prompter, so it is handed the address of the current
    // one whenever the studio announces a replacement.
    connect(&studio, &StudioModel::prompterChanged, this, [this] { m_surface->setModel(&m_studio.prompter()); });
    // The signals report later changes only; this call sets up the first state.
    refresh();
}

StudioStage::~StudioStage() = default;

// These four accessors are defined here because the layer classes are complete only in this file,
// and the conversion to QWidget* needs that.
QWidget* StudioStage::cover() const
{
    return m_cover;
}

QWidget* StudioStage::strip() const
{
    return m_strip;
}

QWidget* StudioStage::recChip() const
{
    return m_recChip;
}

QWidget* StudioStage::mirrorBadge() const
{
    return m_mirrorBadge;
}

void StudioStage::setStripShown(bool shown)
{
    // Compared with a flag of its own because isVisible() is also false while the stage itself is
    // not on screen.
    if (shown == m_stripShown)
        return;
    m_stripShown = shown;
    m_strip->setVisible(shown);
}

void StudioStage::refresh()
{
    m_mask->setVisible(m_studio.format() == RecordingFormat::portrait);
    m_cover->setVisible(!m_studio.cameraReady());
    m_cover->setMessage(m_studio.statusMessage().value_or(tr("Startar kameran …")));
    m_recChip->setVisible(m_studio.isRecording());
    // The time is set before place() runs, since the chip's width and position follow from its
    // text.
    m_recChip->setTime(durationText(m_studio.elapsed()));
    m_mirrorBadge->setVisible(m_studio.mirrorPreview());
    place();
}

void StudioStage::place()
{
    const QRect all = rect();
    // A QPointer turns null when the preview is destroyed elsewhere; the other layers are still
    // laid out then.
    if (m_preview)
        m_preview->setGeometry(all);
    m_mask->setGeometry(all);
    m_cover->setGeometry(all);
    const int stripWidth = qMin(stripMaxWidth, width());
    // A stage 760 wide gives a strip of 520 at x = 120; at the minimum width of 420 the strip
    // spans the stage from x = 0.
    m_strip->setGeometry((width() - stripWidth) / 2, 0, stripWidth, stripHeight);
    m_surface->setGeometry(m_strip->rect());
    const QSize chip = m_recChip->sizeHint();
    m_recChip->setGeometry(width() - 12 - chip.width(), 12, chip.width(), chip.height());
    m_mirrorBadge->move(12, 12);
    // Back to front.
    m_mask->raise();
    m_cover->raise();
    m_strip->raise();
    m_recChip->raise();
    m_mirrorBadge->raise();
}

void StudioStage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

void StudioStage::resizeEvent(QResizeEvent*)
{
    place();
}

} // namespace velmora
