/*
 * Resolves the colour before changing the palette, because appearanceOf reads the same window
 * entry that is overwritten here; auto-fill then makes Qt paint it.
 */
#include "app/theme/BackgroundFill.h"

#include "app/theme/Color.h"

#include <QPalette>
#include <QWidget>

namespace velmora {

void BackgroundFill::apply(QWidget& widget, const Color& color)
{
    const QColor resolved = color.resolved(widget);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, resolved);
    palette.setColor(QPalette::Base, resolved);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

} // namespace velmora
