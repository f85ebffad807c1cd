#pragma once

#include "platform/media/MediaError.h"
#include "platform/media/MediaInput.h"

#include <memory>
#include <stop_token>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace velmora {

// Decodes the first sound track of a film and resamples it to 48 kHz stereo float planar, the
// format the AAC encoder takes. Blocking; one thread at a time.
class AudioSampleReader {
public:
    static constexpr int sampleRate = 48000;

    // Fails as Unreadable for a file that is not a film; a film without sound gives a null
    // reader, not a failure.
    static MediaResult<std::unique_ptr<AudioSampleReader>> open(
        const QString& path, MediaContainer container, std::stop_token stop = {});
    ~AudioSampleReader();

    AudioSampleReader(const AudioSampleReader&) = delete;
    AudioSampleReader& operator=(const AudioSampleReader&) = delete;

    // Decodes until at least `samples` samples wait in `fifo` (stereo float planar) or the track
    // ends; true while more may follow. A damaged packet is skipped.
    MediaResult<bool> fill(AVAudioFifo* fifo, int samples);

private:
    AudioSampleReader() = default;
    MediaResult<void> receiveAll(AVAudioFifo* fifo);

    std::unique_ptr<MediaInput> m_input;
    int m_streamIndex = -1;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwrContext* m_resample = nullptr;
    bool m_draining = false;
    bool m_ended = false;
    QString m_path;
};

} // namespace velmora
