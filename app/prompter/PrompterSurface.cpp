#include "app/prompter/PrompterSurface.h"

#include "app/prompter/PrompterCanvas.h"
#include "app/prompter/PrompterModel.h"
#include "app/theme/Color.h"

#include <QGraphicsEffect>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace velmora {

namespace {

constexpr double guideOpacity = 0.5;
constexpr double guideHeight = 1;

} // namespace

// Draws the canvas as the surface shows it: the canvas's picture with the fade applied, the
// guide on top, all of it mirrored when the prompter mirrors.
class PrompterSurface::Presentation final : public QGraphicsEffect {
public:
    explicit Presentation(PrompterSurface& surface)
        : QGraphicsEffect(&surface)
        , m_surface(surface)
    {
    }

protected:
    void draw(QPainter* painter) override
    {
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (source.isNull())
            return;
        QImage picture = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QRectF area(QPointF(0, 0), picture.deviceIndependentSize());
        const PrompterModel* model = m_surface.m_model;
        {
            QPainter canvas(&picture);
            fade(canvas, area);
            if (model && model->showFocusGuide())
                canvas.fillRect(guide(*model, area), Color::sAmber().opacity(guideOpacity).resolved(m_surface));
        }
        if (model && model->mirrored())
            picture = std::move(picture).mirrored(true, false);
        painter->drawImage(offset, picture);
    }

private:
    // Keeps the text where the mask is opaque: clear at the edges, opaque from topFade to
    // bottomFadeStart. A stop that lies on an edge makes that fade vanish.
    void fade(QPainter& canvas, const QRectF& area) const
    {
        const double top = m_surface.m_topFade;
        const double bottom = m_surface.m_bottomFadeStart;
        if (top <= 0 && bottom >= 1)
            return;
        QLinearGradient mask(area.topLeft(), area.bottomLeft());
        if (top > 0)
            mask.setColorAt(0, Qt::transparent);
        mask.setColorAt(std::max(top, 0.0), Qt::black);
        mask.setColorAt(std::min(bottom, 1.0), Qt::black);
        if (bottom < 1)
            mask.setColorAt(1, Qt::transparent);
        canvas.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        canvas.fillRect(area, mask);
        canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    // The guide's inset takes textWidth as it is, unlike the canvas's column.
    static QRectF guide(const PrompterModel& model, const QRectF& area)
    {
        const double width = area.width();
        const double inset = PrompterCanvas::columnInset(model.textWidth(), width);
        return QRectF(inset, model.focusInsetPixels(), width - 2 * inset, guideHeight);
    }

    PrompterSurface& m_surface;
};

PrompterSurface::PrompterSurface(
    PrompterModel* model, double topFade, double bottomFadeStart, bool tapToSeek, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_topFade(topFade)
    , m_bottomFadeStart(bottomFadeStart)
    , m_canvas(new PrompterCanvas(clock, this))
{
    m_canvas->setTapToSeek(tapToSeek);
    m_canvas->setGraphicsEffect(new Presentation(*this));
    setModel(model);
}

PrompterSurface::~PrompterSurface() = default;

void PrompterSurface::setModel(PrompterModel* model)
{
    if (m_model == model && m_canvas->model() == model)
        return;
    // The canvas drops the old prompter's connections to it.
    m_model = model;
    if (model) {
        for (auto signal : { &PrompterModel::showFocusGuideChanged, &PrompterModel::mirroredChanged,
                 &PrompterModel::textWidthChanged, &PrompterModel::focusFractionChanged }) {
            connect(model, signal, m_canvas, qOverload<>(&QWidget::update));
        }
    }
    m_canvas->setModel(model);
}

void PrompterSurface::setFade(double topFade, double bottomFadeStart)
{
    m_topFade = topFade;
    m_bottomFadeStart = bottomFadeStart;
    m_canvas->update();
}

void PrompterSurface::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_canvas->setGeometry(rect());
}

} // namespace velmora
