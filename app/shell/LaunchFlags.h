#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

namespace velmora {

// What the process arguments ask of the start. Every flag is a whole argument, compared exactly
// ("--overlay=1" or "--Overlay" are not flags); an argument that begins with "velmora:" is a URL
// handed over by the desktop. Everything else is ignored.
struct LaunchFlags {
    // Opens the floating prompter of the selected script at the camera.
    bool overlay = false;
    // Starts that prompter a moment later; only together with overlay.
    bool autoplay = false;
    // The talks window opens at launch.
    bool talks = false;
    // The main window opens on its studio tab.
    bool studio = false;
    // The talks window opens on its recording tab.
    bool talkRecord = false;
    // The application's own URLs, in their order.
    QList<QUrl> urls;

    // The flags of `arguments`, the program's name first, as QCoreApplication::arguments() gives
    // them.
    static LaunchFlags parse(const QStringList& arguments);
    // `text` is a whole URL of the application's own scheme.
    static bool isOwnUrl(const QString& text);

    friend bool operator==(const LaunchFlags&, const LaunchFlags&) = default;
};

} // namespace velmora
