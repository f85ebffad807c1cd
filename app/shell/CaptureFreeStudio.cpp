/*
 * Keeps one prompter in step with an edited script by replacing it on each rebase.
 */
#include "app/shell/CaptureFreeStudio.h"

#include "platform/concurrency/Detach.h"

namespace velmora {

CaptureFreeStudio::CaptureFreeStudio(const Script& script, AppModel::PrompterFactory makePrompter, QObject* parent)
    : ScriptStudio(parent)
    , m_script(script)
    , m_makePrompter(std::move(makePrompter))
    , m_prompter(m_makePrompter(script))
{
}

CaptureFreeStudio::~CaptureFreeStudio() = default;

bool CaptureFreeStudio::needsRebase(const Script& script) const
{
    // A change in any other field of the script needs no new prompter.
    return script.body != m_script.body || script.title != m_script.title
        || script.languageOverride != m_script.languageOverride;
}

void CaptureFreeStudio::rebase(const Script& script)
{
    m_script = script;
    // The new prompter is built before the old one is given up, so prompter() can return one
    // throughout; the detached task owns the old one until it has stopped.
    std::unique_ptr<PrompterModel> old = std::exchange(m_prompter, m_makePrompter(script));
    detach(PrompterModel::stopAndRelease(std::move(old)), this);
}

QCoro::Task<> CaptureFreeStudio::stopAndAwaitFinalize(Clock::Duration)
{
    // There is no take to wait for, so the timeout goes unused.
    co_return;
}

QCoro::Task<> CaptureFreeStudio::shutdown()
{
    co_await m_prompter->stop();
}

} // namespace velmora
