/*
 * Matches heard words against keywords through a short sliding window. Keywords are split into
 * normalized tokens once, at construction; hear() normalizes each word, adds it to the window and
 * tests the keywords not yet covered.
 */
#include "PrompterCore/talks/KeywordTracker.h"

#include "PrompterCore/follow/Similarity.h"
#include "PrompterCore/text/TokenizedScript.h"

#include <algorithm>

namespace velmora {

KeywordTracker::KeywordTracker(QStringList keywords)
    : m_keywords(std::move(keywords))
{
    for (const QString& keyword : std::as_const(m_keywords)) {
        QStringList tokens;
        const TokenizedScript tokenized(keyword);
        for (const ScriptToken& token : tokenized.tokens())
            tokens.append(token.normalized);
        // Appended even when empty, so that an index here is also the keyword's index in
        // m_keywords.
        m_keywordTokens.append(tokens);
    }
}

QList<int> KeywordTracker::hear(const QStringList& words)
{
    QList<int> newlyCovered;
    for (const QString& word : words) {
        const QString normalized = TokenizedScript::normalize(word);
        if (normalized.isEmpty())
            continue;
        m_recent.append(normalized);
        if (m_recent.size() > window)
            m_recent.remove(0, m_recent.size() - window);
        // Tested after each word, not after the batch: in a batch of 20 words, a match on the
        // third would otherwise have left the window.
        for (int k = 0; k < m_keywordTokens.size(); ++k) {
            if (!m_covered.contains(k) && isCovered(m_keywordTokens[k])) {
                m_covered.insert(k);
                newlyCovered.append(k);
            }
        }
    }
    return newlyCovered;
}

bool KeywordTracker::isCovered(const QStringList& keywordTokens) const
{
    // all_of() is true for an empty list, which would cover a keyword without words at once.
    if (keywordTokens.isEmpty())
        return false;
    return std::all_of(keywordTokens.cbegin(), keywordTokens.cend(), [this](const QString& token) {
        return std::any_of(m_recent.cbegin(), m_recent.cend(),
            [&token](const QString& heard) { return Similarity::score(heard, token) >= threshold; });
    });
}

} // namespace velmora
