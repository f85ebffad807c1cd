#pragma once

#include <QString>

#include <optional>

namespace velmora {

// What a film's container says about it, read with libavformat: its duration and the displayed
// size of its first video track. Reading never fails: what cannot be read stays absent.
class MediaProbe {
public:
    // The demuxer a file is opened with; no other is tried, whatever the bytes look like.
    enum class Container {
        QuickTime, // .mp4 and .mov
        Matroska, // .webm
    };

    struct Info {
        // Seconds, when the container gives a duration.
        std::optional<double> durationSeconds;
        // The first video track's picture size with its display matrix applied, so a track
        // stored a quarter-turn rotated reports its displayed orientation. The components may
        // come out negative. Absent without a video track (cover art does not count).
        std::optional<double> displayWidth;
        std::optional<double> displayHeight;
    };

    // Blocking: reads the header and stream information of the local file at `path`, opened
    // only as a plain local file with the demuxer of `container`. Call it off the main thread.
    static Info probe(const QString& path, Container container);
};

} // namespace velmora
