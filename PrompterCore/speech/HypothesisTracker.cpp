/*
 * Hands out each word position as final once: m_promoted counts the words already given, partial()
 * raises it as hypotheses agree, and finalize() gives the rest and resets for the next segment.
 */
#include "PrompterCore/speech/HypothesisTracker.h"

#include "platform/foundation/CommonPrefix.h"

#include <algorithm>

namespace velmora {

HypothesisTracker::HypothesisTracker(int settleK)
    : m_settleK(settleK)
{
}

TranscriptUpdate HypothesisTracker::partial(const QStringList& words)
{
    m_history.push_back(words);
    if (int(m_history.size()) > m_settleK)
        m_history.pop_front();

    int stable = 0;
    // With settleK 3, "a b", "a b c" and "a b d" share two words: "a b" becomes final and "d"
    // stays volatile.
    if (int(m_history.size()) == m_settleK) {
        stable = int(words.size());
        for (const QStringList& earlier : m_history)
            stable = std::min(stable, int(commonPrefixLength(earlier, words)));
    }

    TranscriptUpdate update;
    if (m_promoted < stable)
        update.newlyFinalWords = words.mid(m_promoted, stable - m_promoted);
    // Never lowered within a segment, so a revision cannot repeat words already given.
    m_promoted = std::max(m_promoted, stable);
    if (m_promoted < words.size())
        update.volatileWords = words.mid(m_promoted);
    return update;
}

TranscriptUpdate HypothesisTracker::finalize(const QStringList& words)
{
    TranscriptUpdate update;
    if (m_promoted < words.size())
        update.newlyFinalWords = words.mid(m_promoted);
    m_promoted = 0;
    m_history.clear();
    return update;
}

} // namespace velmora
