#pragma once

#include "PrompterCore/follow/FollowConfig.h"
#include "PrompterCore/follow/FollowState.h"
#include "PrompterCore/follow/ScriptLexicon.h"
#include "PrompterCore/follow/Similarity.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace velmora {

class SimilarityRows;

// The follower's matching state and the step it takes for every heard word. A plain value: a
// copy shares the script's words and costs a handful of fields, so a preview can run on one.
class MatchCore {
public:
    MatchCore(std::shared_ptr<const ScriptLexicon> lexicon, const FollowConfig& config);

    // Moves the cursor for one heard word (raw recogniser text; normalised here). `rows` is a
    // score cache for whole-script searches; it may be shared with copies of this matcher.
    void accept(QStringView heardWord, SimilarityRows& rows);
    void reset(qsizetype tokenIndex);

    FollowState state() const;
    int consecutiveMisses() const { return m_consecutiveMisses; }
    const QStringList& recentSpoken() const { return m_recentSpoken; }

private:
    struct Hit {
        qsizetype index;
        double score;
        bool ambiguous;
    };
    struct PendingJump {
        qsizetype start;
        qsizetype next;
        int matched;
    };

    qsizetype tokenCount() const { return m_lexicon->tokenCount(); }
    const Similarity::Word& token(qsizetype index) const { return m_lexicon->tokenWord(index); }

    std::optional<Hit> bestMatch(const Similarity::Word& heard) const;
    bool isAmbiguous(const Similarity::Word& heard, qsizetype index, qsizetype lo, qsizetype hi) const;
    void handle(const Hit& hit);
    void confirmJump(const Hit& hit);
    std::optional<Hit> compoundMatch(const Similarity::Word& heard) const;
    void reanchor(const Similarity::Word& heard, SimilarityRows& rows);
    std::optional<qsizetype> ngramMatch(
        int n, double minAvg, qsizetype lo, qsizetype hi, int requireWordLength, SimilarityRows& rows) const;
    void anchorAt(qsizetype index);
    void raiseConfidence();
    void testOffScript();

    std::shared_ptr<const ScriptLexicon> m_lexicon;
    FollowConfig m_config;
    qsizetype m_cursor = -1;
    double m_confidence = 1.0;
    int m_consecutiveMisses = 0;
    bool m_offScript = false;
    int m_offScriptWords = 0;
    std::optional<PendingJump> m_pendingJump;
    QStringList m_recentSpoken; // normalised, oldest first
};

} // namespace velmora
