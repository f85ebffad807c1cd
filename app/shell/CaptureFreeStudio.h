#pragma once

#include "app/shell/AppModel.h"
#include "app/shell/ScriptStudio.h"

#include <memory>

namespace velmora {

// The studio of a script in a build without the recording studio: it holds the script's prompter
// and keeps up with the edited script, and never records. The application model gets one from
// its studio factory until the recording studio takes its place.
class CaptureFreeStudio final : public ScriptStudio {
    Q_OBJECT
public:
    CaptureFreeStudio(const Script& script, AppModel::PrompterFactory makePrompter, QObject* parent = nullptr);
    ~CaptureFreeStudio() override;

    bool isRecording() const override { return false; }
    bool needsRebase(const Script& script) const override;
    void rebase(const Script& script) override;
    PrompterModel& prompter() const override { return *m_prompter; }
    QCoro::Task<> stopAndAwaitFinalize(Clock::Duration timeout) override;
    QCoro::Task<> shutdown() override;

private:
    Script m_script;
    AppModel::PrompterFactory m_makePrompter;
    std::unique_ptr<PrompterModel> m_prompter;
};

} // namespace velmora
