/*
 * Answers repeated requests for a word from stored scores and, for a new word, overwrites the
 * least recently used row.
 */
#include "PrompterCore/follow/SimilarityRows.h"

#include "PrompterCore/follow/ScriptLexicon.h"

#include <algorithm>

namespace velmora {

const double* SimilarityRows::row(const ScriptLexicon& lexicon, const Similarity::Word& word)
{
    // Scores are indexed by word id, which means something else in another lexicon, so all rows
    // are dropped.
    if (m_lexicon != &lexicon) {
        m_entries = {};
        m_lexicon = &lexicon;
    }
    ++m_uses;
    for (Entry& entry : m_entries) {
        if (!entry.word.isEmpty() && entry.word == word.text) {
            entry.lastUse = m_uses;
            return entry.scores.data();
        }
    }
    // Unused entries have lastUse 0, below any real use, so they are filled before a row is
    // overwritten.
    Entry& entry = *std::min_element(
        m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
    entry.word = word.text.toString();
    entry.lastUse = m_uses;
    entry.scores.resize(size_t(lexicon.wordCount()));
    for (int id = 0; id < int(lexicon.wordCount()); ++id)
        entry.scores[size_t(id)] = Similarity::score(word, lexicon.word(id));
    return entry.scores.data();
}

} // namespace velmora
