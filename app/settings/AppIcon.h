#pragma once

#include <QIcon>

namespace velmora {

// The application's icon, built into the program (the installed copy is for the desktop).
class AppIcon {
public:
    static QIcon icon();
};

} // namespace velmora
