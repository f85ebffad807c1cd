/*
 * Fills a filmstrip cell with one image child and has that child paint the two badges over the
 * frame. badges() builds both from the take, and the painting as well as the rectangle and label
 * queries go through it, so they agree. Pointer input is left to the TakeTile base.
 */
#include "app/studio/StudioTakeThumb.h"

#include "app/studio/StudioThumbImage.h"
#include "app/studio/TakeBadge.h"
#include "app/theme/Color.h"
#include "app/theme/DurationText.h"
#include "app/theme/ThemeFont.h"

#include <QPainter>

namespace velmora {

struct StudioTakeThumb::Badges {
    TakeBadge duration;
    TakeBadge subtitles;
};

StudioTakeThumb::StudioTakeThumb(const Take& take, ThumbnailCache& cache, TakeReveal reveal, QWidget* parent)
    : TakeTile(take, std::move(reveal), parent)
    , m_image(new StudioThumbImage(cache, take.url.toLocalFile(), frameSize, 18, 8, this))
{
    setFixedSize(cellSize);
    m_image->setGeometry(rect());
    // Without this the image, which covers the whole cell, would receive the clicks and drags
    // meant for the tile.
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Capturing this is sound because the tile is the parent of the image that keeps the callback.
    m_image->setDecoration([this](QPainter& painter, const QRectF& bounds) {
        const Badges b = badges();
        b.duration.paint(painter, bounds, Qt::BottomLeftCorner, 5);
        b.subtitles.paint(painter, bounds, Qt::TopRightCorner, 5);
    });
}

StudioTakeThumb::Badges StudioTakeThumb::badges() const
{
    // Built anew on each call, so the colours follow the widget's current appearance.
    const QFont durationFont = ThemeFont::system(9, QFont::DemiBold, ThemeFont::Design::Monospaced);
    const QFont subtitleFont = ThemeFont::system(8, QFont::DemiBold, ThemeFont::Design::Monospaced);
    const QMarginsF padding(5, 2, 5, 2);
    const bool subtitled = take().srtURL.has_value();
    return Badges {
        TakeBadge { durationText(take().duration), durationFont, Qt::white, QColor(0, 0, 0, 153), padding },
        TakeBadge { subtitled ? tr("SRT") : tr("—"), subtitleFont,
            subtitled ? QColor(Qt::white) : Color::sFaint().resolved(*this),
            subtitled ? Color::sAmber().resolved(*this) : QColor(0, 0, 0, 128), padding },
    };
}

QRectF StudioTakeThumb::durationRect() const
{
    // Corner and inset must match those given to paint() in the constructor, or the reported
    // rectangle drifts from the drawn one.
    return badges().duration.placed(QRectF(rect()), Qt::BottomLeftCorner, 5);
}

QRectF StudioTakeThumb::subtitleRect() const
{
    return badges().subtitles.placed(QRectF(rect()), Qt::TopRightCorner, 5);
}

QString StudioTakeThumb::durationLabel() const
{
    return badges().duration.text;
}

QString StudioTakeThumb::subtitleLabel() const
{
    return badges().subtitles.text;
}

} // namespace velmora
