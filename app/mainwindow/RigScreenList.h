#pragma once

#include "platform/screens/ScreenInfo.h"

#include <QList>

#include <functional>

class QWidget;

namespace velmora {

// Where a window finds the displays a rig can cover: the application model's rig screens (every
// display but the one holding the main window) unless a test gives other displays.
using RigScreenList = std::function<QList<ScreenInfo>(const QWidget& window)>;

} // namespace velmora
