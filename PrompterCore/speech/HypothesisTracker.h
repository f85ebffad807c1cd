#pragma once

#include "PrompterCore/speech/TranscriptUpdate.h"

#include <deque>

namespace velmora {

// Turns the growing, revisable hypotheses of one recognition segment into final words early:
// a leading run of words becomes final once the last `settleK` hypotheses all begin with it.
// Words handed out as final stay final, even when a later hypothesis revises them. Words are
// compared as plain strings.
class HypothesisTracker {
public:
    explicit HypothesisTracker(int settleK = 3);

    // The update a partial hypothesis of the segment produces.
    TranscriptUpdate partial(const QStringList& words);
    // The update the segment's final result produces; the tracker is then ready for a new segment.
    TranscriptUpdate finalize(const QStringList& words);

    int promoted() const { return m_promoted; }
    int settleK() const { return m_settleK; }

private:
    int m_promoted = 0;
    std::deque<QStringList> m_history;
    int m_settleK;
};

} // namespace velmora
