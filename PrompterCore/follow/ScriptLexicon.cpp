/*
 * Numbers the distinct normalised words of a script in order of first appearance, measures each
 * once and groups the token indices by word, so that a range query needs no scan. The constructor
 * builds all of it; later calls only read.
 */
#include "PrompterCore/follow/ScriptLexicon.h"

#include <algorithm>

namespace velmora {

ScriptLexicon::ScriptLexicon(const TokenizedScript& script)
    : m_script(script)
{
    // Taken from the member, not the argument, because the views kept below must live as long as
    // the lexicon.
    const auto& tokens = m_script.tokens();
    m_tokenWord.reserve(tokens.size());
    for (const ScriptToken& token : tokens) {
        const QStringView text = token.normalized;
        auto it = m_ids.constFind(text);
        if (it == m_ids.constEnd()) {
            it = m_ids.insert(text, int(m_words.size()));
            m_words.push_back(Similarity::measure(text));
        }
        m_tokenWord.push_back(*it);
    }

    // Counting sort of the token indices by word.
    m_firstPosition.assign(m_words.size() + 1, 0);
    // Counts go one slot up so that the running sum yields start positions: word ids 0, 1, 0 give
    // {0, 2, 1}, then {0, 2, 3}, and the positions become {0, 2, 1}.
    for (const int id : m_tokenWord)
        ++m_firstPosition[size_t(id) + 1];
    for (size_t id = 1; id < m_firstPosition.size(); ++id)
        m_firstPosition[id] += m_firstPosition[id - 1];
    m_positions.resize(m_tokenWord.size());
    std::vector<qsizetype> next(m_firstPosition.begin(), m_firstPosition.end() - 1);
    for (size_t i = 0; i < m_tokenWord.size(); ++i)
        m_positions[size_t(next[size_t(m_tokenWord[i])]++)] = qsizetype(i);
}

qsizetype ScriptLexicon::soleOccurrence(int id, qsizetype lo, qsizetype hi) const
{
    if (id < 0 || id >= int(m_words.size()) || hi < lo)
        return -1;
    const auto begin = m_positions.begin() + m_firstPosition[size_t(id)];
    const auto end = m_positions.begin() + m_firstPosition[size_t(id) + 1];
    // Positions increase, so only the first one from `lo` on and its successor matter.
    const auto first = std::lower_bound(begin, end, lo);
    if (first == end || *first > hi)
        return -1;
    const auto second = first + 1;
    return (second != end && *second <= hi) ? -1 : *first;
}

} // namespace velmora
