#pragma once

#include <QObject>

class QScreen;

namespace velmora {

// Tells when the screen configuration changes: a display added or removed, the primary display
// changed, or a display's geometry changed. Lives on the main thread.
class ScreenConfigurationWatch final : public QObject {
    Q_OBJECT

public:
    // Watches the running application's screens; watches nothing before the application object
    // exists.
    explicit ScreenConfigurationWatch(QObject* parent = nullptr);

signals:
    // Once for every change the windowing system reports.
    void changed();

private:
    void watch(QScreen* screen);
};

} // namespace velmora
