/*
 * Runs heard words through one matching core and reports where it stands. Final words change that
 * core, while still-changing words go to a throwaway copy, so a preview leaves nothing behind but
 * entries in the shared score cache.
 */
#include "PrompterCore/follow/FollowEngine.h"

#include "platform/logging/Logging.h"

namespace velmora {

FollowEngine::FollowEngine(const TokenizedScript& script, const FollowConfig& config)
    : m_script(script)
    , m_core(std::make_shared<const ScriptLexicon>(script), config)
{
}

FollowState FollowEngine::acceptStable(const QStringList& words)
{
    const bool wasOffScript = m_core.state().isOffScript;
    for (const QString& word : words)
        m_core.accept(word, m_rows);
    const FollowState now = m_core.state();
    if (now.isOffScript != wasOffScript) {
        if (now.isOffScript)
            qCDebug(lcFollow) << "off script after token" << now.tokenIndex;
        else
            qCDebug(lcFollow) << "re-anchored at token" << now.tokenIndex;
    }
    return now;
}

FollowState FollowEngine::previewVolatile(const QStringList& words) const
{
    if (words.isEmpty())
        return m_core.state();
    // The copy points at the same lexicon, so score rows cached by either one serve both.
    MatchCore copy = m_core;
    for (const QString& word : words)
        copy.accept(word, m_rows);
    return copy.state();
}

void FollowEngine::reset(qsizetype tokenIndex)
{
    m_core.reset(tokenIndex);
}

} // namespace velmora
