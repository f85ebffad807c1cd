/*
 * Turns the packets of one sound stream into resampled samples in the caller's FIFO. open() sets
 * up input, decoder and resampler; fill() then feeds the decoder packet by packet, and
 * receiveAll() empties it through the resampler after each one. The end comes in two steps:
 * m_draining is set when reading stops and the decoder is told to flush, m_ended when the decoder
 * has given its last frame. Neither flag is reset, so a reader goes through its track once.
 */
#include "platform/media/AudioSampleReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace velmora {

MediaResult<std::unique_ptr<AudioSampleReader>> AudioSampleReader::open(
    const QString& path, MediaContainer container, std::stop_token stop)
{
    QString why;
    std::unique_ptr<MediaInput> input = MediaInput::open(path, container, { {}, stop }, &why);
    if (!input)
        return mediaFailure(MediaError::Unreadable, path + QStringLiteral(": ") + why);
    AVStream* stream = input->firstAudioStream();
    if (!stream)
        return std::unique_ptr<AudioSampleReader>();
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return mediaFailure(MediaError::Corrupt, path + QStringLiteral(": no decoder for the sound"));

    // The reader owns each FFmpeg object from its allocation on, so an early return below frees
    // whatever exists through the destructor; the free functions accept null.
    std::unique_ptr<AudioSampleReader> reader(new AudioSampleReader);
    reader->m_path = path;
    reader->m_streamIndex = stream->index;
    reader->m_codec = avcodec_alloc_context3(decoder);
    reader->m_packet = av_packet_alloc();
    reader->m_frame = av_frame_alloc();
    if (!reader->m_codec || !reader->m_packet || !reader->m_frame)
        return mediaFailure(MediaError::Corrupt, path + QStringLiteral(": out of memory"));
    avcodec_parameters_to_context(reader->m_codec, stream->codecpar);
    const int opened = avcodec_open2(reader->m_codec, decoder, nullptr);
    if (opened < 0)
        return mediaFailure(MediaError::Corrupt, path + QStringLiteral(": ") + ffmpegErrorText(opened));

    // The resampler needs a full layout, but a stream may state only a channel count. Such a count
    // gets the default layout, so 2 channels become stereo, and a count of 0 is taken as 1, mono.
    AVChannelLayout in {};
    if (reader->m_codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || reader->m_codec->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&in, std::max(1, reader->m_codec->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&in, &reader->m_codec->ch_layout);
    AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
    const int made = swr_alloc_set_opts2(&reader->m_resample, &out, AV_SAMPLE_FMT_FLTP, sampleRate, &in,
        reader->m_codec->sample_fmt, reader->m_codec->sample_rate, 0, nullptr);
    // The resampler has its own copy of the layout by now, so this one is released before the
    // result is checked.
    av_channel_layout_uninit(&in);
    if (made < 0 || swr_init(reader->m_resample) < 0)
        return mediaFailure(MediaError::Corrupt, path + QStringLiteral(": the sound cannot be resampled"));
    reader->m_input = std::move(input);
    return reader;
}

AudioSampleReader::~AudioSampleReader()
{
    swr_free(&m_resample);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
}

MediaResult<bool> AudioSampleReader::fill(AVAudioFifo* fifo, int samples)
{
    while (!m_ended && av_audio_fifo_size(fifo) < samples) {
        if (!m_draining) {
            const int read = av_read_frame(m_input->context(), m_packet);
            // FFmpeg returns this code when a read is interrupted, so it must be told apart from
            // the end of the track.
            if (read == AVERROR_EXIT)
                return mediaFailure(MediaError::Cancelled, m_path);
            // Any other read error counts as the end of the track. The null packet makes the
            // decoder hand out the frames it still holds.
            if (read < 0) {
                m_draining = true;
                avcodec_send_packet(m_codec, nullptr);
            } else {
                // The previous receiveAll() emptied the decoder, so it has room for this packet.
                // The result is not checked: a packet the decoder refuses is dropped and reading
                // goes on.
                if (m_packet->stream_index == m_streamIndex)
                    avcodec_send_packet(m_codec, m_packet);
                av_packet_unref(m_packet);
            }
        }
        const MediaResult<void> received = receiveAll(fifo);
        if (!received)
            return received.failure();
    }
    // False means decoding is over, not that the FIFO is empty: the call that reaches the end may
    // have added samples too.
    return !m_ended;
}

MediaResult<void> AudioSampleReader::receiveAll(AVAudioFifo* fifo)
{
    while (true) {
        const int received = avcodec_receive_frame(m_codec, m_frame);
        if (received == AVERROR(EAGAIN))
            return {};
        uint8_t** planes = nullptr;
        int capacity = 0;
        const uint8_t** input = nullptr;
        int inputSamples = 0;
        if (received == AVERROR_EOF) {
            // The resampler's own tail.
            m_ended = true;
            capacity = int(swr_get_delay(m_resample, sampleRate)) + 32;
        } else if (received < 0) {
            return mediaFailure(MediaError::Corrupt, m_path + QStringLiteral(": ") + ffmpegErrorText(received));
        } else {
            // The count from swr_get_out_samples() is an upper bound that includes samples the
            // resampler kept from earlier frames, so one conversion takes the whole frame.
            input = const_cast<const uint8_t**>(m_frame->extended_data);
            inputSamples = m_frame->nb_samples;
            capacity = swr_get_out_samples(m_resample, inputSamples);
        }
        if (capacity > 0
            && av_samples_alloc_array_and_samples(&planes, nullptr, 2, capacity, AV_SAMPLE_FMT_FLTP, 0) < 0)
            return mediaFailure(MediaError::Corrupt, m_path + QStringLiteral(": out of memory"));
        // At the end of the stream `input` is null and the count 0, which makes swr_convert()
        // flush what it still holds.
        const int converted = capacity > 0 ? swr_convert(m_resample, planes, capacity, input, inputSamples) : 0;
        if (converted > 0)
            av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), converted);
        // All planes lie in one block that starts at planes[0], so the block goes first and the
        // pointer array after it. A failed conversion is checked only below, once both are freed.
        if (planes)
            av_freep(&planes[0]);
        av_freep(&planes);
        if (received >= 0)
            av_frame_unref(m_frame);
        if (converted < 0)
            return mediaFailure(MediaError::Corrupt, m_path + QStringLiteral(": the sound cannot be resampled"));
        if (m_ended)
            return {};
    }
}

} // namespace velmora
