#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace velmora {

// The application's symbols, bundled as single-colour SVG drawings and tinted when drawn:
// "mic", "mic.fill", "video.fill", "eye.fill", "eye.slash", "photo", "plus", "square.and.arrow.down",
// "magnifyingglass", "sparkles", "text.aligncenter", "text.viewfinder", "text.word.spacing", "clock", "globe",
// "record.circle.fill", "rectangle.inset.filled", "rectangle.topthird.inset.filled",
// "rectangle.on.rectangle", "arrow.up.left.and.arrow.down.right", "film", "film.stack", "stop.fill",
// "textformat.size", "person.fill", "person.crop.circle", "person.crop.circle.badge.checkmark",
// "checkmark.circle.fill", "circle".
class ThemeIcon {
public:
    static bool exists(const QString& name);
    // The symbol drawn into a square of `pixels` device pixels in `color`; null for an unknown name.
    static QImage image(const QString& name, int pixels, const QColor& color);
    // Draws the symbol centred in `rect` (the largest square that fits), in `color`, sharp on the
    // painter's device.
    static void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color);
};

} // namespace velmora
