#include "platform/pocketsphinx/UtteranceSettler.h"

#include "platform/foundation/CommonPrefix.h"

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
            while (stable > m_settled.size() && !rest[size_t(stable - m_settled.size() - 1)].pauseAfter)
                --stable;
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
