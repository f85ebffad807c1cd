#pragma once

#include <QList>
#include <QPointer>
#include <QScreen>
#include <QString>

#include <functional>

class QWidget;

namespace velmora {

// A display that a rig can cover, with the name the user knows it by.
struct RigScreen {
    QString name;
    QPointer<QScreen> screen;

    // Every display of the system except the one that holds `window`, in the system's order: none
    // on a machine with one display. Each is named by its model, or by its connector when the
    // system knows no model.
    static QList<RigScreen> besides(const QWidget& window);
};

// Where a window finds the displays a rig can cover; RigScreen::besides unless a test gives
// other displays.
using RigScreenList = std::function<QList<RigScreen>(const QWidget& window)>;

} // namespace velmora
