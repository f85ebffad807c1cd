#pragma once

#include "PrompterCore/documents/Script.h"
#include "platform/clock/Clock.h"

#include <QObject>

#include <QCoro/QCoroTask>

namespace velmora {

class PrompterModel;

// The recording studio of one script, as the application model sees it: whether it records, its
// prompter, keeping up with the edited script, and the two ways to end its work. The model keeps
// one per script.
class ScriptStudio : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ScriptStudio() override = default;

    virtual bool isRecording() const = 0;
    // True when the studio does not record and `script`'s body, title or language differ from
    // its own copy (two absent languages are equal).
    virtual bool needsRebase(const Script& script) const = 0;
    // Takes `script` over; may replace the studio's prompter.
    virtual void rebase(const Script& script) = 0;
    // The studio's prompter: the same object until a rebase replaces it.
    virtual PrompterModel& prompter() const = 0;

    // Stops a take and completes when its files are written or after `timeout`, whichever comes
    // first.
    virtual QCoro::Task<> stopAndAwaitFinalize(Clock::Duration timeout) = 0;
    // Ends everything the studio runs before it is dropped.
    virtual QCoro::Task<> shutdown() = 0;
};

} // namespace velmora
