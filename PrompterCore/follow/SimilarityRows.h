#pragma once

#include "PrompterCore/follow/Similarity.h"

#include <QString>

#include <array>
#include <vector>

namespace velmora {

class ScriptLexicon;

// Scores of a few recent heard words against every distinct word of one script, kept so that a
// search through the whole script scores each heard word once, not once per search. A pure
// cache: results never depend on what it holds. Not thread-safe.
class SimilarityRows {
public:
    static constexpr int capacity = 8;

    // The scores of `word` against words 0 ... wordCount-1 of `lexicon`. Stays valid until
    // `capacity` other words have been asked for.
    const double* row(const ScriptLexicon& lexicon, const Similarity::Word& word);

private:
    struct Entry {
        QString word; // empty: unused
        std::vector<double> scores;
        quint64 lastUse = 0;
    };
    std::array<Entry, capacity> m_entries;
    quint64 m_uses = 0;
    const ScriptLexicon* m_lexicon = nullptr;
};

} // namespace velmora
