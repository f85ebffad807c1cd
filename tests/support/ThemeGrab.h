#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <cmath>
#include <ostream>

namespace velmora::test {

// A widget as drawn offscreen, one pixel per logical pixel.
inline QImage grabImage(QWidget& widget)
{
    widget.ensurePolished();
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    image.setDevicePixelRatio(1);
    return image;
}

// A palette whose window colour makes widgets draw in the dark appearance.
inline QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x20, 0x1C, 0x18));
    return palette;
}

// `over` composited on an opaque `under`, as a painter draws it.
inline QColor blend(const QColor& over, const QColor& under)
{
    const double a = over.alphaF();
    auto mix = [a](int top, int bottom) { return int(std::lround(top * a + bottom * (1 - a))); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

// The largest channel difference between two colours, alpha ignored.
inline int distance(const QColor& a, const QColor& b)
{
    return std::max({ std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()) });
}

// The pixel of `image` that differs most from `background`: the full ink of a text or symbol.
inline QColor strongestInk(const QImage& image, const QColor& background)
{
    QColor best = background;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (distance(c, background) > distance(best, background))
                best = c;
        }
    }
    return best;
}

} // namespace velmora::test

QT_BEGIN_NAMESPACE
inline void PrintTo(const QColor& color, std::ostream* os)
{
    *os << color.name(QColor::HexArgb).toStdString();
}
QT_END_NAMESPACE
