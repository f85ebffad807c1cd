/*
 * Describes the displays Qt knows as ScreenInfo values and turns Qt's display signals into
 * screensChanged. Nothing is cached: each query asks Qt afresh, so listeners should query again
 * after the signal.
 */
#include "platform/screens/QtScreenSource.h"

#include <QGuiApplication>
#include <QScreen>

namespace velmora {

QtScreenSource::QtScreenSource(QObject* parent)
    : ScreenSource(parent)
{
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    // A display connected later needs its own geometry watch, set before the signal goes out.
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        emit screensChanged();
    });
    // Qt still lists the display while it announces the removal: report once it is gone.
    connect(qApp, &QGuiApplication::screenRemoved, this, &ScreenSource::screensChanged, Qt::QueuedConnection);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &ScreenSource::screensChanged);
}

void QtScreenSource::watch(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ScreenSource::screensChanged);
}

ScreenInfo QtScreenSource::infoOf(const QScreen& screen)
{
    ScreenInfo info;
    // An unnamed display keeps no id, so screenWithId cannot match it.
    if (!screen.name().isEmpty())
        info.id = screen.name();
    // Trimming drops the joining space when one part is missing; with both missing the result is
    // empty and the output's name stands in.
    const QString model = (screen.manufacturer() + QLatin1Char(' ') + screen.model()).trimmed();
    info.name = model.isEmpty() ? screen.name() : model;
    info.geometry = screen.geometry();
    return info;
}

QList<ScreenInfo> QtScreenSource::screens() const
{
    QList<ScreenInfo> result;
    for (const QScreen* screen : QGuiApplication::screens())
        result << infoOf(*screen);
    return result;
}

std::optional<ScreenInfo> QtScreenSource::mainScreen() const
{
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        return infoOf(*primary);
    return std::nullopt;
}

} // namespace velmora
