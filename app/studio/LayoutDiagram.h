#pragma once

#include "app/studio/SceneLayout.h"
#include "app/theme/Appearance.h"

#include <QList>
#include <QRectF>

class QPainter;

namespace velmora {

// The small drawing of a scene layout inside its tile: amber blocks stand for the camera, white
// ones for the screen, each a rounded rectangle (radius 3) inside a 6-point inset. The
// picture-in-picture always shows the camera in the lower right corner, whatever corner the
// studio composes in.
class LayoutDiagram {
public:
    struct Block {
        QRectF rect;
        bool camera = false;
        friend bool operator==(const Block&, const Block&) = default;
    };

    // The blocks of `layout` in a diagram of `size`, back to front, from its top left corner.
    static QList<Block> blocks(SceneLayout layout, QSizeF size);
    // Draws the blocks of `layout` into `area`.
    static void paint(QPainter& painter, SceneLayout layout, const QRectF& area, Appearance appearance);
};

} // namespace velmora
