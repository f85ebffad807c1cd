#pragma once

#include "platform/screens/ScreenSource.h"

class QScreen;

namespace velmora {

// The displays that Qt knows (QGuiApplication::screens()): on X11 one per output of RandR, named
// by the output; the main display is the primary output. X11 tells of no housing in a display's
// edge, so every topInset is 0. Reports every added or removed display and every change of a
// display's geometry.
class QtScreenSource final : public ScreenSource {
    Q_OBJECT

public:
    explicit QtScreenSource(QObject* parent = nullptr);

    QList<ScreenInfo> screens() const override;
    std::optional<ScreenInfo> mainScreen() const override;

    static ScreenInfo infoOf(const QScreen& screen);

private:
    void watch(QScreen* screen);
};

} // namespace velmora
