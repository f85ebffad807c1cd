#pragma once

#include <QObject>
#include <QString>

namespace velmora {

// Shows a folder in the user's file manager, selected: the freedesktop file manager interface
// over the session bus, else the desktop's handler of the folder. Reports no error.
class FolderReveal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Creates `folder` with its parents (a failure is ignored) and shows it.
    void reveal(const QString& folder);
};

} // namespace velmora
