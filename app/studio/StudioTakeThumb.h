#pragma once

#include "app/studio/TakeTile.h"

namespace velmora {

class StudioThumbImage;
class ThumbnailCache;

// One cell of the studio's filmstrip: the take's frame (148 x 84, rounded), its duration in the
// lower left corner and whether it has subtitles in the upper right ("SRT" on amber, "—" on a
// dark capsule). A click reveals the movie, a drag carries it.
class StudioTakeThumb final : public TakeTile {
    Q_OBJECT
public:
    static constexpr QSize cellSize { 148, 84 };
    // Twice the cell, for sharp pictures on high-density screens.
    static constexpr QSize frameSize { 296, 168 };

    StudioTakeThumb(const Take& take, ThumbnailCache& cache, TakeReveal reveal, QWidget* parent = nullptr);

    StudioThumbImage* image() const { return m_image; }
    // The badges as drawn in a cell of `bounds`.
    QRectF durationRect() const;
    QRectF subtitleRect() const;
    QString durationLabel() const;
    QString subtitleLabel() const;

private:
    struct Badges;
    Badges badges() const;

    StudioThumbImage* m_image;
};

} // namespace velmora
