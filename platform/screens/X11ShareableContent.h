#pragma once

#include "platform/screens/ShareableContentSource.h"

#include <QByteArray>

namespace velmora {

// The displays and windows of an X server, read on a connection of its own off the main thread:
// the displays from RandR's monitors (the primary one first), the windows from the window
// manager's client list (EWMH), in its order, with their titles, classes and process ids. Only
// windows that are mapped count as on screen; desktop windows are left out. Titles are decoded
// leniently: a broken UTF-8 sequence becomes a replacement character.
class X11ShareableContent final : public ShareableContentSource {
    Q_OBJECT

public:
    // `display` names the server (":1"); empty means the one the environment's DISPLAY names.
    // Without either the desktop has no X11, and every request fails as Unavailable.
    explicit X11ShareableContent(QByteArray display = {}, QObject* parent = nullptr);

    QCoro::Task<ScreenContentResult> shareableContent() override;

    // The same, blocking, on the calling thread.
    static ScreenContentResult read(const QByteArray& display);

private:
    const QByteArray m_display;
};

} // namespace velmora
