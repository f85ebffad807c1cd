#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

struct ps_decoder_s;

namespace velmora {

// One PocketSphinx decoder: the acoustic model with a language model and a dictionary, decoding
// 16 kHz mono 16-bit audio utterance by utterance. Its voice-activity detection stays on: an
// utterance starts when speech begins and is over once `inSpeech()` drops after speech. Word
// times are shifted by the silence it removes, so none are taken from it. Not thread-safe: one
// thread at a time.
class PocketSphinxDecoder {
public:
    struct Files {
        QString acousticModel;
        QString dictionary;
        QString languageModel;
    };

    // How strongly the language model weighs against the audio; PocketSphinx's own when unset.
    struct Weights {
        std::optional<double> languageWeight;
        std::optional<double> insertionPenalty;
    };

    // Nothing, with `error` set, when the decoder cannot be created from the files.
    static std::unique_ptr<PocketSphinxDecoder> create(const Files& files, const Weights& weights, QString* error);
    static std::unique_ptr<PocketSphinxDecoder> create(const Files& files, QString* error)
    {
        return create(files, Weights(), error);
    }
    ~PocketSphinxDecoder();

    PocketSphinxDecoder(const PocketSphinxDecoder&) = delete;
    PocketSphinxDecoder& operator=(const PocketSphinxDecoder&) = delete;

    bool startUtterance();
    // Decodes `count` samples of the current utterance; false on a decoder error.
    bool process(const std::int16_t* samples, std::size_t count);
    bool inSpeech() const;
    // The best words so far, separated by spaces (no fillers or sentence markers).
    QString hypothesis() const;
    bool endUtterance();
    bool inUtterance() const { return m_inUtterance; }

    static constexpr int sampleRate = 16000;

private:
    explicit PocketSphinxDecoder(ps_decoder_s* decoder);

    ps_decoder_s* m_decoder;
    bool m_inUtterance = false;
};

} // namespace velmora
