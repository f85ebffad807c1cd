#pragma once

#include <QString>

#include <optional>

namespace velmora {

// How the recogniser turns audio into words beyond the model itself. The defaults are what
// following a reader measured best with (make bench-follow); other values are for measuring.
struct PocketSphinxTuning {
    // Consecutive partial hypotheses (one per slice) that must begin alike before their
    // common words settle; 0 settles nothing before the end of an utterance. With words settling
    // only at pauses and along the script, a reading held for 0.3 s is as sure as one held for
    // 0.4 s and reaches the prompter a slice sooner.
    int settleSlices = 3;
    // Whether words settle only up to a short pause the decoder hears inside the utterance.
    // Without it an early misreading that held for a few slices became final, and the follower
    // fell back to re-anchor on the words after it.
    bool settleAtPauses = true;
    // With settling at pauses, words inside a phrase still settle where each lies in a stretch
    // of this many words that stand in a row in the script; 0 leaves them to the next pause.
    int settleScriptRun = 3;
    // Words in a row that lie in no such stretch and still settle with the stretch that follows
    // them. A misheard word (often a phrase's first) held back every word of the script after it
    // until the next pause, and the prompter stood still meanwhile.
    int settleStrayWords = 3;
    // Where the script has at most this many words in the place of a few misheard ones, those
    // settle with just two words of the script after them, when these read on from the words
    // before them (UtteranceSettler::setScriptRuns); 0 waits for a whole stretch. A phrase
    // misheard in the middle ("small rye on person arrives at six" for "small rye buns, her son
    // arrives at six") otherwise held the prompter still for one more word after it.
    int settleAnchoredGap = 6;
    // Whether a single word of the script, after misheard ones, settles with them in the same
    // way, where the script holds it in one or two places and the word after it has held as
    // well. A reading's first sentence, heard before the decoder knows the voice, held the
    // prompter still until two words after a misheard one had both been heard ("high above the
    // man the small", then "weather" and the word after it, for "high above the valley, a small
    // weather station"): the spoken-command reading's longest stall on the external path 2.2 s,
    // 1.9 s with it, and nothing else on the bench changed. Settled as soon as a word follows
    // it, the word error of another reading rose half a point, and no stall shortened.
    bool settleAnchoredWords = true;
    // Whether such a stretch may begin in the words the previous utterance ended with, so that
    // after a pause the first words settle as soon as they read on from there. Otherwise each
    // sentence's first words waited for a whole stretch of their own, and the prompter stood
    // still for the first three or four words after every pause.
    bool runsAcrossPauses = true;
    // Whether an utterance that reads none of the script (no two of its words stand in a row in
    // it: an aside, a spoken command, a cough heard as words) leaves where the speaker is as it
    // was, so that the next utterance expects the words after the last ones read and a stretch
    // may begin in those. Otherwise the words after an aside were weighed against nothing in
    // particular and needed a stretch of three of their own, and the prompter stood still for
    // the first two seconds of the sentence the speaker came back with.
    bool holdPlaceOffScript = true;
    // The share of an utterance's first word's probability given to the words of the script that
    // follow the last ones said (the script's first words before anything was said); 0 expects
    // nothing.
    double expectedShare = 0.5;
    // How many words after that place are likelier anywhere in the utterance, and the share of
    // the unigram probability they get together.
    int expectedWindow = 12;
    double windowShare = 0.05;
    // Speech, in slices of 100 ms, after which a decoder's first utterance is decoded again, with
    // the cepstral mean learnt from it (or the whole utterance, if shorter); 0 decodes it once.
    int adaptSlices = 25;
    // Speech, in slices, after which the first speech heard so far is decoded again first, with
    // the mean learnt from it, so that its words settle (and the prompter moves) while the whole
    // stretch above is still being heard; 0 waits for that. The first words arrive about a
    // second sooner; 13 or fewer took misheard first words for a place further on.
    int earlyAdaptSlices = 15;
    // Whether the spoken commands are in the vocabulary, their words' share of the unigram
    // probability together, and their share of an utterance's first word. A command is said on
    // its own, between sentences: with their whole share anywhere, a phrase of the script was
    // now and then heard with "ta om" inside it ("solar ta om on the roof"), one hit short of a
    // retake nobody asked for.
    bool hearCommands = true;
    double commandMass = 0.005;
    double commandStartShare = 0.05;
    // Common words of the language kept besides the script, and their share together.
    int fillerWords = 300;
    double fillerMass = 0.5;
    // The espeak-ng voice of another accent of the model's language, whose pronunciations of
    // the script's words join the dictionary's (which are American for English); none if empty
    // or of another language.
    QString accentVoice = QStringLiteral("en-gb");
    // The decoder's language weight and word insertion penalty; the model's own when unset.
    // Against the script's small model a heavier weight than the model's 6.5 keeps the first
    // pass, whose words settle, closer to what the speaker read.
    std::optional<double> languageWeight = 12.0;
    std::optional<double> insertionPenalty;
    // The language weight of the passes that give an utterance's final words once it ends (the
    // second pass and the best path through its lattice); the model's own (8.5 and 9.5) when
    // unset. Lighter than the first pass's, they ended more phrases in words other than those
    // read, some of which the follower took for a place further on; anywhere from 13 to 16
    // measured alike.
    std::optional<double> finalLanguageWeight = 14.0;
    // Gaussians of each codebook that score a frame; the decoder's own 4 when unset. Five hear
    // the script's words better (word error down by up to five points, more spoken commands
    // heard) for under a tenth more time per reading; six lagged more at sentence ends, and seven
    // or more heard asides as phrases of the script.
    std::optional<int> topGaussians = 5;
    // The decoder's beam; PocketSphinx's own (1e-48) when unset. A recogniser that adapts to the
    // speaker uses the adaptive one below.
    std::optional<double> beamWidth;
    // A word between two stretches of at least this many frames that the decoder took for
    // silence, though they are within `unplacedLevel` dB of the words' level, is left out
    // (PocketSphinxDecoder::Search); 0 keeps every word. Speech it cannot place (an aside, most
    // often) the decoder hears as silence with a word here and there, and a few such words in a
    // row ("oclock place and the") were enough for the follower to take them for a place further
    // on; 30 frames, or 15 dB, still let that through, and 15 dB dropped words of the script too.
    int unplacedGap = 20;
    double unplacedLevel = 10;
    // A word of an utterance's final reading whose posterior probability in the decoder's
    // lattice is below this is left out (PocketSphinxDecoder::Search); 0 keeps every word.
    double leastPosterior = 0;
    // Seconds of utterances that read the script after which the acoustic model is adapted to
    // the speaker from them and the words heard in them (SpeakerAdaptation); 0 never adapts.
    // Adapted, the decoder heard six of the bench's seven readings better (word error down by up
    // to half) and most spoken commands. It also heard asides as words rather than as silence, and
    // some of those as a phrase or a long word of the script further on, which took the
    // prompter there: while it adapts, the settings below hold instead of their plain
    // counterparts above, and they keep asides in place.
    double adaptationSeconds = 6;
    // While the recogniser adapts to the speaker (adaptationSeconds > 0, SphinxTrain's programs
    // installed, and not given up after failing), final words the lattice doubts are left out
    // (but for the spoken commands' words, which move no cursor and whose second word the lattice
    // can share with a pause), and once the speaker's transform is in use the language model
    // holds more common words, with more of the probability, so that an aside is heard as words
    // of its own (with 600 at 60 %, one reading in three still moved during its aside; with the
    // wider beam below, 70 % still let a third of one aside reading's realisations take the
    // prompter up to 147 tokens ahead, and 80 % none). Before the transform, the plain common
    // words: the first sentences, heard worst, lost most to the larger set (the worst-heard
    // reading's longest stall 1.8 s with the plain ones, 2.8 s with the larger set from the
    // start). Without adaptation the larger set and the bound cost more than they gave (a skipped
    // paragraph took a second longer to find, commands were missed), so a recogniser that cannot
    // adapt keeps the plain settings throughout.
    int adaptiveFillerWords = 1000;
    double adaptiveFillerMass = 0.8;
    // With the wider beam below, a bound of 0.5 still let one aside in sixty of the bench's be
    // heard as "into a", which took the prompter back to those words of the script; 0.6 held all
    // sixty still, for half a point to a point and a half more word error in nine readings of
    // fourteen and no stall longer.
    double adaptiveLeastPosterior = 0.6;
    // PocketSphinx's own beam dropped the read words' paths in frames where the model fits the
    // voice poorly: with this one the word error of the bench's readings came down by 32 % or
    // more (one reading heard at 15 % now at 8 %), and the longest stalls with it (a skipped
    // paragraph found after 2.0 s instead of 2.7 on the microphone path), for about a tenth more
    // processing time. A wider one changed nothing more, nor did lifting the decoder's cap on
    // the models active in a frame. Without the settings above that keep asides in place, the
    // wider beam heard an aside as phrases of the script far ahead in every realisation of one
    // reading, so a recogniser that cannot adapt keeps PocketSphinx's own; so does one without a
    // script, whose language model is the speech model's own large one: with the wider beam it
    // decoded at 0.78 of real time, against 0.22.
    std::optional<double> adaptiveBeamWidth = 1e-80;
};

} // namespace velmora
