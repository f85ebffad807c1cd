/*
 * Builds the list by comparing screen pointers, taking the primary screen as the window's own when
 * the window reports none.
 */
#include "app/mainwindow/RigScreen.h"

#include <QGuiApplication>
#include <QWidget>

namespace velmora {

QList<RigScreen> RigScreen::besides(const QWidget& window)
{
    QScreen* const own = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    QList<RigScreen> result;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen == own)
            continue;
        // A model made up only of spaces becomes empty here and gives way to the screen's name.
        const QString model = screen->model().trimmed();
        result.append(RigScreen { model.isEmpty() ? screen->name() : model, screen });
    }
    return result;
}

} // namespace velmora
