#pragma once

#include "platform/pocketsphinx/PocketSphinxDecoder.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <deque>
#include <vector>

namespace velmora {

// Settles the leading words of one utterance while it goes on. A leading run of words settles
// once the last `slices` hypotheses have all begun with it, short of the last word (it may still
// grow); with `atPauses` it settles only up to a word the decoder hears a short pause (silence or
// a filler) after. Settled words are final for good: every later hypothesis of the utterance, the
// final one included, is reported as the settled words followed by the words the decoder places
// after the last settled word's frames, so a revision of the settled stretch neither repeats
// words nor takes them back.
class UtteranceSettler {
public:
    UtteranceSettler(int slices, bool atPauses);

    // The words to report for a partial hypothesis; `settledCount()` of them head every later
    // result of the utterance.
    QStringList partial(const std::vector<PocketSphinxDecoder::Word>& hypothesis);
    // The utterance's final words for its final hypothesis.
    QStringList final(const std::vector<PocketSphinxDecoder::Word>& hypothesis) const;
    qsizetype settledCount() const { return m_settled.size(); }
    // A new utterance begins; the words carried over from the last one stay.
    void reset();
    // The words an utterance ended with, when the next one continues the same speech: a run of
    // the script may begin in them, so the next utterance's first words settle as soon as they
    // read on from them instead of once they make a whole run themselves.
    void carryOver(const QStringList& finalWords);
    // Listening begins anew after `spokenBefore` (none at the script's start): they stand for
    // the words carried over.
    void beginAfter(const QStringList& spokenBefore);
    // The utterance is decoded again from its start: the settled words stay, and only the
    // hypotheses from now on count towards settling more.
    void restart() { m_recent.clear(); }
    // With `run` > 0, words inside a phrase settle too where each lies in a stretch of `run`
    // words that reads as the script: `run` words in a row of one of `contextualStrings`, read
    // as the language model reads them (ScriptLanguageModel::wordsOf). Up to `strays` words in
    // a row that lie in no such stretch settle with the stretch that follows them. With
    // `anchoredGap` > 0, a shorter stretch of `run` - 1 words settles too, with the misheard
    // words before it, where it reads on from the words before those: two words of the script
    // in a row, or one word the script holds in no more than two places, that the script has at
    // most `anchoredGap` words before the stretch, and no more than one word fewer than the
    // hypothesis has between them. With `anchoredWords`, so does a single word after misheard
    // ones, where the script holds it in no more than two places, the word after it has held too,
    // and two words of the script in a row anchor it.
    void setScriptRuns(
        const QStringList& contextualStrings, int run, int strays = 0, int anchoredGap = 0, bool anchoredWords = false);

private:
    // The words of `hypothesis` that lie after the settled ones.
    std::vector<PocketSphinxDecoder::Word> after(const std::vector<PocketSphinxDecoder::Word>& hypothesis) const;

    // Whether word `index` of `read` (the words carried over, then the hypothesis's) lies in a
    // run of words the script holds that ends before word `end`.
    bool inScriptRun(const QStringList& read, qsizetype index, qsizetype end) const;
    // Whether word `index` of `read` lies in a shorter stretch that reads on from the words
    // before the misheard ones in front of it, and ends before word `end`.
    bool inAnchoredRun(const QStringList& read, qsizetype index, qsizetype end) const;

    int m_slices;
    bool m_atPauses;
    int m_run = 0;
    int m_strays = 0;
    int m_anchoredGap = 0;
    bool m_anchoredWords = false;
    QSet<QString> m_scriptRuns;
    // Where each word, and each pair of words in a row, stands in the script: the string and
    // the (first) word's place in it.
    QHash<QString, std::vector<std::pair<qsizetype, qsizetype>>> m_wordPlaces;
    QHash<QString, std::vector<std::pair<qsizetype, qsizetype>>> m_pairs;
    // The last words of the previous utterance.
    QStringList m_carried;
    QStringList m_settled;
    // The last frame of the last settled word; -1 before any settled.
    int m_settledUntil = -1;
    // The latest reported hypotheses, oldest first.
    std::deque<QStringList> m_recent;
};

} // namespace velmora
