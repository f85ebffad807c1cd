/*
 * Joins Qt's application-wide and per-screen signals into changed(). The constructor connects the
 * screens already present, and watch() adds the geometry signal for each one.
 */
#include "app/shell/ScreenConfigurationWatch.h"

#include <QGuiApplication>
#include <QScreen>

namespace velmora {

ScreenConfigurationWatch::ScreenConfigurationWatch(QObject* parent)
    : QObject(parent)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    // A screen that arrives later needs its own geometry connection, made here before listeners
    // hear of it.
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        emit changed();
    });
    connect(app, &QGuiApplication::screenRemoved, this, &ScreenConfigurationWatch::changed);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &ScreenConfigurationWatch::changed);
}

void ScreenConfigurationWatch::watch(QScreen* screen)
{
    // Qt drops this connection when the screen is destroyed, so removal needs no disconnect.
    connect(screen, &QScreen::geometryChanged, this, &ScreenConfigurationWatch::changed);
}

} // namespace velmora
