#pragma once

#include "PrompterCore/documents/Slide.h"
#include "PrompterCore/documents/SlideTheme.h"

#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

class QPainter;

namespace velmora {

// The one drawing of a slide. A slide is laid out on a fixed canvas of 1920 x 1080 units and
// scaled to whatever it is shown in, so the editor's thumbnails, the stage, the talk film and the
// contact sheet all show the same picture, only larger or smaller. Only the slide's layout,
// heading, points, body and image name are drawn; its prompt and camera play no part.
//
// A value with no state of its own: every paint lays the slide out again. Safe on any thread, so
// a worker can paint slides into images while the window shows them.
//
// The picture of an image slide comes only from the talk's assets folder: a plain file name
// inside it, a regular file, decoded under an allocation limit. Anything else (no folder, no name,
// a name with a path in it, a link out of the folder, a missing, broken or oversized file) draws
// the placeholder, the "photo" symbol above the name.
class SlideCanvas {
    Q_DECLARE_TR_FUNCTIONS(SlideCanvas)

public:
    static constexpr int width = 1920;
    static constexpr int height = 1080;
    // The most memory one slide picture may decode into, in megabytes.
    static constexpr int imageAllocationLimitMB = 128;

    // `assets` is the talk's assets folder (TalkStore::assetsDirectory()); without it no picture
    // is ever read.
    SlideCanvas(Slide slide, SlideTheme theme, std::optional<QString> assets = std::nullopt);

    const Slide& slide() const { return m_slide; }
    SlideTheme theme() const { return m_theme; }
    const std::optional<QString>& assets() const { return m_assets; }

    // The part of `space` the slide takes: the largest 16:9 rectangle centred in it, at scale
    // min(width / 1920, height / 1080).
    static QRectF slideRect(const QRectF& space);

    // Draws the slide whole into `space` (see slideRect()); nothing is drawn outside the slide's
    // rectangle. The painter's state is left as it was.
    void paint(QPainter& painter, const QRectF& space) const;
    // The slide drawn into a new image of `size` (the full canvas by default); pixels outside the
    // slide's rectangle stay transparent.
    QImage image(QSize size = QSize(width, height)) const;

    // The slide's picture, or a null image for the placeholder (see the class comment).
    static QImage loadImage(const Slide& slide, const std::optional<QString>& assets);
    // The file that loadImage() reads: a plain name of a regular file inside `assets`; nothing
    // otherwise.
    static std::optional<QString> imageFile(const Slide& slide, const std::optional<QString>& assets);

    // The faces of slide text: DejaVu Sans, or DejaVu Serif for `serif`, at `pixelSize` canvas
    // units.
    static QFont font(int pixelSize, QFont::Weight weight, bool serif = false, bool italic = false);

private:
    void paintCanvas(QPainter& painter) const;

    Slide m_slide;
    SlideTheme m_theme;
    std::optional<QString> m_assets;
};

} // namespace velmora
