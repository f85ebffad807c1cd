/*
 * Paints a movie frame that is fetched lazily through the thumbnail cache. The first paint calls
 * request(), which either takes a ready frame at once or starts an asynchronous fetch that
 * repaints on arrival. setPath() resets this cycle, and a generation number ties each fetch to the
 * path it was made for.
 */
#include "app/studio/StudioThumbImage.h"

#include "app/studio/ThumbnailCache.h"
#include "app/theme/Color.h"
#include "app/theme/ThemeIcon.h"

#include "platform/concurrency/Detach.h"

#include <QPainter>
#include <QPainterPath>

namespace velmora {

StudioThumbImage::StudioThumbImage(ThumbnailCache& cache, const QString& path, QSize requestSize, double symbolSize,
    double cornerRadius, QWidget* parent)
    : QWidget(parent)
    , m_cache(cache)
    , m_path(path)
    , m_requestSize(requestSize)
    , m_symbolSize(symbolSize)
    , m_cornerRadius(cornerRadius)
{
}

void StudioThumbImage::setDecoration(Decoration decoration)
{
    m_decoration = std::move(decoration);
    update();
}

void StudioThumbImage::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    m_image = QImage();
    m_requested = false;
    ++m_generation;
    update();
}

void StudioThumbImage::request()
{
    // Set before asking, so repaints during the wait do not start a second fetch.
    m_requested = true;
    if (auto ready = m_cache.cached(m_path, m_requestSize)) {
        // The calling paintEvent() draws this frame straight away, so no update() is needed;
        // imageShown is not emitted on this route.
        m_image = *ready;
        return;
    }
    const quint64 generation = m_generation;
    detach(m_cache.frame(m_path, m_requestSize), this, [this, generation](const std::optional<QImage>& image) {
        // Without a picture the placeholder stays and m_requested remains true, so the same path
        // is not asked for again.
        if (!image || generation != m_generation)
            return;
        m_image = *image;
        update();
        emit imageShown();
    });
}

void StudioThumbImage::paintEvent(QPaintEvent*)
{
    if (!m_requested)
        request();
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    QPainterPath clip;
    clip.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    painter.setClipPath(clip);
    painter.fillRect(bounds, Color::sScene().resolved(*this));
    if (m_image.isNull()) {
        const QRectF symbol((width() - m_symbolSize) / 2, (height() - m_symbolSize) / 2, m_symbolSize, m_symbolSize);
        ThemeIcon::paint(painter, QStringLiteral("film"), symbol, Color::sFaint().resolved(*this));
    } else {
        // Scaled to fill: the frame covers the view and its overflow is cut off evenly.
        const QSizeF filled = QSizeF(m_image.size()).scaled(bounds.size(), Qt::KeepAspectRatioByExpanding);
        // A 168 x 168 frame in a 148 x 84 view is scaled to 148 x 148 and drawn at y = -32, losing
        // 32 points above and below.
        painter.drawImage(
            QRectF(QPointF((width() - filled.width()) / 2, (height() - filled.height()) / 2), filled), m_image);
    }
    if (m_decoration)
        m_decoration(painter, bounds);
}

} // namespace velmora
