/*
 * Shows the rig's own prompter and, while visible, copies the source's state into it on each tick
 * of its frame clock. A tick runs frame(), which calls synchronize() and then steps the canvas.
 * Showing the widget starts the clock and hiding it stops it.
 */
#include "app/prompter/RiggPrompterView.h"

#include "app/prompter/PrompterCanvas.h"
#include "app/prompter/PrompterModel.h"
#include "app/prompter/PrompterSurface.h"

#include <QPainter>
#include <QScreen>

namespace velmora {

// The surface takes the model from m_riggModel because the parameter is empty after the move;
// m_riggModel must therefore stay declared before m_surface.
RiggPrompterView::RiggPrompterView(
    PrompterModel* source, std::unique_ptr<PrompterModel> riggModel, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_source(source)
    , m_riggModel(std::move(riggModel))
    , m_surface(new PrompterSurface(m_riggModel.get(), topFade, bottomFadeStart, false, clock, this))
    , m_frames(clock)
{
    m_surface->setObjectName(QStringLiteral("surface"));
    connect(&m_frames, &FrameClock::frame, this, &RiggPrompterView::frame);
    synchronize();
}

// Left to QWidget's destructor, the child surface would outlive m_riggModel, since members are
// destroyed before the base class.
RiggPrompterView::~RiggPrompterView()
{
    // The surface goes before the prompter it shows.
    delete m_surface;
}

void RiggPrompterView::synchronize()
{
    if (m_source)
        m_riggModel->synchronizeAppearance(*m_source);
    // Set after the appearance copy, and also without a source, so the rig ends up mirrored in
    // either case.
    m_riggModel->setMirrored(true);
    if (m_source)
        m_riggModel->mirrorReadingPosition(*m_source);
}

void RiggPrompterView::frame(double timestamp, double frameDuration)
{
    synchronize();
    // Draw the copy in this same frame rather than on the canvas's next beat.
    m_surface->canvas()->step(timestamp, frameDuration);
}

void RiggPrompterView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

void RiggPrompterView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_surface->setGeometry(rect());
}

void RiggPrompterView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (const QScreen* display = screen())
        m_frames.setRefreshRate(display->refreshRate());
    m_frames.start();
}

void RiggPrompterView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_frames.stop();
}

} // namespace velmora
