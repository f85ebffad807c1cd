#pragma once

#include <QSize>

#include <optional>

namespace velmora {

// How the portrait version of a landscape take is cut: the full height, 9:16 of it wide around
// the centre, at a whole number of pictures a second.
struct PortraitFormat {
    QSize renderSize;
    int framesPerSecond = 24;
    // How far the master's picture moves left so that its centre fills the frame.
    double shift = 0;

    // For a master of `size` at `framesPerSecond` (none when unknown). The width floor(H × 9 / 16)
    // is rounded down to an even number, as H.264 in 4:2:0 needs; the rate is rounded to the
    // nearest whole number (halves up) and is at least 24.
    static PortraitFormat of(QSize size, std::optional<double> framesPerSecond);

    friend bool operator==(const PortraitFormat&, const PortraitFormat&) = default;
};

} // namespace velmora
