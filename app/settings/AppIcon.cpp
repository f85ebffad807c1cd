/*
 * Loads the built-in SVG icon, registering its resource on the first call.
 */
#include "app/settings/AppIcon.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, hence this function outside velmora.
static void initAppIconResource()
{
    Q_INIT_RESOURCE(AppIcon);
}

namespace velmora {

QIcon AppIcon::icon()
{
    static const bool ready = (initAppIconResource(), true);
    Q_UNUSED(ready);
    return QIcon(QStringLiteral(":/velmora/velmora.svg"));
}

} // namespace velmora
