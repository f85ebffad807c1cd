#pragma once

#include "platform/media/MediaInput.h"

#include <QString>

#include <optional>

namespace velmora {

// What a film's container says about it, read with libavformat: its duration and the displayed
// size of its first video track. Reading never fails: what cannot be read stays absent. Probing is
// bounded (the limits of MediaInput and a few seconds of wall time), so a hostile or broken file in
// a folder we list costs little and crashes nothing.
class MediaProbe {
public:
    using Container = MediaContainer;

    struct Info {
        // The file opened as a film of the container.
        bool readable = false;
        // Seconds, when the container gives a duration.
        std::optional<double> durationSeconds;
        // The first video track's picture size with its display matrix applied, so a track
        // stored a quarter-turn rotated reports its displayed orientation. The components may
        // come out negative. Absent without a video track (cover art does not count).
        std::optional<double> displayWidth;
        std::optional<double> displayHeight;
        // The film has a sound track.
        bool hasAudio = false;
        // The first video track's nominal pictures a second, when it states one.
        std::optional<double> framesPerSecond;
    };

    // Blocking: reads the header and stream information of the local file at `path`, opened
    // only as a plain local file with the demuxer of `container`. Call it off the main thread.
    static Info probe(const QString& path, Container container);

    // Blocking: the film's length in seconds; 0 for anything that is not a readable film with a
    // finite, positive length.
    static double durationSeconds(const QString& path, Container container = Container::QuickTime);
};

} // namespace velmora
