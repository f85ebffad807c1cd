#pragma once

#include "platform/capture/CaptureError.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace velmora {

class CaptureInput;
class TakeWriter;

// Records a window or a part of an X server's desktop into a silent QuickTime movie, with
// x11grab, until finish(). Areas that must never show (the prompter's panel) are painted black in
// every picture. One reading thread of its own; the encoding is TakeWriter's.
class ScreenRecorder {
public:
    struct Target {
        // The X server, ":1".
        QByteArray display;
        // The window to record; none records `area` of the desktop.
        std::optional<std::uint32_t> windowID;
        // Where the recorded picture lies on the desktop (the window's own area, or the display's).
        QRect area;
    };
    // The desktop rectangles to paint black, asked for every picture on the reading thread.
    using Masks = std::function<QList<QRect>()>;

    // Opens the screen and starts writing the new movie at `path`; the reason when it cannot.
    // `ended`, when given, is called on the reading thread if the screen stops giving pictures
    // before finish() (the window was closed).
    static CaptureResult<std::unique_ptr<ScreenRecorder>> start(const QString& path, const Target& target, Masks masks,
        const QString& x264Preset, std::function<void(const CaptureFailure&)> ended = {});
    // Finishes the movie when finish() was not called.
    ~ScreenRecorder();
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // Stops reading and completes the movie. Blocking; the first failure, if any.
    CaptureResult<void> finish();

    static constexpr int framesPerSecond = 30;

private:
    ScreenRecorder() = default;
    void read();

    std::unique_ptr<CaptureInput> m_input;
    std::unique_ptr<TakeWriter> m_writer;
    Target m_target;
    Masks m_masks;
    std::function<void(const CaptureFailure&)> m_ended;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
    std::optional<CaptureResult<void>> m_result;
};

} // namespace velmora
