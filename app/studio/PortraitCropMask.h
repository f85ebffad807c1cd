#pragma once

#include <QRectF>
#include <QWidget>

namespace velmora {

// Laid over the live camera picture while the studio records portrait takes: it darkens the two
// side bands that the 9:16 version cuts away from the 16:9 picture (as the preview shows it,
// fitted and letterboxed) and outlines the part that is kept. It never takes clicks.
class PortraitCropMask final : public QWidget {
    Q_OBJECT
public:
    struct Geometry {
        // The camera picture as the preview fits it.
        QRectF picture;
        QRectF leftBand;
        QRectF rightBand;
        // The part the portrait version keeps.
        QRectF kept;
    };

    explicit PortraitCropMask(QWidget* parent = nullptr);

    // Where the bands and the outline lie in a view of `size`.
    static Geometry geometry(QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velmora
