#pragma once

#include "app/theme/Appearance.h"

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

namespace velmora {

// A row of a sidebar list: a title over a meta line on a rounded plate, filled and outlined when
// the row is selected. Rows are 2 pixels apart top and bottom and 8 from the list's sides.
class ListRowPlate {
public:
    // The row's height for its two fonts.
    static int height(const QFont& titleFont, const QFont& metaFont);
    // The rounded plate inside the item's rectangle.
    static QRect plateRect(const QRect& itemRect);
    // Draws the plate and its two lines, each elided to the plate's width.
    static void paint(QPainter& painter, const QRect& itemRect, Appearance appearance, bool selected,
        const QFont& titleFont, const QString& title, const QFont& metaFont, const QString& meta);
};

} // namespace velmora
