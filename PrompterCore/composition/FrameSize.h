#pragma once

#include <QSize>
#include <QSizeF>

namespace velmora {

// Sizes of pictures inside a composed frame, in whole pixels.

// The size rounded to whole pixels, never below one pixel a side.
QSize wholeSize(QSizeF size);

// Whether a picture of this size can be drawn: finite and at least one pixel a side.
bool usableSize(QSizeF size);

} // namespace velmora
