#pragma once

#include <QString>
#include <QTransform>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

struct AVFormatContext;
struct AVStream;

namespace velmora {

// The container a film is read as; no other demuxer is tried, whatever the bytes look like.
enum class MediaContainer {
    QuickTime, // .mov and .mp4
    Matroska, // .webm
};

// A local film opened with libavformat, bounded for files nobody vouches for: the one demuxer,
// the plain-file protocol alone (the bytes cannot make it fetch an address or open other files),
// a bounded probe size and analysis length, and an interrupt that ends blocking reads once the
// time limit has passed or the stop token is set.
class MediaInput {
public:
    struct Limits {
        // Wall time for the whole use of the input; zero: no limit.
        std::chrono::milliseconds timeLimit { 0 };
        // Ends blocking reads when stop is requested.
        std::stop_token stop;
    };

    // Opens and reads the stream information; nothing when the file is not a film of that
    // container. `why` (when given) receives libavformat's reason.
    static std::unique_ptr<MediaInput> open(
        const QString& path, MediaContainer container, Limits limits, QString* why = nullptr);
    ~MediaInput();

    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    AVFormatContext* context() const { return m_context; }
    // The first picture track (cover art does not count) and the first sound track, if any.
    AVStream* firstVideoStream() const;
    AVStream* firstAudioStream() const;
    // The container's length in seconds, else the longest track's.
    std::optional<double> durationSeconds() const;

    // The display matrix of a track as a transform of its stored pixels: the picture is shown as
    // the stored one mapped through it (then moved back to the origin). Identity without one.
    static QTransform displayTransform(const AVStream* stream);

private:
    MediaInput() = default;
    static int interrupted(void* self);

    AVFormatContext* m_context = nullptr;
    std::chrono::steady_clock::time_point m_deadline {};
    bool m_hasDeadline = false;
    std::stop_token m_stop;
};

} // namespace velmora
