#pragma once

#include <QRectF>

class QPainter;
class QWidget;

namespace velmora {

// The theme's keyboard-focus ring: shown only once the user moved the focus with the keyboard,
// as the platform's styles do, so a window that opens with a focused control shows no ring.
class FocusRing {
public:
    static bool shows(const QWidget& widget);
    // A rounded ring around `rect`, in the accent colour, when the widget shows one.
    static void paint(QPainter& painter, const QWidget& widget, const QRectF& rect, double radius);
};

} // namespace velmora
