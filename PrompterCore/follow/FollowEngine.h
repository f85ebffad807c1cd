#pragma once

#include "PrompterCore/follow/FollowConfig.h"
#include "PrompterCore/follow/FollowState.h"
#include "PrompterCore/follow/MatchCore.h"
#include "PrompterCore/follow/SimilarityRows.h"
#include "PrompterCore/text/TokenizedScript.h"

#include <QStringList>

namespace velmora {

// Follows a speaker through a script: every heard word moves a cursor over the script's tokens.
// It prefers the next word, takes short skips at once, asks for confirmation before longer
// jumps, lets the confidence decay with unmatched words, declares the speaker off script after a
// run of misses and then searches a wider region for the recent words to re-anchor.
//
// Used on one thread (the main thread) only; it has no lock.
class FollowEngine {
    Q_DISABLE_COPY(FollowEngine)
public:
    explicit FollowEngine(const TokenizedScript& script, const FollowConfig& config = FollowConfig());
    FollowEngine(FollowEngine&&) = default;
    FollowEngine& operator=(FollowEngine&&) = default;

    const TokenizedScript& script() const { return m_script; }
    FollowState state() const { return m_core.state(); }

    // Feeds final heard words, in order, and returns the new state.
    FollowState acceptStable(const QStringList& words);
    // The state that feeding these still-changing words would give; the engine does not change.
    FollowState previewVolatile(const QStringList& words) const;
    // Puts the cursor on a token (clamped to -1 ... count-1) with full confidence, on script,
    // with no misses, no pending jump and no recent words.
    void reset(qsizetype tokenIndex);

    int consecutiveMisses() const { return m_core.consecutiveMisses(); }
    // The last heard words in normalised form, oldest first.
    QStringList recentSpokenWords() const { return m_core.recentSpoken(); }

private:
    TokenizedScript m_script;
    MatchCore m_core;
    // A score cache that previews on copies of the matcher use as well.
    mutable SimilarityRows m_rows;
};

} // namespace velmora
