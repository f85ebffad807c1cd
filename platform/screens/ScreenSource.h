#pragma once

#include "platform/screens/ScreenInfo.h"

#include <QList>
#include <QObject>

#include <optional>

namespace velmora {

// The displays of the desktop, for the windows that place themselves on them. The application
// reads the platform's displays (QtScreenSource); tests give displays of any size and arrangement.
// Main thread only.
class ScreenSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Every display, in the platform's order.
    virtual QList<ScreenInfo> screens() const = 0;
    // The display the desktop counts as its main one; none without displays.
    virtual std::optional<ScreenInfo> mainScreen() const = 0;

    // The display that holds the largest part of `area`; none when it overlaps no display.
    std::optional<ScreenInfo> screenHolding(const QRect& area) const;
    // The display whose id is `id`; none when no display has it.
    std::optional<ScreenInfo> screenWithId(const QString& id) const;

signals:
    // A display came or went, or changed its size or place.
    void screensChanged();
};

} // namespace velmora
