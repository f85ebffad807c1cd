#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct ps_decoder_s;

namespace velmora {

// One PocketSphinx decoder: the acoustic model with a language model and a dictionary, decoding
// 16 kHz mono 16-bit audio utterance by utterance. Its voice-activity detection stays on: an
// utterance starts when speech begins and is over once `inSpeech()` drops after speech. Word
// frames (10 ms each) count from the start of the utterance's audio, the silence the detection
// held back before the speech included, so the same audio decoded again as another utterance
// gives its words the same frames. Not thread-safe: one thread at a time.
class PocketSphinxDecoder {
public:
    // A word of the best hypothesis and the frames of the utterance it spans (both ends included).
    struct Word {
        QString text;
        int firstFrame = 0;
        int lastFrame = 0;
        // Whether the decoder heard silence or a filler right after the word.
        bool pauseAfter = false;

        bool operator==(const Word&) const = default;
    };

    struct Files {
        QString acousticModel;
        QString dictionary;
        QString languageModel;
    };

    // How the decoder searches; PocketSphinx's own settings where unset. The weights say how
    // strongly the language model weighs against the audio; `finalLanguageWeight` is the weight of
    // the passes that run once an utterance ends (the second, flat pass and the best path through
    // its lattice), which give its final words. `topGaussians` is how many Gaussians of each
    // codebook score a frame. `beamWidth` prunes a frame's paths that score this far below its
    // best (states and phone transitions; a word's last phone 10^8 times wider, as PocketSphinx's
    // own widths stand).
    struct Search {
        std::optional<double> languageWeight;
        std::optional<double> insertionPenalty;
        std::optional<double> finalLanguageWeight;
        std::optional<int> topGaussians;
        std::optional<double> beamWidth;
        // A word that stands between two stretches of at least `unplacedGap` frames that the
        // decoder took for silence, though each is within `unplacedLevel` dB of the level of the
        // hypothesis's words, is left out: the decoder could place none of the speech around
        // it, and the one word it did place there is most often a guess. 0 keeps every word.
        int unplacedGap = 0;
        double unplacedLevel = 10;
        // A word of an utterance's final hypothesis that the other readings of its lattice make
        // less likely than this (its posterior probability) is left out; 0 keeps every word.
        double leastPosterior = 0;
        // Words that bound never leaves out (the spoken commands': the lattice can give a
        // command's second word to a pause as well, and they move no cursor).
        QStringList alwaysKept;
    };

    // A stretch of a hypothesis: a word, or silence, a filler or a sentence mark.
    struct Segment {
        QString text;
        int firstFrame = 0;
        int lastFrame = 0;
    };

    // Nothing, with `error` set, when the decoder cannot be created from the files.
    static std::unique_ptr<PocketSphinxDecoder> create(const Files& files, const Search& search, QString* error);
    static std::unique_ptr<PocketSphinxDecoder> create(const Files& files, QString* error)
    {
        return create(files, Search(), error);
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
    // The same words with their frames.
    std::vector<Word> words() const;
    bool endUtterance();
    bool inUtterance() const { return m_inUtterance; }
    // Decodes the next utterances with the language model in the ARPA file `path` (over the
    // same words); between utterances only. False, with the model kept, if it cannot be read.
    bool useLanguageModel(const QString& path);
    // Decodes the next utterances with the acoustic model adapted by the transform in the file
    // `path` (SpeakerAdaptation), which replaces any earlier one; between utterances only. False,
    // with the model kept as it was, if it cannot be read.
    bool adaptTo(const QString& path);

    static constexpr int sampleRate = 16000;
    // Word ends an utterance's search can hold without growing its table: over 2,000 frames
    // (20 s) at 60 a frame, where a reader's speech ends 3 to 12 words a frame. The table takes
    // its memory as it fills.
    static constexpr int wordEndCapacity = 1 << 17;

    // The words of a hypothesis's `segments`, given the level of each frame of the utterance's
    // audio in dB (`levels`) and the search's `unplacedGap` and `unplacedLevel`.
    static std::vector<Word> wordsOf(
        const std::vector<Segment>& segments, const std::vector<float>& levels, int unplacedGap, double unplacedLevel);

private:
    PocketSphinxDecoder(ps_decoder_s* decoder, const Search& search);

    ps_decoder_s* m_decoder;
    bool m_inUtterance = false;
    // The search in use: the decoder's own until another language model replaces it, then
    // alternately one of two names, so the one in use is never the one being replaced.
    QByteArray m_search;
    // Audio of the current utterance so far, and what turns the decoder's frames into frames of
    // that audio.
    std::size_t m_samples = 0;
    mutable std::optional<int> m_frameOffset;
    // The level of each whole frame of that audio so far, and the power of the samples of the
    // frame not yet whole.
    std::vector<float> m_levels;
    double m_pendingPower = 0;
    int m_unplacedGap = 0;
    double m_unplacedLevel = 0;
    double m_leastPosterior = 0;
    QStringList m_alwaysKept;
    static constexpr int frameSamples = sampleRate / 100;
};

} // namespace velmora
