#include "platform/pocketsphinx/UtteranceSettler.h"

#include "platform/foundation/CommonPrefix.h"
#include "platform/pocketsphinx/ScriptLanguageModel.h"

#include <algorithm>

namespace velmora {

namespace {

QStringList textOf(const std::vector<PocketSphinxDecoder::Word>& words)
{
    QStringList out;
    out.reserve(qsizetype(words.size()));
    for (const PocketSphinxDecoder::Word& word : words)
        out.append(word.text);
    return out;
}

} // namespace

UtteranceSettler::UtteranceSettler(int slices, bool atPauses)
    : m_slices(std::max(slices, 1))
    , m_atPauses(atPauses)
{
}

QStringList UtteranceSettler::partial(const std::vector<PocketSphinxDecoder::Word>& hypothesis)
{
    const std::vector<PocketSphinxDecoder::Word> rest = after(hypothesis);
    const QStringList words = m_settled + textOf(rest);
    m_recent.push_back(words);
    while (m_recent.size() > size_t(m_slices))
        m_recent.pop_front();
    if (m_recent.size() == size_t(m_slices)) {
        qsizetype stable = words.size() - 1;
        for (const QStringList& earlier : m_recent)
            stable = std::min(stable, commonPrefixLength(earlier, words));
        // Within a phrase the decoder may still read the words otherwise once it hears what
        // follows, however long its reading has held; across a pause it hardly ever does.
        if (m_atPauses) {
            qsizetype atPause = stable;
            while (atPause > m_settled.size() && !rest[size_t(atPause - m_settled.size() - 1)].pauseAfter)
                --atPause;
            // Past the pause, the words the script holds in a row: a reading that runs along the
            // script word for word is rarely one the decoder takes back. A few stray words
            // before such a stretch settle with it; held back, they held back the stretch too.
            qsizetype along = atPause;
            qsizetype strays = 0;
            // A shorter stretch that reads on from the words before the misheard ones settles
            // them too, as many as it allows for.
            const qsizetype mostStrays = std::max<qsizetype>(m_strays, m_anchoredGap > 0 ? m_anchoredGap + 2 : 0);
            // A stretch may begin in the words carried over from the last utterance.
            const QStringList read = m_carried + words;
            const qsizetype carried = m_carried.size();
            for (qsizetype i = atPause; i < stable; ++i) {
                if ((strays <= m_strays && inScriptRun(read, carried + i, carried + stable))
                    || inAnchoredRun(read, carried + i, carried + stable)) {
                    along = i + 1;
                    strays = 0;
                } else if (++strays > mostStrays) {
                    break;
                }
            }
            stable = along;
        }
        // Every reported hypothesis begins with the settled words, so what settles now is the
        // head of `rest`.
        const qsizetype already = m_settled.size();
        if (stable > already) {
            m_settled += words.mid(already, stable - already);
            m_settledUntil = std::max(m_settledUntil, rest[size_t(stable - already - 1)].lastFrame);
        }
    }
    return words;
}

QStringList UtteranceSettler::final(const std::vector<PocketSphinxDecoder::Word>& hypothesis) const
{
    return m_settled + textOf(after(hypothesis));
}

void UtteranceSettler::setScriptRuns(
    const QStringList& contextualStrings, int run, int strays, int anchoredGap, bool anchoredWords)
{
    m_run = std::max(run, 0);
    m_strays = std::max(strays, 0);
    m_anchoredGap = m_run > 2 ? std::max(anchoredGap, 0) : 0;
    m_anchoredWords = anchoredWords;
    m_scriptRuns.clear();
    m_pairs.clear();
    m_wordPlaces.clear();
    m_carried.clear();
    if (m_run == 0)
        return;
    for (qsizetype s = 0; s < contextualStrings.size(); ++s) {
        const QStringList words = ScriptLanguageModel::wordsOf(contextualStrings[s]);
        for (qsizetype i = 0; i + m_run <= words.size(); ++i)
            m_scriptRuns.insert(words.mid(i, m_run).join(u' '));
        if (m_anchoredGap > 0) {
            for (qsizetype i = 0; i < words.size(); ++i) {
                m_wordPlaces[words[i]].emplace_back(s, i);
                if (i + 1 < words.size())
                    m_pairs[words[i] + u' ' + words[i + 1]].emplace_back(s, i);
            }
        }
    }
}

void UtteranceSettler::carryOver(const QStringList& finalWords)
{
    // An utterance in which nothing was heard (a cough, a breath) leaves the last words as they
    // were.
    if (m_run <= 1 || finalWords.isEmpty())
        return;
    // Enough of them for a run that begins in them, and for the two words that anchor a
    // shorter run and the misheard words after those.
    const qsizetype kept = m_run - 1 + (m_anchoredGap > 0 ? m_anchoredGap + 2 : 0);
    m_carried = finalWords.mid(std::max<qsizetype>(0, finalWords.size() - kept));
}

void UtteranceSettler::beginAfter(const QStringList& spokenBefore)
{
    m_carried.clear();
    carryOver(spokenBefore);
}

bool UtteranceSettler::inScriptRun(const QStringList& read, qsizetype index, qsizetype end) const
{
    if (m_run == 0)
        return false;
    // The runs that hold the word and end before `end`.
    for (qsizetype first = std::max<qsizetype>(0, index + 1 - m_run); first <= index && first + m_run <= end; ++first) {
        if (m_scriptRuns.contains(read.mid(first, m_run).join(u' ')))
            return true;
    }
    return false;
}

bool UtteranceSettler::inAnchoredRun(const QStringList& read, qsizetype index, qsizetype end) const
{
    if (m_anchoredGap == 0)
        return false;
    using Places = std::vector<std::pair<qsizetype, qsizetype>>;
    const auto placesOf = [](const QHash<QString, Places>& places, const QString& key) -> const Places& {
        static const Places none;
        const auto found = places.constFind(key);
        return found == places.constEnd() ? none : *found;
    };
    // Whether the words from `first` on, which stand in the script at `runPlaces`, read on from
    // an anchor before them: two words of the script in a row, or (with `singleAnchor`) one that
    // the script holds in one or two places, with at least `leastHeard` misheard words between
    // and at most one more than the script has in their place (the decoder drops words more often
    // than it adds them).
    const auto readsOn = [&](qsizetype first, const Places& runPlaces, qsizetype leastHeard, bool singleAnchor) {
        for (qsizetype heardGap = leastHeard; heardGap <= m_anchoredGap; ++heardGap) {
            const qsizetype last = first - heardGap - 1;
            if (last < 0)
                break;
            Places anchorEnds;
            if (last >= 1) {
                for (const auto& [string, place] : placesOf(m_pairs, read[last - 1] + u' ' + read[last]))
                    anchorEnds.emplace_back(string, place + 1);
            }
            if (anchorEnds.empty() && singleAnchor) {
                const Places& places = placesOf(m_wordPlaces, read[last]);
                if (places.size() <= 2)
                    anchorEnds = places;
            }
            // The places are in script order, so the first one far enough after the anchor
            // tells: a common pair in a long script has many.
            for (const auto& [anchorString, anchorEnd] : anchorEnds) {
                const qsizetype leastGap = std::max<qsizetype>(0, heardGap - 1);
                const auto next = std::lower_bound(
                    runPlaces.begin(), runPlaces.end(), std::pair(anchorString, anchorEnd + 1 + leastGap));
                if (next != runPlaces.end() && next->first == anchorString
                    && next->second - anchorEnd - 1 <= m_anchoredGap)
                    return true;
            }
        }
        return false;
    };
    // The shorter run holds the word and ends before `end`.
    const qsizetype length = m_run - 1;
    for (qsizetype first = std::max<qsizetype>(0, index + 1 - length); first <= index && first + length <= end;
         ++first) {
        if (length > 2 && !m_scriptRuns.contains(read.mid(first, length).join(u' ')))
            continue;
        const Places& runPlaces = placesOf(m_pairs, read[first] + u' ' + read[first + 1]);
        if (!runPlaces.empty() && readsOn(first, runPlaces, 0, true))
            return true;
    }
    // A single word, after misheard ones, needs more: that the script holds it in one or two
    // places, a word after it that has held as well, and two words of the script in a row before
    // the misheard ones.
    if (m_anchoredWords && index + 1 < end) {
        const Places& places = placesOf(m_wordPlaces, read[index]);
        if (!places.empty() && places.size() <= 2 && readsOn(index, places, 1, false))
            return true;
    }
    return false;
}

void UtteranceSettler::reset()
{
    m_settled.clear();
    m_settledUntil = -1;
    m_recent.clear();
}

std::vector<PocketSphinxDecoder::Word> UtteranceSettler::after(
    const std::vector<PocketSphinxDecoder::Word>& hypothesis) const
{
    // A word belongs after the settled ones when most of it lies after them: a revision that
    // moves a boundary by a few frames keeps the next word, and a word squeezed into the settled
    // stretch is one the settled words already stand for.
    std::vector<PocketSphinxDecoder::Word> out;
    for (const PocketSphinxDecoder::Word& word : hypothesis) {
        if (word.firstFrame + word.lastFrame > 2 * m_settledUntil)
            out.push_back(word);
    }
    return out;
}

} // namespace velmora
