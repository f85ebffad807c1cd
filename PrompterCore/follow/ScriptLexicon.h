#pragma once

#include "PrompterCore/follow/Similarity.h"
#include "PrompterCore/text/TokenizedScript.h"

#include <QHash>
#include <QStringView>

#include <vector>

namespace velmora {

// The distinct words of a script, measured once: every token points at its word by a small id,
// so the follower compares ids instead of texts and scores a heard word once per distinct word
// rather than once per token. Immutable after construction; shared by a follower and its copies.
class ScriptLexicon {
public:
    explicit ScriptLexicon(const TokenizedScript& script);

    const TokenizedScript& script() const { return m_script; }
    qsizetype tokenCount() const { return m_script.size(); }
    qsizetype wordCount() const { return qsizetype(m_words.size()); }

    int wordId(qsizetype tokenIndex) const { return m_tokenWord[size_t(tokenIndex)]; }
    const Similarity::Word& word(int id) const { return m_words[size_t(id)]; }
    const Similarity::Word& tokenWord(qsizetype tokenIndex) const { return word(wordId(tokenIndex)); }

    // The id of a normalised word, or -1 when the script does not hold it.
    int find(QStringView normalized) const { return m_ids.value(normalized, -1); }

    // The token index of the only occurrence of word `id` within tokens lo ... hi, or -1 when the
    // word occurs there not at all or more than once.
    qsizetype soleOccurrence(int id, qsizetype lo, qsizetype hi) const;

private:
    TokenizedScript m_script;
    std::vector<Similarity::Word> m_words; // views into the script's token texts
    std::vector<int> m_tokenWord;
    QHash<QStringView, int> m_ids;
    // Token indices grouped by word: those of word `id` are m_positions[m_firstPosition[id] ...
    // m_firstPosition[id + 1] - 1], increasing.
    std::vector<qsizetype> m_positions;
    std::vector<qsizetype> m_firstPosition;
};

} // namespace velmora
